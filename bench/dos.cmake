# The DOS programs that bench/dosbox.sh and bench/freedos.sh run beside
# korvel.exe, built in the dos build as korvel.exe is
# (korvel_add_dos_program in cmake/dos.cmake, with the run-time support of
# platform/dos/; bench/dos_stop_on_break.cpp is what Ctrl-C does to them),
# into build/dos/bench/. They are built with every dos build, so that they
# keep compiling.
korvel_add_dos_program(korvel_dos_bench_read1 ${PROJECT_BINARY_DIR}/bench/read1.exe  # a file read once, korvel.exe's blocks
  bench/dos_read_once.cpp bench/dos_stop_on_break.cpp)
korvel_add_dos_program(korvel_dos_bench_read16 ${PROJECT_BINARY_DIR}/bench/read16.exe  # once, 16384-byte blocks
  bench/dos_read_16k.cpp bench/dos_stop_on_break.cpp)
korvel_add_dos_program(korvel_dos_bench_read2 ${PROJECT_BINARY_DIR}/bench/read2.exe  # and twice
  bench/dos_read_twice.cpp bench/dos_stop_on_break.cpp)
korvel_add_dos_program(korvel_dos_bench_ticks ${PROJECT_BINARY_DIR}/bench/ticks.exe  # the BIOS tick count
  bench/dos_ticks.cpp bench/dos_stop_on_break.cpp)
