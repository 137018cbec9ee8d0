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

# The product reports through integer results and never throws, and never
# asks an object its type. Built without exceptions and without run-time
# type information it carries no unwinding tables and no type descriptions
# of the platform's classes, and so, on Linux, needs no C++ runtime library
# when it runs. The tests keep both for their own code.
# UndefinedBehaviorSanitizer's vptr check reads the type information of
# every class with virtual functions, so a build under it keeps RTTI.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
  set(korvel_rtti_option "")
else()
  set(korvel_rtti_option -fno-rtti)
endif()
add_library(korvel_product_options INTERFACE)
target_compile_options(korvel_product_options INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;${korvel_rtti_option}>")
