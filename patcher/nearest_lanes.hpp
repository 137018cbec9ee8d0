// The count of fitting entries in vectors, many windows at once, written
// once for any vector width W and table length. Included once per
// instruction set, each time into a namespace of its own
// (KORVEL_NEAREST_LANES), as the scan's kernel is (scan/kernel.hpp): in
// nearest_kernels.cpp for any processor, and inside its AVX2 region. No
// include guard for that reason; what it needs comes from the includer.

#if !defined(KORVEL_NEAREST_LANES)
#error "included by patcher/nearest_kernels.cpp, which names the namespace"
#endif

namespace korvel::nearest::KORVEL_NEAREST_LANES {

// A vector type's width must be known where it is named: in a class
// template, not in a function's own typedef.
template <std::size_t W>
struct Lanes {
    typedef std::uint8_t bytes __attribute__((vector_size(W)));
    typedef signed char offsets __attribute__((vector_size(W)));
    typedef std::uint64_t words __attribute__((vector_size(W)));
};

// True when a lane of `count` is over `fitting`.
template <std::size_t W>
inline bool any_over(typename Lanes<W>::bytes count, std::size_t fitting)
{
    using Bytes = typename Lanes<W>::bytes;
    using Words = typename Lanes<W>::words;
    const auto over = __builtin_bit_cast(Words, count > (Bytes{} + static_cast<std::uint8_t>(fitting)));
    std::uint64_t seen_over = 0;
    for (std::size_t k = 0; k < W / 8; ++k) {
        seen_over |= over[k];
    }
    return seen_over != 0;
}

// The lowest of a round's W windows, counted in `count`, that fits more
// than the best so far. Few rounds hold one: the best grows by one at
// least each time, so at most once per entry.
template <std::size_t W>
inline Better better_in_round(typename Lanes<W>::bytes count, std::size_t first, Better best)
{
    if (any_over<W>(count, best.fitting)) {
        for (std::size_t k = 0; k < W; ++k) {
            if (count[k] > best.fitting) {
                best = Better{first + k, count[k]};
            }
        }
    }
    return best;
}

// Vectors counted together in a round, each entry's constants loaded once
// for all of them.
inline constexpr std::size_t group = 8;

// A table of N entries, W windows a round. A byte fits when d = byte - low
// <= width, unsigned, low and width being those of the high byte's range:
// high - 1 to high + 1, without wrapping past 0x00 or 0xFF (width 1 there).
// Biased by 0x80, d becomes a signed byte and the test one signed
// comparison, < width - 127. (Passing over a round once its first entries
// leave no window a chance was tried: no faster, the loop no longer
// unrolled whole.)
template <std::size_t W, std::size_t N>
Better better_lanes(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                    std::size_t beat)
{
    using Bytes = typename Lanes<W>::bytes;
    using Signed = typename Lanes<W>::offsets;
    std::array<Bytes, N> bias{};
    std::array<Signed, N> limits{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = reference[2 * i + 1];
        const int low = high > 0 ? high - 1 : 0;
        const int width = (high < 255 ? high + 1 : 255) - low;
        bias[i] = Bytes{} + static_cast<std::uint8_t>(0x80 - low);
        limits[i] = Signed{} + static_cast<signed char>(width - 127);
    }
    Better best{0, beat};
    std::size_t j = 0;
    // Rounds of `group` vectors, each entry's bias and limit loaded once a
    // round: with them read from memory for each vector, loads bound the
    // count (three an entry), not the arithmetic.
    for (; j + group * W <= windows; j += group * W) {
        std::array<Bytes, group> counts{};
        for (std::size_t i = 0; i < N; ++i) {
            const Bytes b = bias[i];
            const Signed limit = limits[i];
            for (std::size_t g = 0; g < group; ++g) {
                Bytes seen;
                __builtin_memcpy(&seen, data + j + g * W + 2 * i + 1, sizeof seen);  // unaligned
                if constexpr (W == 64) {
                    // A comparison gives a mask here: one masked addition.
                    counts[g] = __builtin_bit_cast(Signed, seen + b) < limit ? counts[g] + 1 : counts[g];
                } else {
                    counts[g] -= __builtin_bit_cast(Bytes, __builtin_bit_cast(Signed, seen + b) < limit);
                }
            }
        }
        // Few rounds hold a window that beats the best: the round's largest
        // counts, lane by lane, tell which do, in one test. In order, so
        // that the lowest of equal windows stays.
        Bytes most = counts[0];
        for (std::size_t g = 1; g < group; ++g) {
            most = counts[g] > most ? counts[g] : most;
        }
        if (any_over<W>(most, best.fitting)) {
            for (std::size_t g = 0; g < group; ++g) {
                best = better_in_round<W>(counts[g], j + g * W, best);
            }
        }
    }
    for (; j + W <= windows; j += W) {
        Bytes count{};
        for (std::size_t i = 0; i < N; ++i) {
            Bytes seen;
            __builtin_memcpy(&seen, data + j + 2 * i + 1, sizeof seen);  // unaligned
            count -= __builtin_bit_cast(Bytes, __builtin_bit_cast(Signed, seen + bias[i]) < limits[i]);
        }
        best = better_in_round<W>(count, j, best);
    }
    return better_one_by_one(data, j, windows, reference, best);
}

// The two tables' lengths, and any other up to 32 entries one window at a
// time.
template <std::size_t W>
Better better(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
              std::size_t beat)
{
    switch (reference.size()) {
    case 32:
        return better_lanes<W, 16>(data, windows, reference, beat);
    case 64:
        return better_lanes<W, 32>(data, windows, reference, beat);
    default:
        break;
    }
    return better_one_by_one(data, 0, windows, reference, Better{0, beat});
}

}  // namespace korvel::nearest::KORVEL_NEAREST_LANES
