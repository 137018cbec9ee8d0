// The vector scan, written once for any vector width. Included by the
// files that build one path each (scan_vector.cpp, scan_avx2.cpp); every
// function here is inlined into that path's entry point, so an entry point
// compiled for AVX2 gets AVX2 code throughout and the others never do. The
// tests build it the same way for tables of their own (scan_with).
//
// Candidates are examined 64 at a time (a group), eight groups at a time (a
// batch). Two probes (one high byte each, chosen per table, see
// scan_plan.hpp) are tested for every candidate with a few vector
// operations; on most data no candidate of a batch passes both and the batch
// is done. Otherwise more probes thin out the survivors where there are more
// than a couple in a group, and the rest are checked window by window, each
// check comparing every high byte of a window at once.
//
// Every decision that depends on the data is taken once per batch, not per
// group: a branch the processor guesses wrong costs about as much as
// scanning a group, and crafted data can make it guess wrong every time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "patcher/scan.hpp"
#include "patcher/scan_paths.hpp"
#include "patcher/scan_plan.hpp"
#include "patcher/tables.hpp"

#define KORVEL_SCAN_INLINE [[gnu::always_inline]] inline

namespace korvel::scan_kernel {
namespace {

// Candidates examined together: one 64-bit survivor mask.
constexpr std::size_t group = 64;

// The filter works on distances d = byte - low, where a byte passes a probe
// when d <= 2 (unsigned). It keeps them offset by 0x80 as signed bytes,
// e = d + 0x80: unsigned order becomes signed order, so the largest distance
// over several probes is one signed maximum per probe, and "d <= 2" is one
// signed comparison, e < -125.
constexpr signed char passes_below = -125;

template <std::size_t W>
struct Lanes {
    typedef std::uint8_t bytes __attribute__((vector_size(W)));
    typedef signed char offsets __attribute__((vector_size(W)));  // also comparison results: 0 or -1
    typedef char chars __attribute__((vector_size(W)));
    static constexpr std::size_t per_group = group / W;
};

template <std::size_t W>
using Distances = typename Lanes<W>::offsets[Lanes<W>::per_group];

// Vectors travel by reference: passing them by value would tie these
// helpers to an ABI that differs with and without AVX.
template <class V>
KORVEL_SCAN_INLINE void load(V& into, const std::uint8_t* from)
{
    __builtin_memcpy(&into, from, sizeof into);  // unaligned
}

// The offset distances of the bytes at `from` to `biased_low` (low ^ 0x80
// in every lane), computed unsigned, where wrapping is defined.
template <std::size_t W>
KORVEL_SCAN_INLINE void distance(typename Lanes<W>::offsets& into, const std::uint8_t* from,
                                 const typename Lanes<W>::bytes& biased_low)
{
    typename Lanes<W>::bytes seen;
    load(seen, from);
    seen -= biased_low;
    into = __builtin_bit_cast(typename Lanes<W>::offsets, seen);
}

template <class V>
KORVEL_SCAN_INLINE void raise_to(V& value, const V& other)
{
    value = other > value ? other : value;
}

template <class V>
KORVEL_SCAN_INLINE void lower_to(V& value, const V& other)
{
    value = other < value ? other : value;
}

// Bit i set when lane i of `flags` is set.
template <std::size_t W>
KORVEL_SCAN_INLINE std::uint64_t lane_bits(const typename Lanes<W>::offsets& flags)
{
#if defined(__x86_64__)
    const auto chars = __builtin_bit_cast(typename Lanes<W>::chars, flags);
    if constexpr (W == 32) {
        return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(chars));
    } else {
        static_assert(W == 16);
        return static_cast<std::uint16_t>(__builtin_ia32_pmovmskb128(chars));
    }
#else
    // Give each lane its own bit within its 8-lane row, then add up each
    // row with one multiplication; the sum of a row does not depend on the
    // order of its bytes in memory.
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

template <std::size_t W>
KORVEL_SCAN_INLINE bool any_lane(const typename Lanes<W>::offsets& flags)
{
#if defined(__x86_64__)
    return lane_bits<W>(flags) != 0;
#else
    std::uint64_t rows[W / 8];
    __builtin_memcpy(rows, &flags, sizeof rows);
    std::uint64_t any = 0;
    for (const std::uint64_t row : rows) {
        any |= row;
    }
    return any != 0;
#endif
}

// The biased low of `probe` in every lane.
template <std::size_t W>
KORVEL_SCAN_INLINE void biased_low(typename Lanes<W>::bytes& into, const ScanProbe& probe)
{
    into = typename Lanes<W>::bytes{} + static_cast<std::uint8_t>(probe.low ^ 0x80u);
}

// Folds `probe` into the group's distances.
template <std::size_t W>
KORVEL_SCAN_INLINE void apply_probe(Distances<W>& worst, const std::uint8_t* at, const ScanProbe& probe)
{
    typename Lanes<W>::bytes low;
    biased_low<W>(low, probe);
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Lanes<W>::per_group; ++v) {
        typename Lanes<W>::offsets seen;
        distance<W>(seen, at + v * W + probe.offset, low);
        raise_to(worst[v], seen);
    }
}

// Bit i set when candidate `at + i` passes every probe folded into `worst`.
template <std::size_t W>
KORVEL_SCAN_INLINE std::uint64_t survivors(const Distances<W>& worst)
{
    using offsets = typename Lanes<W>::offsets;
    const offsets limit = offsets{} + passes_below;
    std::uint64_t bits = 0;
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Lanes<W>::per_group; ++v) {
        bits |= lane_bits<W>(worst[v] < limit) << (v * W);
    }
    return bits;
}

// Nonzero when a byte among the first plan.checked_bytes / W * W of the
// window at `window` is out of the table's tolerance.
template <std::size_t W>
KORVEL_SCAN_INLINE std::uint64_t out_of_range(const std::uint8_t* window, const ScanPlan& plan)
{
    using bytes = typename Lanes<W>::bytes;
    using offsets = typename Lanes<W>::offsets;
    offsets outside{};
#pragma GCC unroll 4
    for (std::size_t v = 0; v < checked_span / W; ++v) {
        if ((v + 1) * W <= plan.checked_bytes) {
            bytes low;
            bytes width;
            load(low, plan.check_low.data() + v * W);
            load(width, plan.check_width.data() + v * W);
            low ^= 0x80;
            width ^= 0x80;
            offsets seen;
            distance<W>(seen, window + v * W, low);
            outside |= seen > __builtin_bit_cast(offsets, width);
        }
    }
    return lane_bits<W>(outside);
}

// Checks the candidates of `candidates` (bit i: the candidate at `at + i`)
// window by window and returns the lowest that matches, or `group`.
//
// Two windows a round: one or two survivors, the usual case after the
// probes, take one round whichever it is. Without a second survivor the
// round checks the group's last window in its place; that cannot mislead,
// since a window that fits is a match, and a match there is a survivor
// already checked or was examined by an earlier group.
template <std::size_t W>
KORVEL_SCAN_INLINE std::size_t check_windows(const std::uint8_t* at, std::uint64_t candidates, const ScanPlan& plan,
                                             std::span<const std::uint8_t> table)
{
    const std::size_t vector_bytes = plan.checked_bytes / W * W;
    constexpr std::uint64_t spare = std::uint64_t{1} << (group - 1);
    while (candidates != 0) {
        const std::uint64_t rest = candidates & (candidates - 1);
        const auto lane = static_cast<unsigned>(std::countr_zero(candidates));
        const auto next = static_cast<unsigned>(std::countr_zero(rest | spare));
        const std::uint64_t outside = out_of_range<W>(at + lane, plan);
        const std::uint64_t next_outside = out_of_range<W>(at + next, plan);
        if ((outside == 0) | (next_outside == 0)) [[unlikely]] {
            if (outside == 0 && high_bytes_match(at + lane, table, vector_bytes, table.size())) {
                return lane;
            }
            if (next_outside == 0 && high_bytes_match(at + next, table, vector_bytes, table.size())) {
                return next;
            }
        }
        candidates = rest & (rest - 1);
    }
    return group;
}

template <std::size_t W>
KORVEL_SCAN_INLINE void first_probes(Distances<W>& worst, const std::uint8_t* at, const ScanPlan& plan,
                                     const typename Lanes<W>::bytes& low_a, const typename Lanes<W>::bytes& low_b)
{
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Lanes<W>::per_group; ++v) {
        typename Lanes<W>::offsets seen_b;
        distance<W>(worst[v], at + v * W + plan.first[0].offset, low_a);
        distance<W>(seen_b, at + v * W + plan.first[1].offset, low_b);
        raise_to(worst[v], seen_b);
    }
}

template <std::size_t W>
KORVEL_SCAN_INLINE void more_probes(Distances<W>& worst, const std::uint8_t* at, const ScanPlan& plan,
                                    std::size_t from, std::size_t to)
{
#pragma GCC unroll 8
    for (std::size_t p = from; p < to; ++p) {
        if (p < plan.second_count) {
            apply_probe<W>(worst, at, plan.second[p]);
        }
    }
}

// One group on its own, for the few that do not fill a batch at the end:
// the lowest match among its candidates at `at + i` for bits i of `fresh`,
// or `group`.
template <std::size_t W>
KORVEL_SCAN_INLINE std::size_t scan_group(const std::uint8_t* at, std::uint64_t fresh, const ScanPlan& plan,
                                          std::span<const std::uint8_t> table,
                                          const typename Lanes<W>::bytes& low_a, const typename Lanes<W>::bytes& low_b)
{
    Distances<W> worst;
    first_probes<W>(worst, at, plan, low_a, low_b);
    std::uint64_t candidates = survivors<W>(worst) & fresh;
    if (candidates == 0) {
        return group;
    }
    if (std::popcount(candidates) > direct_check_limit) {
        more_probes<W>(worst, at, plan, 0, second_probe_count);
        candidates &= survivors<W>(worst);
    }
    return check_windows<W>(at, candidates, plan, table);
}

constexpr std::size_t batch_groups = 8;
constexpr std::size_t batch = batch_groups * group;

// One batch: the lowest match among the `batch` candidates at `at`, or
// `batch`.
template <std::size_t W>
KORVEL_SCAN_INLINE std::size_t scan_batch(const std::uint8_t* at, const ScanPlan& plan,
                                          std::span<const std::uint8_t> table,
                                          const typename Lanes<W>::bytes& low_a, const typename Lanes<W>::bytes& low_b)
{
    Distances<W> worst[batch_groups];
    std::uint64_t left[batch_groups];
    std::uint64_t any = 0;
    bool crowded = false;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < batch_groups; ++g) {
        first_probes<W>(worst[g], at + g * group, plan, low_a, low_b);
        left[g] = survivors<W>(worst[g]);
        any |= left[g];
        crowded |= std::popcount(left[g]) > direct_check_limit;
    }
    if (any == 0) [[likely]] {
        return batch;
    }
    // Where a group has more survivors than are worth checking one by one,
    // every group of the batch meets the thinning probes, and if a group
    // still has that many, the last two. That leaves at most
    // direct_check_limit survivors in a group, or crowded_limit after the
    // last two (for the volume tables; see scan_plan.hpp).
    std::size_t most = direct_check_limit;
    if (crowded) {
        crowded = false;
#pragma GCC unroll 8
        for (std::size_t g = 0; g < batch_groups; ++g) {
            more_probes<W>(worst[g], at + g * group, plan, 0, thinning_probe_count);
            left[g] &= survivors<W>(worst[g]);
            crowded |= std::popcount(left[g]) > direct_check_limit;
        }
        if (crowded) {
            most = crowded_limit;
#pragma GCC unroll 8
            for (std::size_t g = 0; g < batch_groups; ++g) {
                more_probes<W>(worst[g], at + g * group, plan, thinning_probe_count, second_probe_count);
                left[g] &= survivors<W>(worst[g]);
            }
        }
    }

    // The survivors' offsets in the batch, in order: a fixed number of slots
    // per group, written whether used or not, so that no branch depends on
    // how many a group has. More than fit (possible for other tables) and
    // the batch is checked group by group instead.
    std::uint16_t lanes[batch_groups * crowded_limit + crowded_limit];
    std::size_t count = 0;
    bool overflow = false;
    const auto flatten = [&](std::size_t slots) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < batch_groups; ++g) {
            std::uint64_t bits = left[g];
            overflow |= static_cast<std::size_t>(std::popcount(bits)) > slots;
#pragma GCC unroll 4
            for (std::size_t k = 0; k < slots; ++k) {
                lanes[count + k] = static_cast<std::uint16_t>(g * group + static_cast<unsigned>(std::countr_zero(bits)));
                bits &= bits - 1;
            }
            const auto found = static_cast<std::size_t>(std::popcount(left[g]));
            count += found < slots ? found : slots;
        }
    };
    if (most == crowded_limit) {
        flatten(crowded_limit);
    } else {
        flatten(direct_check_limit);
    }
    if (overflow) [[unlikely]] {
        for (std::size_t g = 0; g < batch_groups; ++g) {
            const std::size_t lane = check_windows<W>(at + g * group, left[g], plan, table);
            if (lane < group) {
                return g * group + lane;
            }
        }
        return batch;
    }

    // Two windows a round; an odd last one is checked twice. Written out
    // here as in check_windows: a shared helper costs the YM crowds a tenth.
    const std::size_t vector_bytes = plan.checked_bytes / W * W;
    lanes[count] = count > 0 ? lanes[count - 1] : 0;
    for (std::size_t i = 0; i < count; i += 2) {
        const std::size_t lane = lanes[i];
        const std::size_t next = lanes[i + 1];
        const std::uint64_t outside = out_of_range<W>(at + lane, plan);
        const std::uint64_t next_outside = out_of_range<W>(at + next, plan);
        if ((outside == 0) | (next_outside == 0)) [[unlikely]] {
            if (outside == 0 && high_bytes_match(at + lane, table, vector_bytes, table.size())) {
                return lane;
            }
            if (next_outside == 0 && high_bytes_match(at + next, table, vector_bytes, table.size())) {
                return next;
            }
        }
    }
    return batch;
}

// find_first_match with `plan`, which must be plan_scan(table). Inlined
// with one of the constant plans below, its probes and bounds become
// constants of the machine code.
template <std::size_t W>
KORVEL_SCAN_INLINE std::size_t scan_with(const std::uint8_t* data, std::size_t candidates,
                                         std::span<const std::uint8_t> table, const ScanPlan& plan)
{
    using bytes = typename Lanes<W>::bytes;
    if (candidates < group || plan.first_count == 0) {
        return find_first_match_scalar(data, candidates, table);
    }
    bytes low_a;
    bytes low_b;
    biased_low<W>(low_a, plan.first[0]);
    biased_low<W>(low_b, plan.first[1]);

    // Whole batches, then single groups, then one last group that ends at
    // the last candidate and overlaps the one before: its lanes below `fresh`
    // were examined there.
    const std::size_t last = candidates - group;
    std::size_t base = 0;
    for (; base + batch <= last; base += batch) {
        const std::size_t lane = scan_batch<W>(data + base, plan, table, low_a, low_b);
        if (lane < batch) {
            return base + lane;
        }
    }
    for (; base < last; base += group) {
        const std::size_t lane = scan_group<W>(data + base, ~std::uint64_t{0}, plan, table, low_a, low_b);
        if (lane < group) {
            return base + lane;
        }
    }
    const std::size_t lane = scan_group<W>(data + last, ~std::uint64_t{0} << (base - last), plan, table, low_a, low_b);
    return lane < group ? last + lane : candidates;
}

constexpr ScanPlan ay_plan = plan_scan(ay_table);
constexpr ScanPlan ym_plan = plan_scan(ym_table);

// find_first_match for one of the volume tables, with vectors of W bytes.
template <std::size_t W>
KORVEL_SCAN_INLINE std::size_t volume_table_match(const std::uint8_t* data, std::size_t candidates, VolumeTable table)
{
    if (table == VolumeTable::ay) {
        return scan_with<W>(data, candidates, ay_table, ay_plan);
    }
    return scan_with<W>(data, candidates, ym_table, ym_plan);
}

}  // namespace
}  // namespace korvel::scan_kernel
