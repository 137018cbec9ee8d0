// What is compiled between KORVEL_AVX512_BEGIN and KORVEL_AVX512_END is
// AVX-512 code (byte and word lanes, BW, with the 128- and 256-bit forms,
// VL), whatever the rest of the file is compiled for, and so is every
// instantiation of a template declared there. Only a processor that has
// them, and an operating system that keeps their registers
// (avx512_available), may call it.
#pragma once

// clang-format off
#if defined(__clang__)
#define KORVEL_AVX512_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2,bmi,bmi2,avx512f,avx512bw,avx512vl\"))), apply_to = function)")
#define KORVEL_AVX512_END _Pragma("clang attribute pop")
#else
#define KORVEL_AVX512_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,avx512f,avx512bw,avx512vl\")")
#define KORVEL_AVX512_END _Pragma("GCC pop_options")
#endif
// clang-format on

namespace korvel::scan {

// The processor's answer, which also says whether the operating system
// saves the 512-bit registers (the C library's cpu check reads XCR0).
inline bool avx512_available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0;
}

}  // namespace korvel::scan
