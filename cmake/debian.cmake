# The Debian package: korvel_<version>-<revision>_<architecture>.deb, made
# by cpack -G DEB in a build with KORVEL_DEBIAN_PACKAGE (the deb preset),
# beside the tarball that every Linux build packs.
#
# What the .deb holds, under /usr:
#   bin/korvel                               stripped (CPACK_STRIP_FILES)
#   share/man/man1/korvel.1.gz               gzip -9n
#   share/doc/korvel/README.md
#   share/doc/korvel/copyright               machine-readable (DEP-5), with the licence
#   share/doc/korvel/changelog.Debian.gz     cmake/debian/changelog, gzip -9n
#   share/lintian/overrides/korvel           the lintian tags kept on purpose, each with its reason
# The install's files fall in three components:
#   Unspecified  the program and the README: in both packages;
#   archive      the plain man page and LICENSE: a plain install and the
#                tarball hold them, the .deb holds them in its own form;
#   debian       what only the .deb holds (EXCLUDE_FROM_ALL, so neither a
#                plain install nor the tarball sees it).
# cpack packs the .deb from Unspecified and debian, the tarball from what a
# plain install gives (cmake/cpack_options.cmake.in).
if(WIN32 OR KORVEL_BUILD_DOS)
  message(FATAL_ERROR "KORVEL_DEBIAN_PACKAGE is for a Linux build, not with a Windows or DOS build")
endif()

# cpack needs these for the .deb; a build without them would make a package
# that claims no dependencies, so their absence stops the configure step.
find_program(KORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KORVEL_FILE file)
find_program(KORVEL_GZIP gzip)
foreach(tool KORVEL_DPKG_SHLIBDEPS:dpkg-dev KORVEL_FILE:file KORVEL_GZIP:gzip)
  string(REPLACE ":" ";" tool "${tool}")
  list(GET tool 0 variable)
  list(GET tool 1 package)
  if(NOT ${variable})
    message(FATAL_ERROR "The Debian package needs ${package} (Debian: apt-get install ${package})")
  endif()
endforeach()

set(korvel_debian_sources ${PROJECT_SOURCE_DIR}/cmake/debian)
set(korvel_debian_files ${PROJECT_BINARY_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${korvel_debian_sources}/changelog ${korvel_debian_sources}/copyright.in ${PROJECT_SOURCE_DIR}/LICENSE)

# The changelog's latest entry names the package's version, its Debian
# revision and its maintainer: the control file takes all three from it.
file(READ ${korvel_debian_sources}/changelog korvel_debian_changelog)
if(NOT korvel_debian_changelog MATCHES "^korvel \\(([^()]+)-([0-9A-Za-z.+~]+)\\) [a-z-]+; urgency=[a-z]+\n")
  message(FATAL_ERROR "cmake/debian/changelog: the first line is not an entry's heading for korvel")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog: the latest entry is for ${CMAKE_MATCH_1}, not ${PROJECT_VERSION}: "
                      "add an entry for this version")
endif()
set(korvel_debian_revision ${CMAKE_MATCH_2})
if(NOT korvel_debian_changelog MATCHES "\n -- ([^<>\n]+ <[^<>@ \n]+@[^<>@ \n]+>)  [A-Z][a-z][a-z], [0-9]")
  message(FATAL_ERROR "cmake/debian/changelog: the latest entry has no trailer line naming its maintainer")
endif()
set(korvel_debian_maintainer ${CMAKE_MATCH_1})

# copyright: the licence from LICENSE, in the machine-readable format. Its
# copyright line goes to the Copyright field; the rest is the licence's text,
# each line indented by one space and an empty line written as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE korvel_license_lines)
set(korvel_copyright "")
set(korvel_license_text "")
set(korvel_blank_lines "")
foreach(line IN LISTS korvel_license_lines)
  if(korvel_copyright STREQUAL "")
    if(line MATCHES "^Copyright \\([cC]\\) (.+)$")
      set(korvel_copyright ${CMAKE_MATCH_1})
    endif()
  elseif(line STREQUAL "")
    # Blank lines are kept only between paragraphs, not before or after.
    if(NOT korvel_license_text STREQUAL "")
      string(APPEND korvel_blank_lines " .\n")
    endif()
  else()
    string(APPEND korvel_license_text "${korvel_blank_lines} ${line}\n")
    set(korvel_blank_lines "")
  endif()
endforeach()
if(korvel_copyright STREQUAL "" OR korvel_license_text STREQUAL "")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) YEAR HOLDER\" line followed by the licence's text")
endif()
string(REGEX REPLACE "\n$" "" korvel_license_text "${korvel_license_text}")
configure_file(${korvel_debian_sources}/copyright.in ${korvel_debian_files}/copyright @ONLY)

# The man page and the changelog, compressed as Debian asks: gzip at its
# best (-9), and without the file's name and time (-n), so the same text
# always compresses to the same bytes.
set(korvel_debian_compressed)
foreach(pair "${PROJECT_SOURCE_DIR}/man/korvel.1|korvel.1.gz" "${korvel_debian_sources}/changelog|changelog.Debian.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 input)
  list(GET pair 1 output)
  add_custom_command(
    OUTPUT ${korvel_debian_files}/${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${KORVEL_GZIP} -DINPUT=${input} -DOUTPUT=${korvel_debian_files}/${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    COMMENT "${output} for the Debian package")
  list(APPEND korvel_debian_compressed ${korvel_debian_files}/${output})
endforeach()
add_custom_target(korvel_debian_files ALL DEPENDS ${korvel_debian_compressed})

install(FILES ${PROJECT_SOURCE_DIR}/man/korvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT archive)
install(FILES ${korvel_license} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT archive)
if(EXISTS ${korvel_readme})
  install(FILES ${korvel_readme} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${korvel_debian_files}/korvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${korvel_debian_files}/copyright ${korvel_debian_files}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${korvel_debian_sources}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME korvel COMPONENT debian EXCLUDE_FROM_ALL)

# Debian's hardening for the program: fortified C library calls, and the
# whole global offset table read-only once loaded (relro is the linker's
# default, now makes it cover the lazy bindings too). A compiler that
# defines _FORTIFY_SOURCE itself (Ubuntu's) has it replaced, not redefined.
target_compile_options(korvel_product_options INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
target_link_options(korvel PRIVATE -Wl,-z,relro -Wl,-z,now)
# A stripped install drops the sections a Debian package does not ship, as
# dh_strip does: the toolchain's notes in .comment (the start files bring
# them, whatever the compiler is told) and .note.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/korvel" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objcopy on bin/korvel: ${failed}")
    endif()
  endif()
]] korvel_debian_strip_sections @ONLY)
install(CODE "${korvel_debian_strip_sections}")

# The control file. Depends comes from the binary (dpkg-shlibdeps); the
# description is the summary line and the text below it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME korvel)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${korvel_debian_revision})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${korvel_debian_maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION
  "korvel finds the two sound-chip volume tables inside the Orvalis emulator's
executable, the 16 output levels of the AY chip and the 32 of the YM chip,
and overwrites each one in place with the correct levels. It changes no other
byte of the file and never its length, and says per table whether it was not
found, fixed or already right. With --check it only says what a repair would
do, and writes nothing.")
