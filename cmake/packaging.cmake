# Installation beyond the program itself, and the release archive.
#
# `cmake --install` gives bin/korvel (from cli/) and the manual page; on
# Linux the licence and README go with the documentation. The Windows
# release is a ZIP that holds korvel.exe, README.md and LICENSE side by side,
# which is what a user unpacking it next to the emulator wants. A build with
# KORVEL_BUILD_DOS packs the DOS release instead (cmake/dos.cmake), one with
# KORVEL_BUILD_WEB the web page's (web/CMakeLists.txt), one with
# KORVEL_DEBIAN_PACKAGE the .deb beside the tarball (cmake/debian.cmake).
#
# cpack reads cmake/cpack_options.cmake.in, as configured into the build
# folder, for each generator it runs: the packages' one date and UTC
# (cmake/reproducible.cmake), and what each generator packs.
include(GNUInstallDirs)

set(korvel_readme ${PROJECT_SOURCE_DIR}/README.md)
set(korvel_license ${PROJECT_SOURCE_DIR}/LICENSE)
set(korvel_documents ${korvel_license})
if(EXISTS ${korvel_readme})
  list(APPEND korvel_documents ${korvel_readme})
else()
  message(WARNING "README.md is missing; it will not be installed or packaged")
endif()

if(WIN32)
  # Only the flat layout below goes into the archive; a plain install keeps
  # bin/korvel.exe.
  install(TARGETS korvel RUNTIME DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
  install(FILES ${korvel_documents} DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
elseif(KORVEL_DEBIAN_PACKAGE)
  include(${PROJECT_SOURCE_DIR}/cmake/debian.cmake)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/man/korvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${korvel_documents} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "The KORVEL developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Repairs the AY and YM volume tables in an emulator's executable")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${korvel_license})
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_folders.cmake)
if(KORVEL_BUILD_DOS)
  # The DOS releases alone, one ZIP per component (cmake/dos.cmake):
  # korvel-<version>-dos.zip, KORVEL.EXE and its texts at the top, and
  # freedos/KORVEL.ZIP, the same files in a FreeDOS package, which the step
  # below packs from the freedos component in a second run of cpack.
  # CPack's ZIP compresses every file with Deflate.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME korvel-${PROJECT_VERSION}-dos)
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL dos)
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  set(CPACK_ARCHIVE_DOS_FILE_NAME korvel-${PROJECT_VERSION}-dos)
  set(CPACK_ARCHIVE_FREEDOS_FILE_NAME korvel-${PROJECT_VERSION}-freedos)
  # The FreeDOS package under its own name, freedos/KORVEL.ZIP, packed once
  # cpack has made the DOS ZIP (cmake/freedos_package.cmake).
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/freedos_package.cmake)
elseif(KORVEL_BUILD_WEB)
  # The web release alone (web/CMakeLists.txt): korvel.html, README.md and
  # LICENSE at the top of korvel-<version>-web.zip, beside the other
  # packages.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME korvel-${PROJECT_VERSION}-web)
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL web)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME korvel-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL release)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME korvel-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  if(KORVEL_DEBIAN_PACKAGE)
    list(PREPEND CPACK_GENERATOR DEB)
    # The .deb's ar headers the same whatever the umask (cmake/deb_member_modes.cmake).
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_member_modes.cmake)
  endif()
endif()
include(CPack)
