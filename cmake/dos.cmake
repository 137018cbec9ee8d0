# korvel.exe for DOS: a real-mode MZ executable for a 386 or later, built
# from the product's sources with the system's g++ (-m16: 32-bit code with
# operand prefixes, which runs in real mode) and GNU ld with the project's
# linker script. It needs no DOS compiler and no C library: the run-time
# support is in platform/dos/.
#
# Real mode: code, data and stack share one 64 KiB segment, so the search
# keeps room for tables of up to 128 bytes only in front of its blocks (in
# the patcher's static buffer; korvel_small_search_definitions,
# patcher/CMakeLists.txt), and scans them with the backward scan alone
# (scan kernel none: no vector instructions in real mode).
# -march=i386 keeps out instructions a 386 lacks (CMOV, BSWAP and the
# like). The sources are the components' own lists (cli/, words/, patcher/
# and platform/CMakeLists.txt).
set(korvel_dos_block_size ${korvel_small_block_size})
# Stack room the linker script must leave above the data, for the frames of
# the driver, the patcher and the check's words on why a table was not
# found, and what interrupts push: a run was measured to use at most 1,576
# bytes of it before those words (the stack painted, then read at the end,
# under DOSBox and on FreeDOS in QEMU), and by -fstack-usage their deepest
# chain of frames is about 2 KiB; the rest is left for interrupts.
set(korvel_dos_stack_room 7168)

set(korvel_dos_script ${PROJECT_SOURCE_DIR}/platform/dos/korvel.ld)

# korvel_add_dos_program(TARGET OUTPUT SOURCES...): a DOS program of the
# project (korvel.exe, and the benchmark's helpers in bench/dos.cmake) from
# SOURCES and the run-time support, written to OUTPUT (a .exe path). Linked
# as ELF, so that --gc-sections drops what nothing calls, then the image
# (MZ header and load module) is copied out as it will lie on disk. One
# segment is code, data and stack at once: RWX is what real mode has.
function(korvel_add_dos_program target output)
  add_executable(${target} ${ARGN} ${korvel_dos_runtime_sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  korvel_scan_kernel_definition(none korvel_dos_scan_definition)
  target_compile_definitions(${target} PRIVATE ${korvel_small_search_definitions} ${korvel_dos_scan_definition})
  target_compile_options(${target} PRIVATE
    -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -fno-tree-loop-distribute-patterns -mpreferred-stack-boundary=2
    -ffunction-sections -fdata-sections -Os ${korvel_file_prefix_map_options})
  target_link_libraries(${target} PRIVATE korvel_warnings)
  target_link_options(${target} PRIVATE
    -m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--gc-sections -Wl,--no-warn-rwx-segments
    -Wl,-T,${korvel_dos_script} -Wl,--defsym,KORVEL_STACK_ROOM=${korvel_dos_stack_room}
    -Wl,-Map,${output}.map)
  cmake_path(GET output PARENT_PATH folder)
  cmake_path(GET output STEM name)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${folder}
    LINK_DEPENDS ${korvel_dos_script})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${output}
    BYPRODUCTS ${output}
    COMMENT "${name}.exe from ${name}.elf")
endfunction()

set(korvel_dos_exe ${PROJECT_BINARY_DIR}/korvel.exe)
korvel_add_dos_program(korvel_dos ${korvel_dos_exe}
  ${korvel_cli_dos_sources} ${korvel_words_sources} ${korvel_patcher_all_sources} ${korvel_platform_dos_sources})
# The search's inner loop, optimised for speed: at -Os it keeps its bounds
# on the stack and loads them again for every window it passes over. The
# tables' records are where the scans are instantiated.
set_source_files_properties(${PROJECT_SOURCE_DIR}/patcher/tables.cpp PROPERTIES COMPILE_OPTIONS -O2)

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

install(PROGRAMS ${korvel_dos_exe} DESTINATION . RENAME KORVEL.EXE COMPONENT dos EXCLUDE_FROM_ALL)
install(FILES ${korvel_dos_texts}/README.TXT ${korvel_dos_texts}/LICENSE.TXT
        DESTINATION . COMPONENT dos EXCLUDE_FROM_ALL)

# The FreeDOS package: the same program and texts in the layout FreeDOS's
# package manager installs, 8.3 names in capitals, packed by cpack as
# freedos/KORVEL.ZIP, its name as a package, beside the DOS ZIP
# (cmake/packaging.cmake, cmake/freedos_package.cmake):
#   APPINFO/KORVEL.LSM   the package's entry (cmake/KORVEL.LSM.in), CR LF
#   BIN/KORVEL.EXE
#   DOC/KORVEL/README.TXT, DOC/KORVEL/LICENSE.TXT
# No SOURCE/KORVEL/: the MIT licence does not ask for the sources to go
# with the program (docs/DEVELOPING.md). The entry's date is the release
# date the man page's header gives (cmake/reproducible.cmake), so the
# package is the same whenever it is built.
configure_file(${PROJECT_SOURCE_DIR}/cmake/KORVEL.LSM.in ${korvel_dos_texts}/KORVEL.LSM @ONLY NEWLINE_STYLE CRLF)

install(PROGRAMS ${korvel_dos_exe} DESTINATION BIN RENAME KORVEL.EXE COMPONENT freedos EXCLUDE_FROM_ALL)
install(FILES ${korvel_dos_texts}/README.TXT ${korvel_dos_texts}/LICENSE.TXT
        DESTINATION DOC/KORVEL COMPONENT freedos EXCLUDE_FROM_ALL)
install(FILES ${korvel_dos_texts}/KORVEL.LSM DESTINATION APPINFO COMPONENT freedos EXCLUDE_FROM_ALL)

# The DOS programs of the FreeDOS benchmark (bench/freedos.sh).
include(${PROJECT_SOURCE_DIR}/bench/dos.cmake)
