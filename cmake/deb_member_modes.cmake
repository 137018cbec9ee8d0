# The .deb's own members (debian-binary, control.tar.gz, data.tar.gz) as
# rw-r--r-- in its ar headers, whatever the umask cpack ran under. CPack
# writes each member to a temporary file and copies that file's mode into
# the member's header, so a umask of 002 or 077 would give other bytes than
# one of 022 (dpkg itself does not look at these modes). The folders and
# files inside data.tar are set apart from this (cmake/package_folders.cmake
# and the install rules).
#
# Run by cpack after it has packed (CPACK_POST_BUILD_SCRIPTS, set in
# cmake/packaging.cmake), for every generator: it changes only .deb files.
# An ar archive is "!<arch>\n", then per member a 60-byte header (name 16,
# time 12, owner 6, group 6, mode 8 in octal, size 10, "`\n") and the
# member's bytes, padded to an even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} package_size)
  file(READ ${package} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package}: not an ar archive")
  endif()
  set(mode_file ${CPACK_TOPLEVEL_DIRECTORY}/deb-member-mode)
  file(WRITE ${mode_file} "100644  ")
  set(header 8)
  while(header LESS package_size)
    file(READ ${package} fields OFFSET ${header} LIMIT 60)
    string(LENGTH "${fields}" length)
    if(length EQUAL 60)
      string(SUBSTRING "${fields}" 40 8 mode)
      string(SUBSTRING "${fields}" 48 10 size)
      string(SUBSTRING "${fields}" 58 2 end)
      string(STRIP "${mode}" mode)
      string(STRIP "${size}" size)
    endif()
    if(NOT length EQUAL 60 OR NOT end STREQUAL "`\n" OR NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${header}")
    endif()
    # A regular file (100000) of any permissions becomes 100644.
    if(NOT mode MATCHES "^100[0-7][0-7][0-7]$")
      message(FATAL_ERROR "${package}: member at byte ${header} has mode ${mode}, not a regular file's")
    endif()
    if(NOT mode STREQUAL "100644")
      math(EXPR mode_at "${header} + 40")
      execute_process(
        COMMAND dd if=${mode_file} of=${package} bs=1 seek=${mode_at} count=8 conv=notrunc status=none
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${package}: could not write the mode of the member at byte ${header}: ${failed}")
      endif()
    endif()
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE ${mode_file})
endforeach()
