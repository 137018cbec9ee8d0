# Strict warnings for every target of this project; errors when KORVEL_WERROR is on.
# The scan is written with GNU vector extensions, which MSVC lacks.
if(MSVC)
  message(FATAL_ERROR "MSVC is not supported: build with GCC or Clang (on Windows, MinGW-w64)")
endif()
add_library(korvel_warnings INTERFACE)
target_compile_options(korvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wnon-virtual-dtor -Wcast-align -Wnull-dereference
  -Wimplicit-fallthrough -Wformat=2
  $<$<BOOL:${KORVEL_WERROR}>:-Werror>)
