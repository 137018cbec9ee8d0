// The vector ways of scanning the volume tables that this build has. CMake
// picks the one file that defines them (patcher/CMakeLists.txt):
// scan_x86_64.cpp (16-byte vectors, and AVX2 where the processor has it),
// scan_vector.cpp (16-byte compiler vectors, any other processor) or
// scan_scalar.cpp (none: a build without vector instructions, such as DOS
// in real mode, takes the backward scan). volume_table_scan picks from
// them; tests and benchmarks run each.
#pragma once

#include <span>

#include "patcher/scan.hpp"

namespace korvel {

struct ScanPath {
    const char* name;      // "vector", "avx2"
    bool (*available)();   // true when this processor can run it
    ScanFunction ay;       // the scan of ay_table, and of ym_table: each
    ScanFunction ym;       // ignores the table it is handed
};

// This build's vector paths, the slowest first.
std::span<const ScanPath> vector_scan_paths();

}  // namespace korvel
