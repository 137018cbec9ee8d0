# The include root of the product's code: a folder that holds only cli/,
# patcher/, platform/, web/ and words/, as links to the source folders.
# Product code includes its headers as "patcher/patcher.hpp" and can reach
# nothing under tests/ or bench/; test and benchmark targets add the source
# root themselves.
set(korvel_product_include_dir ${PROJECT_BINARY_DIR}/product-include)
file(MAKE_DIRECTORY ${korvel_product_include_dir})
foreach(folder cli patcher platform web words)
  set(link ${korvel_product_include_dir}/${folder})
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC RESULT failed)
  if(failed)
    message(FATAL_ERROR "Cannot link ${link} to ${PROJECT_SOURCE_DIR}/${folder}: ${failed}")
  endif()
endforeach()
