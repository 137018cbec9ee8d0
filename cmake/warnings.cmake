# Strict warnings for every target of this project; errors when KORVEL_WERROR is on.
# C++ only: the resource compiler (Windows builds) takes none of these.
add_library(korvel_warnings INTERFACE)
if(MSVC)
  set(korvel_warning_flags /W4 $<$<BOOL:${KORVEL_WERROR}>:/WX>)
else()
  set(korvel_warning_flags
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Wnon-virtual-dtor -Wcast-align -Wnull-dereference
    -Wimplicit-fallthrough -Wformat=2
    $<$<BOOL:${KORVEL_WERROR}>:-Werror>)
endif()
target_compile_options(korvel_warnings INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${korvel_warning_flags}>")
