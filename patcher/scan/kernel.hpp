// The vector scan, written once for any vector width W and for any table
// whose plan it is handed. Every function is inlined into the entry point
// that uses it, so an entry compiled for AVX2 is AVX2 code throughout and
// the others never are. This file is included once per instruction set,
// each time into a namespace of its own (KORVEL_SCAN_LANES): vector16.hpp
// for any processor, avx2.hpp inside its AVX2 region, avx512.hpp inside
// the AVX-512 region. It has no include guard for that reason; what it
// needs comes from the includer.
//
// Candidates go 128 at a time (a group, two words of 64; with 64-byte
// vectors a word is one vector). The plan's first two probes are tested
// on every candidate with a few vector operations,
// and on ordinary data no candidate of a group passes both. In a group
// where some do, the other two probes are tested as well, and the
// candidates left, if any, are checked whole, in order, with one vector
// comparison per W bytes of the window. The groups are that large, and the
// checks run two windows a round, so that the branches that depend on the
// data are few and mostly go one way: a branch the processor guesses wrong
// costs about as much as a group. (Measured and not kept: skipping the
// later probes for a word of one or two survivors, taking a group's
// survivors two a round across both words, four windows a round, one
// window of each word a round, survivors gathered over 16 groups and
// checked in one loop, and four more probes tested on a whole group where
// some candidates pass the four (and, in the 64-byte kernel, four more
// probes on a whole word with survivors, always or past a count of them).
// Each was faster on some crowds and slower on others: most where the
// count of survivors varies from group to group, and the later probes on
// files that nearly hold the table, whose windows pass any probe;
// bench/README.md.)

#if !defined(KORVEL_SCAN_LANES)
#error "include patcher/scan/vector16.hpp, avx2.hpp or avx512.hpp, which name the kernel's namespace"
#endif

#ifndef KORVEL_SCAN_INLINE
#define KORVEL_SCAN_INLINE [[gnu::always_inline]] inline
#endif

namespace korvel::KORVEL_SCAN_LANES {

// A group's lanes are kept as two 64-bit masks (words), bit i for lane i.
constexpr std::size_t word = 64;
constexpr std::size_t group = 2 * word;

template <std::size_t W>
struct Lanes {
    typedef std::uint8_t bytes __attribute__((vector_size(W)));
    typedef signed char offsets __attribute__((vector_size(W)));  // also comparison results: 0 or -1
    typedef char chars __attribute__((vector_size(W)));
};

// A byte passes a probe when d = byte - low <= 2, unsigned. The distances
// are kept as signed bytes offset by 0x80, e = d ^ 0x80, where unsigned
// order becomes signed order: the larger distance of two probes is one
// signed maximum, and "d <= 2" is one signed comparison, e < -125. `minus`
// holds -(low ^ 0x80) per lane, added rather than subtracted so that the
// bytes can come straight from memory into the addition; it is done
// unsigned, where wrapping is defined. Vectors travel by reference: by
// value they would tie these helpers to an ABI that differs with and
// without AVX.
template <std::size_t W>
KORVEL_SCAN_INLINE void distance(typename Lanes<W>::offsets& into, const std::uint8_t* from,
                                 const typename Lanes<W>::bytes& minus)
{
    typename Lanes<W>::bytes seen;
    __builtin_memcpy(&seen, from, sizeof seen);  // unaligned
    into = __builtin_bit_cast(typename Lanes<W>::offsets, seen + minus);
}

// The same distance from `biased`, low ^ 0x80 per lane, subtracted: the
// form the 16-byte kernel keeps (see held_bounds).
template <std::size_t W>
KORVEL_SCAN_INLINE void distance_below(typename Lanes<W>::offsets& into, const std::uint8_t* from,
                                       const typename Lanes<W>::bytes& biased)
{
    typename Lanes<W>::bytes seen;
    __builtin_memcpy(&seen, from, sizeof seen);  // unaligned
    into = __builtin_bit_cast(typename Lanes<W>::offsets, seen - biased);
}

// Bit i set when lane i of `flags` is set.
template <std::size_t W>
KORVEL_SCAN_INLINE std::uint64_t lane_bits(const typename Lanes<W>::offsets& flags)
{
#if defined(__x86_64__)
    const auto chars = __builtin_bit_cast(typename Lanes<W>::chars, flags);
    if constexpr (W == 64) {
        return __builtin_ia32_cvtb2mask512(chars);
    } else if constexpr (W == 32) {
        return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(chars));
    } else {
        static_assert(W == 16);
        return static_cast<std::uint16_t>(__builtin_ia32_pmovmskb128(chars));
    }
#elif defined(__wasm_simd128__)
    // WebAssembly has one vector width, and an instruction for this.
    static_assert(W == 16);
    return static_cast<std::uint16_t>(__builtin_wasm_bitmask_i8x16(flags));
#else
    // Each lane gets its own bit within its row of 8, and one multiplication
    // adds up a row; the sum does not depend on the byte order in memory.
    typename Lanes<W>::bytes weights;
    for (std::size_t i = 0; i < W; ++i) {
        weights[i] = static_cast<std::uint8_t>(1u << (i % 8));
    }
    const typename Lanes<W>::bytes picked = __builtin_bit_cast(typename Lanes<W>::bytes, flags) & weights;
    std::uint64_t rows[W / 8];
    __builtin_memcpy(rows, &picked, sizeof rows);
    std::uint64_t bits = 0;
    for (std::size_t row = 0; row < W / 8; ++row) {
        bits |= ((rows[row] * 0x0101010101010101u) >> 56) << (8 * row);
    }
    return bits;
#endif
}

// Bit i set when lane i of `a` is below lane i of `b`, signed, in the
// 64-byte kernel (which checks AY's 32-byte window with a 32-byte vector):
// AVX-512 compares straight into a mask register, where a vector of flags
// through lane_bits would have GCC make the vector from the mask, and the
// mask again. (The narrower kernels keep their comparisons and lane_bits:
// through this helper GCC laid out the 16-byte kernel's registers
// otherwise.)
template <std::size_t W>
KORVEL_SCAN_INLINE std::uint64_t lanes_below(const typename Lanes<W>::offsets& a,
                                             const typename Lanes<W>::offsets& b)
{
    static_assert(W == 64 || W == 32);
#if defined(__x86_64__)
    constexpr int less_than = 1;
    const auto left = __builtin_bit_cast(typename Lanes<W>::chars, a);
    const auto right = __builtin_bit_cast(typename Lanes<W>::chars, b);
    if constexpr (W == 64) {
        return __builtin_ia32_cmpb512_mask(left, right, less_than, ~std::uint64_t{0});
    } else {
        return __builtin_ia32_cmpb256_mask(left, right, less_than, ~std::uint32_t{0});
    }
#else
    return lane_bits<W>(a < b);
#endif
}

// With 32- and 64-byte vectors the plan's numbers are made into vectors
// once per scan and held in registers, and a group ends as soon as none of
// its survivors passes the third and fourth probes. The 16-byte kernel has 16
// registers, too few to hold them: there, held bounds went to the stack,
// and the early end, with the registers laid out around it, cost more on
// the crowds that pass all four probes than it saved elsewhere (counted
// and timed), so it makes its bounds where it uses them, constants folded
// into the instructions, and checks every group with survivors of the
// first two.
template <std::size_t W>
constexpr bool held_bounds = W >= 32;

// The plan's numbers as vectors, made once per scan rather than in every
// group that has survivors.
template <std::size_t W>
struct Bounds {
    typename Lanes<W>::bytes probe_low[probe_count];  // -(low ^ 0x80) in every lane
    typename Lanes<W>::bytes check_low[checked_span / W];  // -(check_low ^ 0x80)
    typename Lanes<W>::offsets check_width[checked_span / W];  // check_width ^ 0x80
};

template <std::size_t W>
KORVEL_SCAN_INLINE void make_bounds(Bounds<W>& into, const ScanPlan& plan)
{
    using bytes = typename Lanes<W>::bytes;
    for (std::size_t k = 0; k < probe_count; ++k) {
        into.probe_low[k] = bytes{} - static_cast<std::uint8_t>(plan.probes[k].low ^ 0x80u);
    }
    for (std::size_t v = 0; v < checked_span / W; ++v) {
        bytes low;
        bytes width;
        __builtin_memcpy(&low, plan.check_low.data() + v * W, sizeof low);
        __builtin_memcpy(&width, plan.check_width.data() + v * W, sizeof width);
        into.check_low[v] = bytes{} - (low ^ 0x80);
        into.check_width[v] = __builtin_bit_cast(typename Lanes<W>::offsets, width ^ 0x80);
    }
#if defined(__x86_64__)
    // Hidden from the optimiser, so that it keeps them in registers rather
    // than making them again inside the branch of every group that has
    // survivors. The 16-byte kernel does not use them. With 64-byte vectors,
    // among 32 registers, GCC keeps them there unaided; hidden from it, they
    // went to the stack, and every group with survivors loaded the later
    // probes' bytes from there.
    if constexpr (W == 32) {
        for (auto& v : into.probe_low) {
            __asm__("" : "+x"(v));
        }
        for (std::size_t v = 0; v < checked_span / W; ++v) {
            __asm__("" : "+x"(into.check_low[v]));
            __asm__("" : "+x"(into.check_width[v]));
        }
    }
#endif
}

// Bit i set when the candidate at `at + i` passes probes `first` and
// `first + 1`.
template <std::size_t W>
KORVEL_SCAN_INLINE std::uint64_t survivors(const std::uint8_t* at, const ScanPlan& plan, const Bounds<W>& bounds,
                                           std::size_t first)
{
    using bytes = typename Lanes<W>::bytes;
    using offsets = typename Lanes<W>::offsets;
    const ScanProbe& a = plan.probes[first];
    const ScanProbe& b = plan.probes[first + 1];
    const bytes low_a = bytes{} + static_cast<std::uint8_t>(a.low ^ 0x80u);
    const bytes low_b = bytes{} + static_cast<std::uint8_t>(b.low ^ 0x80u);
    std::uint64_t bits = 0;
#pragma GCC unroll 4
    for (std::size_t v = 0; v < word / W; ++v) {
        offsets worst;
        offsets other;
        if constexpr (held_bounds<W>) {
            distance<W>(worst, at + v * W + a.offset, bounds.probe_low[first]);
            distance<W>(other, at + v * W + b.offset, bounds.probe_low[first + 1]);
        } else {
            distance_below<W>(worst, at + v * W + a.offset, low_a);
            distance_below<W>(other, at + v * W + b.offset, low_b);
        }
        worst = other > worst ? other : worst;
        if constexpr (W == 64) {
            bits |= lanes_below<W>(worst, offsets{} - 125);
        } else {
            bits |= lane_bits<W>(worst < offsets{} - 125) << (v * W);
        }
    }
    return bits;
}

// True when the window at `window` matches: its first checked_bytes / W * W
// bytes with vectors against the plan's bounds, the rest byte by byte.
template <std::size_t W>
KORVEL_SCAN_INLINE bool window_matches(const std::uint8_t* window, const ScanPlan& plan, const Bounds<W>& bounds,
                                       std::span<const std::uint8_t> table)
{
    using bytes = typename Lanes<W>::bytes;
    using offsets = typename Lanes<W>::offsets;
#if defined(__x86_64__)
    if constexpr (W == 64) {
        // One vector, whatever the table's length: YM's 64 bytes in one,
        // AY's 32 in a 32-byte one (a masked load of 64 bytes was 5% slower
        // on AY's densest crowd), and any other length under a mask, which
        // reads nothing past the window; the lanes past the table accept
        // any byte.
        if (plan.checked_bytes == W / 2) {
            using half = Lanes<W / 2>;
            typename half::bytes low;
            typename half::offsets width;
            __builtin_memcpy(&low, &bounds.check_low[0], sizeof low);
            __builtin_memcpy(&width, &bounds.check_width[0], sizeof width);
            typename half::offsets seen;
            distance<W / 2>(seen, window, low);
            return lanes_below<W / 2>(width, seen) == 0 &&
                   high_bytes_match(window, table, plan.checked_bytes, table.size());
        }
        const std::uint64_t within =
            plan.checked_bytes >= W ? ~std::uint64_t{0} : (std::uint64_t{1} << plan.checked_bytes) - 1;
#if defined(__clang__)
        // Clang's form of the builtin takes the vector's own pointer type.
        const auto* from = reinterpret_cast<const typename Lanes<W>::chars*>(window);
#else
        const auto* from = reinterpret_cast<const char*>(window);
#endif
        const auto seen_chars = __builtin_ia32_loaddquqi512_mask(from, typename Lanes<W>::chars{}, within);
        const offsets seen =
            __builtin_bit_cast(offsets, __builtin_bit_cast(bytes, seen_chars) + bounds.check_low[0]);
        return lanes_below<W>(bounds.check_width[0], seen) == 0 &&
               high_bytes_match(window, table, plan.checked_bytes, table.size());
    }
#endif
    offsets outside{};
#pragma GCC unroll 4
    for (std::size_t v = 0; v < checked_span / W; ++v) {
        if ((v + 1) * W <= plan.checked_bytes) {
            offsets seen;
            if constexpr (held_bounds<W>) {
                distance<W>(seen, window + v * W, bounds.check_low[v]);
                outside |= seen > bounds.check_width[v];
            } else {
                bytes low;
                bytes width;
                __builtin_memcpy(&low, plan.check_low.data() + v * W, sizeof low);
                __builtin_memcpy(&width, plan.check_width.data() + v * W, sizeof width);
                distance_below<W>(seen, window + v * W, low ^ 0x80);
                outside |= seen > __builtin_bit_cast(offsets, width ^ 0x80);
            }
        }
    }
    return lane_bits<W>(outside) == 0 && high_bytes_match(window, table, plan.checked_bytes / W * W, table.size());
}

// The lowest candidate at `at + i`, i from `stale` on, that matches, or
// `group`.
template <std::size_t W>
KORVEL_SCAN_INLINE std::size_t group_match(const std::uint8_t* at, std::size_t stale, const ScanPlan& plan,
                                           const Bounds<W>& bounds, std::span<const std::uint8_t> table)
{
    constexpr std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t low = survivors<W>(at, plan, bounds, 0) & (stale < word ? all << stale : 0);
    std::uint64_t high = survivors<W>(at + word, plan, bounds, 0) & (stale < word ? all : all << (stale - word));
    if ((low | high) == 0) [[likely]] {
        return group;
    }
    low &= survivors<W>(at, plan, bounds, 2);
    high &= survivors<W>(at + word, plan, bounds, 2);
    // Crowds built to pass the first two probes mostly end here; the
    // branch goes one way for as long as the data stays alike.
    if constexpr (held_bounds<W>) {
        if ((low | high) == 0) {
            return group;
        }
    }
    // Word by word, two windows a round and at least one round a word, so
    // that a word with up to two survivors, the usual case, takes exactly
    // one. Where a word has fewer, the round checks the word's last window
    // in their place, which cannot change the answer: a window that matches
    // there passed the probes, so it is a survivor itself, or a stale lane
    // that an earlier group found not to match.
    constexpr std::uint64_t spare = std::uint64_t{1} << (word - 1);
    for (std::size_t w = 0; w < 2; ++w) {
        std::uint64_t left = w == 0 ? low : high;
        do {
            const std::uint64_t rest = left & (left - 1);
            const std::size_t lane = w * word + static_cast<std::size_t>(std::countr_zero(left | spare));
            const std::size_t next = w * word + static_cast<std::size_t>(std::countr_zero(rest | spare));
            const bool lane_fits = window_matches<W>(at + lane, plan, bounds, table);
            const bool next_fits = window_matches<W>(at + next, plan, bounds, table);
            if (lane_fits | next_fits) [[unlikely]] {
                return lane_fits ? lane : next;
            }
            left = rest & (rest - 1);
        } while (left != 0);
    }
    return group;
}

// The first match of `table`, as find_first_match_scalar gives it, with
// `plan`, which must be plan_scan(table). Inlined with a plan made at
// compile time (vector16.hpp, avx2.hpp), its probes and bounds become
// constants of the machine code.
template <std::size_t W>
KORVEL_SCAN_INLINE std::size_t scan_with(const std::uint8_t* data, std::size_t candidates,
                                         std::span<const std::uint8_t> table, const ScanPlan& plan)
{
    if (candidates < group || table.size() < 2) {
        return find_first_match_scalar(data, candidates, table);
    }
    // Whole groups, then one that ends at the last candidate and overlaps
    // the one before: its first base - last lanes were examined there.
    Bounds<W> bounds;
    make_bounds<W>(bounds, plan);
    const std::size_t last = candidates - group;
    std::size_t base = 0;
    for (; base < last; base += group) {
        const std::size_t lane = group_match<W>(data + base, 0, plan, bounds, table);
        if (lane < group) {
            return base + lane;
        }
    }
    const std::size_t lane = group_match<W>(data + last, base - last, plan, bounds, table);
    return lane < group ? last + lane : candidates;
}

}  // namespace korvel::KORVEL_SCAN_LANES
