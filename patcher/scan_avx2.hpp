// What is compiled between KORVEL_AVX2_BEGIN and KORVEL_AVX2_END is AVX2
// code, whatever the rest of the file is compiled for: so a file can build
// the kernel for AVX2 next to code that runs on any x86-64 processor.
// Include what the kernel includes before the BEGIN, so that only the
// kernel itself is compiled for AVX2.
#pragma once

#if defined(__clang__)
#define KORVEL_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define KORVEL_AVX2_END _Pragma("clang attribute pop")
#else
#define KORVEL_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KORVEL_AVX2_END _Pragma("GCC pop_options")
#endif
