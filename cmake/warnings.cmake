# Strict warnings for every target of this project; errors when KORVEL_WERROR is on.
add_library(korvel_warnings INTERFACE)
if(MSVC)
  target_compile_options(korvel_warnings INTERFACE /W4 $<$<BOOL:${KORVEL_WERROR}>:/WX>)
else()
  target_compile_options(korvel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Wnon-virtual-dtor -Wcast-align -Wnull-dereference
    -Wimplicit-fallthrough -Wformat=2
    $<$<BOOL:${KORVEL_WERROR}>:-Werror>)
endif()
