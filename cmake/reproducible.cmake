# The same sources give the same packages, byte for byte, wherever and
# whenever they are built:
#
# - One date for every time a package records: SOURCE_DATE_EPOCH. Given in
#   the environment (at configure time, or to cpack itself), it is taken as
#   it is; otherwise it is midnight UTC of the release date in the man
#   page's header (.TH in man/korvel.1), the date the FreeDOS entry gives
#   too. Never the clock, never the version control system.
# - cpack is handed that date and runs in UTC (cmake/cpack_options.cmake.in):
#   a ZIP stores its times as DOS local time.
# - Build paths stay out of the product's binaries (-ffile-prefix-map), so
#   two checkouts in folders of different names build the same bytes.
# - The Windows program carries no link time (--no-insert-timestamp).
#
# .ci/reproducible.sh builds the packages twice and compares them.

# The release date: the man page's header names it, as YYYY-MM-DD.
file(STRINGS ${PROJECT_SOURCE_DIR}/man/korvel.1 korvel_man_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT korvel_man_title MATCHES "^\\.TH [^ ]+ [^ ]+ \"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\"")
  message(FATAL_ERROR "man/korvel.1: no release date (YYYY-MM-DD) in its .TH line")
endif()
set(korvel_release_year ${CMAKE_MATCH_1})
set(korvel_release_month ${CMAKE_MATCH_2})
set(korvel_release_day_of_month ${CMAKE_MATCH_3})
set(korvel_release_date ${korvel_release_year}-${korvel_release_month}-${korvel_release_day_of_month})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/korvel.1)

# korvel_days_since_1970(YEAR MONTH DAY OUT): the day number of a date of
# the Gregorian calendar, counted from 1970-01-01 (day 0). Years are counted
# from March, so that the leap day comes last.
function(korvel_days_since_1970 year month day out)
  foreach(part year month day)
    string(REGEX REPLACE "^0+([0-9])" "\\1" ${part} "${${part}}")
  endforeach()
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31 OR year LESS 1970)
    message(FATAL_ERROR "${year}-${month}-${day} is not a date from 1970 on")
  endif()
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
    "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(korvel_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT korvel_source_date_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a count of seconds since 1970, not \"${korvel_source_date_epoch}\"")
  endif()
  set(korvel_source_date_origin "the environment")
else()
  korvel_days_since_1970(${korvel_release_year} ${korvel_release_month} ${korvel_release_day_of_month}
                         korvel_release_day)
  math(EXPR korvel_source_date_epoch "${korvel_release_day} * 86400")
  set(korvel_source_date_origin "the release date ${korvel_release_date}")
endif()
message(STATUS "Packages' date: SOURCE_DATE_EPOCH=${korvel_source_date_epoch}, from ${korvel_source_date_origin}")

# Build paths: the source and build folders are recorded as "." and "build"
# wherever the compiler would write them (debug information, __FILE__). The
# build folder's map comes last, so it wins where the build folder lies in
# the source tree.
set(korvel_file_prefix_map_options
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
target_compile_options(korvel_product_options INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:${korvel_file_prefix_map_options}>")

# A PE file's header holds the link time unless the linker is told not to
# write one; every Windows program of the build is linked so.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
