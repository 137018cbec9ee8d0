# The FreeDOS package under its own name: freedos/KORVEL.ZIP in cpack's
# output folder, and no other copy. FreeDOS names a package by its id, and
# a plain FAT disk holds only 8.3 names; cpack names each archive
# <name>.zip, in lower case, and leaves every archive it makes at the top of
# its output folder. So the freedos component is not packed with the DOS
# ZIP: this step, run by cpack once it has packed the DOS ZIP
# (CPACK_POST_BUILD_SCRIPTS, set in cmake/packaging.cmake), runs cpack again
# on the freedos component alone, with the same settings and environment,
# into a scratch folder, and moves its archive into place, byte for byte.
#
# CPACK_PACKAGE_FILES names the archives just made, and
# CPACK_OUTPUT_FILE_PREFIX (or CPACK_PACKAGE_DIRECTORY) the folder they are
# copied to.
set(dos_archive ${CPACK_ARCHIVE_DOS_FILE_NAME}.zip)
set(made_dos_archive FALSE)
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  cmake_path(GET file FILENAME name)
  if(name STREQUAL dos_archive)
    set(made_dos_archive TRUE)
  endif()
endforeach()
if(NOT made_dos_archive)
  # A run of another generator.
  return()
endif()

if(DEFINED CPACK_OUTPUT_FILE_PREFIX AND NOT CPACK_OUTPUT_FILE_PREFIX STREQUAL "")
  set(output ${CPACK_OUTPUT_FILE_PREFIX})
else()
  set(output ${CPACK_PACKAGE_DIRECTORY})
endif()
set(scratch ${CPACK_TOPLEVEL_DIRECTORY}/freedos-package)
file(REMOVE_RECURSE ${scratch})
execute_process(
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CPACK_OUTPUT_CONFIG_FILE} -G ZIP -B ${scratch}
          -D CPACK_COMPONENTS_ALL=freedos -D CPACK_POST_BUILD_SCRIPTS= -D CPACK_OUTPUT_FILE_PREFIX=${scratch}
  RESULT_VARIABLE failed
  OUTPUT_VARIABLE said
  ERROR_VARIABLE said)
set(made ${scratch}/${CPACK_ARCHIVE_FREEDOS_FILE_NAME}.zip)
if(failed OR NOT EXISTS ${made})
  message(FATAL_ERROR "cpack made no FreeDOS package (${failed}):\n${said}")
endif()
file(MAKE_DIRECTORY ${output}/freedos)
file(RENAME ${made} ${output}/freedos/KORVEL.ZIP)
file(REMOVE_RECURSE ${scratch})
message(STATUS "- package: ${output}/freedos/KORVEL.ZIP, the FreeDOS package")
