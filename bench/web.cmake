# The module that bench/web.mjs times the page with beside korvel's: the
# same page and reader, the same blocks read, no search
# (bench/web_read_blocks.cpp), built with every web build into
# build/web/bench/ so that it keeps compiling, and the page around it,
# build/web/bench/read-only.html.
set(korvel_bench_wasm_file ${PROJECT_BINARY_DIR}/bench/read-only.wasm)
korvel_add_page_module(korvel_bench_wasm ${korvel_bench_wasm_file}
  ${PROJECT_SOURCE_DIR}/bench/web_read_blocks.cpp ${korvel_words_sources}
  ${korvel_patcher_all_sources}
  ${PROJECT_SOURCE_DIR}/platform/web.cpp)
target_include_directories(korvel_bench_wasm PRIVATE ${PROJECT_SOURCE_DIR})  # bench/read_as_searched.hpp

# The same page around it, as page.cmake assembles korvel.html.
korvel_assemble_page(korvel_bench_html ${PROJECT_BINARY_DIR}/bench/read-only.html
  korvel_bench_wasm ${korvel_bench_wasm_file})
