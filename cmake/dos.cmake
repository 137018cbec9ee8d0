# korvel.exe for DOS: a real-mode MZ executable for a 386 or later, built
# from the product's sources with the system's g++ (-m16: 32-bit code with
# operand prefixes, which runs in real mode) and GNU ld with the project's
# linker script. It needs no DOS compiler and no C library: the run-time
# support is in platform/dos/.
#
# Real mode: code, data and stack share one 64 KiB segment, so the search
# reads 16384-byte blocks (into the patcher's static buffer), and scans
# byte by byte (scan_scalar.cpp: no vector instructions in real mode).
# -march=i386 keeps out instructions a 386 lacks (CMOV, BSWAP and the
# like). The sources are the components' own lists (cli/, patcher/ and
# platform/CMakeLists.txt).
set(korvel_dos_block_size 16384)
# Stack room the linker script must leave above the data, for the frames of
# the driver and the patcher (a few hundred bytes deep).
set(korvel_dos_stack_room 8192)

add_executable(korvel_dos ${korvel_cli_dos_sources} ${korvel_patcher_dos_sources} ${korvel_platform_dos_sources})
target_include_directories(korvel_dos PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(korvel_dos PRIVATE
  KORVEL_BLOCK_SIZE=${korvel_dos_block_size})
target_compile_options(korvel_dos PRIVATE
  -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
  -fno-tree-loop-distribute-patterns -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections -Os)
target_link_libraries(korvel_dos PRIVATE korvel_warnings)
set(korvel_dos_script ${PROJECT_SOURCE_DIR}/platform/dos/korvel.ld)
target_link_options(korvel_dos PRIVATE
  -m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--gc-sections -Wl,--no-warn-rwx-segments
  -Wl,-T,${korvel_dos_script} -Wl,--defsym,KORVEL_STACK_ROOM=${korvel_dos_stack_room}
  -Wl,-Map,${PROJECT_BINARY_DIR}/korvel.exe.map)
# (One segment is code, data and stack at once: RWX is what real mode has.)
# Linked as ELF, so that --gc-sections drops what nothing calls, then the
# image (MZ header and load module) is copied out as it will lie on disk.
set(korvel_dos_exe ${PROJECT_BINARY_DIR}/korvel.exe)
set_target_properties(korvel_dos PROPERTIES
  OUTPUT_NAME korvel SUFFIX .elf
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
  LINK_DEPENDS ${korvel_dos_script})
add_custom_command(TARGET korvel_dos POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:korvel_dos> ${korvel_dos_exe}
  BYPRODUCTS ${korvel_dos_exe}
  COMMENT "korvel.exe from korvel.elf")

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
