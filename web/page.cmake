# korvel.html, beside korvel.wasm in the build folder: the page's sources
# and the module in one self-contained file, by web/assemble.mjs under Node
# (no packages). Built with everything else.
find_program(KORVEL_NODE NAMES node nodejs DOC "Node.js, which assembles korvel.html")
if(NOT KORVEL_NODE)
  message(FATAL_ERROR "The web build needs Node.js (node) to assemble korvel.html: install it (Debian: apt-get install nodejs) or set KORVEL_NODE to its path")
endif()

set(korvel_page_dir ${CMAKE_CURRENT_SOURCE_DIR})
# The page's one script, in this order.
set(korvel_page_scripts
  ${korvel_page_dir}/chart.js
  ${korvel_page_dir}/download.js
  ${korvel_page_dir}/page.js)
set(korvel_html_file ${PROJECT_BINARY_DIR}/korvel.html)

add_custom_command(
  OUTPUT ${korvel_html_file}
  COMMAND ${KORVEL_NODE} ${korvel_page_dir}/assemble.mjs
    --html ${korvel_page_dir}/page.html
    --css ${korvel_page_dir}/page.css
    --worker ${korvel_page_dir}/worker.js
    --wasm ${korvel_wasm_file}
    --out ${korvel_html_file}
    ${korvel_page_scripts}
  DEPENDS
    ${korvel_page_dir}/assemble.mjs
    ${korvel_page_dir}/page.html
    ${korvel_page_dir}/page.css
    ${korvel_page_dir}/worker.js
    ${korvel_page_scripts}
    korvel_wasm
    ${korvel_wasm_file}
  COMMENT "Assembling korvel.html"
  VERBATIM)
add_custom_target(korvel_html ALL DEPENDS ${korvel_html_file})
