// The ways this build has of scanning for a needle, each bound to it at
// compile time: the backward scan, which every build has, then the vector
// kernels that the build's kernel choice gives it (KORVEL_SCAN_KERNEL in
// patcher/scan/CMakeLists.txt): `x86_64` (16-byte vectors, and AVX2
// and AVX-512 where the processor has them), `vector` (16-byte compiler vectors) or
// `none` (a build without vector instructions, such as DOS in real mode).
#pragma once

#include "patcher/scan/backward.hpp"
#include "patcher/scan/scan_path.hpp"

// The build's kernel choice, as patcher/scan/CMakeLists.txt hands it to
// the code: 2 for x86_64, 1 for vector, 0 for none.
#if !defined(KORVEL_SCAN_VECTORS)
#error "KORVEL_SCAN_VECTORS gives this build's vector kernel (patcher/scan/CMakeLists.txt)"
#endif

#if KORVEL_SCAN_VECTORS >= 1
#include "patcher/scan/vector16.hpp"
#endif
#if KORVEL_SCAN_VECTORS >= 2
#include "patcher/scan/avx2.hpp"
#include "patcher/scan/avx512.hpp"
#endif

namespace korvel::scan {

// This build's paths for `needle`, the slowest first.
template <const auto& needle>
inline constexpr ScanPath paths_for[] = {
    {"backward", always, backward_find<needle>},
#if KORVEL_SCAN_VECTORS >= 1
    {"vector", always, vector16_find<needle>},
#endif
#if KORVEL_SCAN_VECTORS >= 2
    {"avx2", avx2_available, avx2_find<needle>},
    {"avx512", avx512_available, avx512_find<needle>},
#endif
};

}  // namespace korvel::scan
