# The DOS programs that bench/freedos.sh runs beside korvel.exe on FreeDOS,
# built in the dos build with korvel.exe's options and run-time support
# (cmake/dos.cmake, platform/dos/runtime.cpp; bench/dos_stop_on_break.cpp is
# what Ctrl-C does to them), into build/dos/bench/. They
# are built with every dos build, so that they keep compiling.
function(korvel_add_dos_bench_program name source)
  add_executable(korvel_dos_bench_${name} ${source} bench/dos_stop_on_break.cpp platform/dos/runtime.cpp)
  target_include_directories(korvel_dos_bench_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(korvel_dos_bench_${name} PRIVATE ${korvel_dos_compile_options})
  target_link_libraries(korvel_dos_bench_${name} PRIVATE korvel_warnings)
  target_link_options(korvel_dos_bench_${name} PRIVATE ${korvel_dos_link_options})
  set_target_properties(korvel_dos_bench_${name} PROPERTIES
    OUTPUT_NAME ${name} SUFFIX .exe
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench
    LINK_DEPENDS ${korvel_dos_script})
endfunction()

korvel_add_dos_bench_program(read2 bench/dos_read_twice.cpp)  # a file read twice, 16384-byte blocks
korvel_add_dos_bench_program(ticks bench/dos_ticks.cpp)       # the BIOS tick count
