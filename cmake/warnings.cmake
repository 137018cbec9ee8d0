# Strict warnings for every target of this project (errors when KORVEL_WERROR
# is on), and the product's build without exceptions.
# C++ only: the resource compiler (Windows builds) takes none of these.
# The scan is written with GNU vector extensions, which MSVC lacks.
if(MSVC)
  message(FATAL_ERROR "MSVC is not supported: build with GCC or Clang (on Windows, MinGW-w64)")
endif()
add_library(korvel_warnings INTERFACE)
set(korvel_warning_flags
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wnon-virtual-dtor -Wcast-align -Wnull-dereference
  -Wimplicit-fallthrough -Wformat=2
  $<$<BOOL:${KORVEL_WERROR}>:-Werror>)
target_compile_options(korvel_warnings INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${korvel_warning_flags}>")

# The product reports through integer results and never throws. Built
# without exceptions it carries no unwinding tables and, on Linux, needs no
# C++ runtime library when it runs. The tests keep exceptions for their own
# code.
add_library(korvel_no_exceptions INTERFACE)
target_compile_options(korvel_no_exceptions INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>")
