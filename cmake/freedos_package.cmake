# The FreeDOS package under its own name: freedos/KORVEL.ZIP in cpack's
# output folder. FreeDOS names a package by its id, and a plain FAT disk
# holds only 8.3 names; cpack writes each component's archive as
# <name>.zip, in lower case, at the top of its output folder, so this step
# copies the freedos component's archive, byte for byte, once cpack has made
# it.
#
# Run by cpack after it has packed (CPACK_POST_BUILD_SCRIPTS, set in
# cmake/packaging.cmake), with CPACK_PACKAGE_FILES naming the archives just
# made and CPACK_OUTPUT_FILE_PREFIX (or CPACK_PACKAGE_DIRECTORY) the folder
# they are copied to.
set(component_archive ${CPACK_ARCHIVE_FREEDOS_FILE_NAME}.zip)
set(made "")
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  cmake_path(GET file FILENAME name)
  if(name STREQUAL component_archive)
    set(made ${file})
  endif()
endforeach()
if(made STREQUAL "")
  # A run of another generator, or of the DOS component alone.
  return()
endif()

if(DEFINED CPACK_OUTPUT_FILE_PREFIX AND NOT CPACK_OUTPUT_FILE_PREFIX STREQUAL "")
  set(output ${CPACK_OUTPUT_FILE_PREFIX})
else()
  set(output ${CPACK_PACKAGE_DIRECTORY})
endif()
file(MAKE_DIRECTORY ${output}/freedos)
file(COPY_FILE ${made} ${output}/freedos/KORVEL.ZIP)
message(STATUS "- package: ${output}/freedos/KORVEL.ZIP, the FreeDOS package")
