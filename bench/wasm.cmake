# The web build's scan bench (bench/wasm_rounds.mjs times it under Node):
# korvel_wasm_scan_bench.wasm, a WASI reactor, in build/web/bench/. Built
# with every web build, as the DOS bench's programs are with every DOS
# build, so that it keeps compiling; it needs no library, and no test runs
# it. The patcher in it is built with the module's own compile options but
# always with the vector kernel, so that the bench has both of the
# module's candidates, the vector path and the backward scan, whichever
# the module takes.
get_target_property(korvel_wasm_bench_product_options korvel_wasm COMPILE_OPTIONS)
korvel_scan_kernel_definition(vector korvel_wasm_bench_scan_definition)
add_library(korvel_wasm_bench_product OBJECT ${korvel_patcher_all_sources})
target_compile_options(korvel_wasm_bench_product PRIVATE ${korvel_wasm_bench_product_options})
target_compile_definitions(korvel_wasm_bench_product PRIVATE ${korvel_wasm_bench_scan_definition})
target_include_directories(korvel_wasm_bench_product PRIVATE ${korvel_product_include_dir})
target_link_libraries(korvel_wasm_bench_product PRIVATE korvel_warnings)

# The data classes, with what the wasm32 libraries lack for them (the
# test programs' std::filesystem and throw, tests/wasm).
add_executable(korvel_wasm_scan_bench ${PROJECT_SOURCE_DIR}/bench/wasm_scan_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/data/generators.cpp ${PROJECT_SOURCE_DIR}/tests/data/data_classes.cpp
  ${PROJECT_SOURCE_DIR}/tests/wasm/filesystem.cpp ${PROJECT_SOURCE_DIR}/tests/wasm/no_exceptions.cpp)
target_compile_options(korvel_wasm_scan_bench PRIVATE --target=wasm32-wasi -msimd128)
target_include_directories(korvel_wasm_scan_bench BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/tests/wasm/include)
target_include_directories(korvel_wasm_scan_bench PRIVATE ${PROJECT_SOURCE_DIR} ${korvel_product_include_dir})
target_link_libraries(korvel_wasm_scan_bench PRIVATE korvel_wasm_bench_product korvel_warnings)
# A reactor: no main; the script calls _initialize, then the exports.
target_link_options(korvel_wasm_scan_bench PRIVATE --target=wasm32-wasi -mexec-model=reactor)
set_target_properties(korvel_wasm_scan_bench PROPERTIES SUFFIX .wasm
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
