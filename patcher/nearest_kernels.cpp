#include "patcher/nearest_kernels.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvel::nearest {

void entry_fits(std::array<std::uint32_t, 256>& fits, std::span<const std::uint8_t> reference)
{
    fits.fill(0);
    const std::size_t entries = std::min(reference.size() / 2, most_entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const int high = reference[2 * i + 1];
        for (int b = high - 1; b <= high + 1; ++b) {
            if (b >= 0 && b <= 255) {
                fits[static_cast<std::size_t>(b)] |= std::uint32_t{1} << i;
            }
        }
    }
}

Better better_bytewise(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                       std::size_t beat, Workspace& workspace)
{
    const std::size_t size = reference.size();
    const std::size_t entries = size / 2;
    if (windows == 0 || entries == 0 || entries > most_entries) {
        return Better{0, 0};
    }
    std::array<std::uint32_t, 256>& fits = workspace.fits;
    entry_fits(fits, reference);
    // The counts of the windows still open, by start modulo 64: window j
    // is open from its first byte to its last, 64 bytes at most.
    std::array<std::uint8_t, 64> counts{};
    Better best{0, beat};
    bool beaten = false;
    const std::size_t bytes = windows - 1 + size;
    for (std::size_t q = 0; q < bytes; ++q) {
        // Byte q is entry i's high byte of window q - 2i - 1.
        std::uint32_t fit = fits[data[q]];
        while (fit != 0) {
            const unsigned i = static_cast<unsigned>(__builtin_ctzl(fit));
            fit &= fit - 1;
            if (q >= 2 * i + 1) {
                ++counts[(q - 2 * i - 1) & 63u];
            }
        }
        // Window q - size + 1 has seen its last byte.
        if (q + 1 >= size) {
            const std::size_t j = q + 1 - size;
            const std::uint8_t count = counts[j & 63u];
            counts[j & 63u] = 0;
            if (count > best.fitting) {
                best = Better{j, count};
                beaten = true;
            }
        }
    }
    return beaten ? best : Better{0, 0};
}

#if KORVEL_SCAN_VECTORS >= 1

}  // namespace korvel::nearest

#define KORVEL_NEAREST_LANES lanes16
#include "patcher/nearest_lanes.hpp"
#undef KORVEL_NEAREST_LANES

#if KORVEL_SCAN_VECTORS >= 2
#include "patcher/scan/avx2.hpp"

KORVEL_AVX2_BEGIN
#define KORVEL_NEAREST_LANES lanes_avx2
#include "patcher/nearest_lanes.hpp"
#undef KORVEL_NEAREST_LANES
KORVEL_AVX2_END

#include "patcher/scan/avx512_region.hpp"

KORVEL_AVX512_BEGIN
#define KORVEL_NEAREST_LANES lanes_avx512
#include "patcher/nearest_lanes.hpp"
#undef KORVEL_NEAREST_LANES
KORVEL_AVX512_END

// clang-format off
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg")
#endif
// clang-format on
#define KORVEL_NEAREST_FIT_BITS
#include "patcher/nearest_fit_bits.hpp"
#undef KORVEL_NEAREST_FIT_BITS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace korvel::nearest {

namespace {

Better beating(Better best, std::size_t beat)
{
    return best.fitting > beat ? best : Better{0, 0};
}

}  // namespace

Better better_in_16_lanes(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                          std::size_t beat)
{
    return beating(lanes16::better<16>(data, windows, reference, beat), beat);
}

#if KORVEL_SCAN_VECTORS >= 2
Better better_in_avx2(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                      std::size_t beat)
{
    return beating(lanes_avx2::better<32>(data, windows, reference, beat), beat);
}

Better better_in_avx512(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                        std::size_t beat)
{
    return beating(lanes_avx512::better<64>(data, windows, reference, beat), beat);
}

bool fit_bits_available()
{
    __builtin_cpu_init();
    return scan::avx512_available() && __builtin_cpu_supports("avx512vbmi") != 0 &&
           __builtin_cpu_supports("avx512vbmi2") != 0 &&
           __builtin_cpu_supports("avx512bitalg") != 0;
}

Better better_in_fit_bits(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                          std::size_t beat)
{
    return beating(fit_bits::better(data, windows, reference, beat), beat);
}
#endif

Better better_in_vectors(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                         std::size_t beat)
{
#if KORVEL_SCAN_VECTORS >= 2
    // Asked at each call, a block's worth of windows: a static would need
    // the C++ library's guard, and korvel links the C library alone.
    if (fit_bits_available()) {
        return better_in_fit_bits(data, windows, reference, beat);
    }
    if (scan::avx512_available()) {
        return better_in_avx512(data, windows, reference, beat);
    }
    if (scan::avx2_available()) {
        return better_in_avx2(data, windows, reference, beat);
    }
#endif
    return better_in_16_lanes(data, windows, reference, beat);
}

#endif

Better better_window(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                     std::size_t beat, [[maybe_unused]] Workspace& workspace)
{
#if KORVEL_SCAN_VECTORS >= 1
    return better_in_vectors(data, windows, reference, beat);
#else
    return better_bytewise(data, windows, reference, beat, workspace);
#endif
}

}  // namespace korvel::nearest
