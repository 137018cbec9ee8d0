# korvel.exe for DOS: a real-mode MZ executable for a 386 or later, built
# from the product's sources with the system's g++ (-m16: 32-bit code with
# operand prefixes, which runs in real mode) and GNU ld with the project's
# linker script. It needs no DOS compiler and no C library: the run-time
# support is in platform/dos/.
#
# Real mode: code, data and stack share one 64 KiB segment, so the search
# reads 16384-byte blocks (its two 16384-byte buffers are a static block of
# platform/dos.cpp), and scans byte by byte (no vector instructions in real
# mode). -march=i386 keeps out instructions a 386 lacks (CMOV, BSWAP and
# the like).
set(korvel_dos_block_size 16384)
# Stack room the linker script must leave above the data, for the frames of
# the driver and the patcher (a few hundred bytes deep).
set(korvel_dos_stack_room 8192)

add_executable(korvel_dos
  cli/main.cpp cli/driver.cpp cli/arguments.cpp cli/held_writes.cpp
  patcher/fix_table.cpp patcher/scan.cpp
  platform/platform.cpp platform/dos.cpp platform/dos/runtime.cpp)
target_include_directories(korvel_dos PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(korvel_dos PRIVATE
  KORVEL_BLOCK_SIZE=${korvel_dos_block_size} KORVEL_SCALAR_SCAN_ONLY=1)
# The options of every DOS program of the project (korvel.exe, and the
# benchmark's helpers in bench/dos.cmake).
set(korvel_dos_compile_options
  -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
  -fno-tree-loop-distribute-patterns -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections -Os)
set(korvel_dos_script ${PROJECT_SOURCE_DIR}/platform/dos/korvel.ld)
set(korvel_dos_link_options
  -m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--gc-sections
  -Wl,-T,${korvel_dos_script} -Wl,--defsym,KORVEL_STACK_ROOM=${korvel_dos_stack_room})
target_compile_options(korvel_dos PRIVATE ${korvel_dos_compile_options})
target_link_libraries(korvel_dos PRIVATE korvel_warnings)
target_link_options(korvel_dos PRIVATE ${korvel_dos_link_options}
  -Wl,-Map,${PROJECT_BINARY_DIR}/korvel.exe.map)
set_target_properties(korvel_dos PROPERTIES
  OUTPUT_NAME korvel SUFFIX .exe
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
  LINK_DEPENDS ${korvel_dos_script})

# The DOS release: KORVEL.EXE with README.TXT and LICENSE.TXT, in CR LF, at
# the top of korvel-<version>-dos.zip (8.3 names, no folder), ready to copy
# next to the emulator.
set(korvel_dos_texts ${PROJECT_BINARY_DIR}/dos-release)
add_custom_command(
  OUTPUT ${korvel_dos_texts}/README.TXT ${korvel_dos_texts}/LICENSE.TXT
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${korvel_dos_texts}/README.TXT
          -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/LICENSE -DOUTPUT=${korvel_dos_texts}/LICENSE.TXT
          -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMENT "DOS texts in CR LF")
add_custom_target(korvel_dos_texts ALL
  DEPENDS ${korvel_dos_texts}/README.TXT ${korvel_dos_texts}/LICENSE.TXT)

install(PROGRAMS $<TARGET_FILE:korvel_dos> DESTINATION . RENAME KORVEL.EXE COMPONENT dos EXCLUDE_FROM_ALL)
install(FILES ${korvel_dos_texts}/README.TXT ${korvel_dos_texts}/LICENSE.TXT
        DESTINATION . COMPONENT dos EXCLUDE_FROM_ALL)

# The FreeDOS package: the same program and texts in the layout FreeDOS's
# package manager installs, 8.3 names in capitals, packed by cpack as
# korvel-<version>-freedos.zip beside the DOS ZIP (cmake/packaging.cmake):
#   APPINFO/KORVEL.LSM   the package's entry (cmake/KORVEL.LSM.in), CR LF
#   BIN/KORVEL.EXE
#   DOC/KORVEL/README.TXT, DOC/KORVEL/LICENSE.TXT
# No SOURCE/KORVEL/: the MIT licence does not ask for the sources to go
# with the program (docs/DEVELOPING.md). The entry's date is the release
# date the man page's header gives, so the package is the same whenever it
# is built.
file(STRINGS ${PROJECT_SOURCE_DIR}/man/korvel.1 korvel_man_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT korvel_man_title MATCHES "^\\.TH [^ ]+ [^ ]+ \"([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\"")
  message(FATAL_ERROR "man/korvel.1: no release date (YYYY-MM-DD) in its .TH line")
endif()
set(korvel_release_date ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/korvel.1)
configure_file(${PROJECT_SOURCE_DIR}/cmake/KORVEL.LSM.in ${korvel_dos_texts}/KORVEL.LSM @ONLY NEWLINE_STYLE CRLF)

install(PROGRAMS $<TARGET_FILE:korvel_dos> DESTINATION BIN RENAME KORVEL.EXE COMPONENT freedos EXCLUDE_FROM_ALL)
install(FILES ${korvel_dos_texts}/README.TXT ${korvel_dos_texts}/LICENSE.TXT
        DESTINATION DOC/KORVEL COMPONENT freedos EXCLUDE_FROM_ALL)
install(FILES ${korvel_dos_texts}/KORVEL.LSM DESTINATION APPINFO COMPONENT freedos EXCLUDE_FROM_ALL)

# The DOS programs of the FreeDOS benchmark (bench/freedos.sh).
include(${PROJECT_SOURCE_DIR}/bench/dos.cmake)
