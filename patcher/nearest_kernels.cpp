#include "patcher/nearest_kernels.hpp"

#include <array>
#include <cstring>

namespace korvel::nearest {
namespace {

// The longest table the counts follow: 32 entries, one bit each.
constexpr std::size_t most_entries = 32;

}  // namespace

Better better_bytewise(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                       std::size_t beat, Workspace& workspace)
{
    const std::size_t size = reference.size();
    const std::size_t entries = size / 2;
    if (windows == 0 || entries == 0 || entries > most_entries) {
        return Better{0, 0};
    }
    // Bit i of fits[b]: a byte b fits entry i.
    std::array<std::uint32_t, 256>& fits = workspace.fits;
    fits.fill(0);
    for (std::size_t i = 0; i < entries; ++i) {
        const int high = reference[2 * i + 1];
        for (int b = high - 1; b <= high + 1; ++b) {
            if (b >= 0 && b <= 255) {
                fits[static_cast<std::size_t>(b)] |= std::uint32_t{1} << i;
            }
        }
    }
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

namespace {

constexpr std::size_t lanes = 16;
typedef std::uint8_t Bytes __attribute__((vector_size(lanes)));
typedef signed char Signed __attribute__((vector_size(lanes)));
typedef std::uint64_t Words __attribute__((vector_size(lanes)));

// The lowest window of those from `first` on that fits more than `beat`,
// counted one window at a time: for the few windows a vector does not fill.
Better better_one_by_one(const std::uint8_t* data, std::size_t first, std::size_t windows,
                         std::span<const std::uint8_t> reference, Better best)
{
    for (std::size_t j = first; j < windows; ++j) {
        const std::size_t fitting = fitting_at(data + j, reference);
        if (fitting > best.fitting) {
            best = Better{j, fitting};
        }
    }
    return best;
}

}  // namespace

Better better_in_vectors(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                         std::size_t beat)
{
    const std::size_t size = reference.size();
    const std::size_t entries = size / 2;
    if (windows == 0 || entries == 0 || entries > most_entries) {
        return Better{0, 0};
    }
    // A byte fits when d = byte - low <= width, unsigned, low and width
    // being those of the high byte's range: high - 1 to high + 1, without
    // wrapping past 0x00 or 0xFF (width 1 there). Biased by 0x80, d becomes
    // a signed byte and the test one signed comparison, < width - 127.
    std::array<std::uint8_t, most_entries> bias{};
    std::array<signed char, most_entries> limits{};
    for (std::size_t i = 0; i < entries; ++i) {
        const int high = reference[2 * i + 1];
        const int low = high > 0 ? high - 1 : 0;
        const int width = (high < 255 ? high + 1 : 255) - low;
        bias[i] = static_cast<std::uint8_t>(0x80 - low);
        limits[i] = static_cast<signed char>(width - 127);
    }
    Better best{0, beat};
    std::size_t j = 0;
    for (; j + lanes <= windows; j += lanes) {
        Bytes count{};
        for (std::size_t i = 0; i < entries; ++i) {
            Bytes seen;
            std::memcpy(&seen, data + j + 2 * i + 1, sizeof seen);
            const Signed distance = __builtin_bit_cast(Signed, seen + bias[i]);
            count -= __builtin_bit_cast(Bytes, distance < (Signed{} + limits[i]));
        }
        // Few groups hold a window that beats the best so far: the best
        // grows by one at least each time, so at most once per entry.
        const auto over = __builtin_bit_cast(Words, count > (Bytes{} + static_cast<std::uint8_t>(best.fitting)));
        if ((over[0] | over[1]) != 0) {
            for (std::size_t k = 0; k < lanes; ++k) {
                if (count[k] > best.fitting) {
                    best = Better{j + k, count[k]};
                }
            }
        }
    }
    best = better_one_by_one(data, j, windows, reference, best);
    return best.fitting > beat ? best : Better{0, 0};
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
