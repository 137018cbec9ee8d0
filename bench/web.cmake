# The module that bench/web.mjs times the page with beside korvel's: the
# same page and reader, the same blocks read, no search
# (bench/web_read_blocks.cpp), built with every web build into
# build/web/bench/ so that it keeps compiling, and the page around it,
# build/web/bench/read-only.html.
set(korvel_bench_wasm_file ${PROJECT_BINARY_DIR}/bench/read-only.wasm)
korvel_add_page_module(korvel_bench_wasm ${korvel_bench_wasm_file}
  ${PROJECT_SOURCE_DIR}/bench/web_read_blocks.cpp ${PROJECT_SOURCE_DIR}/cli/verdict_lines.cpp
  ${korvel_patcher_common_sources_all} ${PROJECT_SOURCE_DIR}/patcher/scan_vector.cpp
  ${PROJECT_SOURCE_DIR}/platform/web.cpp)

# The same page around it, as page.cmake assembles korvel.html.
set(korvel_bench_html_file ${PROJECT_BINARY_DIR}/bench/read-only.html)
add_custom_command(
  OUTPUT ${korvel_bench_html_file}
  COMMAND ${KORVEL_NODE} ${korvel_page_dir}/assemble.mjs
    --html ${korvel_page_dir}/page.html
    --css ${korvel_page_dir}/page.css
    --worker ${korvel_page_dir}/worker.js
    --wasm ${korvel_bench_wasm_file}
    --out ${korvel_bench_html_file}
    ${korvel_page_scripts}
  DEPENDS
    ${korvel_page_dir}/assemble.mjs
    ${korvel_page_dir}/page.html
    ${korvel_page_dir}/page.css
    ${korvel_page_dir}/worker.js
    ${korvel_page_scripts}
    korvel_bench_wasm
  COMMENT "Assembling the bench's read-only page"
  VERBATIM)
add_custom_target(korvel_bench_html ALL DEPENDS ${korvel_bench_html_file})
