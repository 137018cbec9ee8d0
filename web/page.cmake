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
  ${korvel_page_dir}/why.js
  ${korvel_page_dir}/page.js)
# korvel_assemble_page(TARGET OUTPUT MODULE_TARGET MODULE_FILE): the page
# around the module MODULE_FILE (built by MODULE_TARGET), written to OUTPUT
# by a target in ALL: korvel.html here, the bench's page in bench/web.cmake.
function(korvel_assemble_page target output module_target module_file)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KORVEL_NODE} ${korvel_page_dir}/assemble.mjs
      --html ${korvel_page_dir}/page.html
      --css ${korvel_page_dir}/page.css
      --worker ${korvel_page_dir}/worker.js
      --wasm ${module_file}
      --out ${output}
      ${korvel_page_scripts}
    DEPENDS
      ${korvel_page_dir}/assemble.mjs
      ${korvel_page_dir}/page.html
      ${korvel_page_dir}/page.css
      ${korvel_page_dir}/worker.js
      ${korvel_page_scripts}
      ${module_target}
      ${module_file}
    COMMENT "Assembling ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

set(korvel_html_file ${PROJECT_BINARY_DIR}/korvel.html)
korvel_assemble_page(korvel_html ${korvel_html_file} korvel_wasm ${korvel_wasm_file})
