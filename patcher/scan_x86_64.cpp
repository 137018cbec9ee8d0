// The vector paths of an x86-64 build: 16-byte vectors on any x86-64
// processor, built here, and 32-byte ones (AVX2) where the processor has
// them, built in scan_x86_64_avx2.cpp, since every function of a file that
// builds the kernel for AVX2 is AVX2 code.
#include "patcher/scan_vector16.hpp"

namespace korvel {

// scan_x86_64_avx2.cpp; called only where avx2_available().
std::size_t ay_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table);
std::size_t ym_avx2(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t> table);

namespace {

bool avx2_available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

constexpr ScanPath paths[] = {
    scan_vector16::path,
    {"avx2", avx2_available, ay_avx2, ym_avx2},
};

}  // namespace

std::span<const ScanPath> vector_scan_paths()
{
    return paths;
}

}  // namespace korvel
