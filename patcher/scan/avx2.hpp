// The vector scan with 32-byte vectors (AVX2), for x86-64 builds: what is
// compiled between KORVEL_AVX2_BEGIN and KORVEL_AVX2_END is AVX2 code,
// whatever the rest of the file is compiled for, and so is every
// instantiation of a template declared there. So the kernel lives here a
// second time, in a namespace of its own, next to the 16-byte kernel that
// runs on any x86-64 processor; only a processor that has AVX2
// (avx2_available) may call it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan/match.hpp"
#include "patcher/scan/plan.hpp"
#include "patcher/scan/scan_path.hpp"

#if defined(__clang__)
#define KORVEL_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define KORVEL_AVX2_END _Pragma("clang attribute pop")
#else
#define KORVEL_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KORVEL_AVX2_END _Pragma("GCC pop_options")
#endif

KORVEL_AVX2_BEGIN

#define KORVEL_SCAN_LANES lanes_avx2
#include "patcher/scan/kernel.hpp"
#undef KORVEL_SCAN_LANES

namespace korvel::scan {

// The first match of `needle` (needle.hpp), 32 bytes at a time.
template <const auto& needle>
KORVEL_SCAN_ENTRY std::size_t avx2_find(const std::uint8_t* data, std::size_t candidates)
{
    return lanes_avx2::scan_with<32>(data, candidates, needle.bytes, needle.plan);
}

}  // namespace korvel::scan

KORVEL_AVX2_END

namespace korvel::scan {

inline bool avx2_available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace korvel::scan
