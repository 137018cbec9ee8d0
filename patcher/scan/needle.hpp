// What the search in memory knows of one table, made once at compile time:
// its bytes, the vector scan's plan and the backward scan's byte classes.
// The scans of paths.hpp are bound to a needle, so that its plan and
// classes are constants of their machine code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "patcher/scan/backward.hpp"
#include "patcher/scan/plan.hpp"

namespace korvel::scan {

// The narrowest mask that holds the automaton's positions for a table of
// `size` bytes: its high bytes, up to 32.
template <std::size_t size>
using ClassMask = std::conditional_t<size / 2 <= 16, std::uint16_t, std::uint32_t>;

template <std::size_t size>
struct Needle {
    std::span<const std::uint8_t> bytes;
    ScanPlan plan;
    ByteClasses<ClassMask<size>> classes;
};

// The needle of `bytes`, which must outlive it (a table of static storage).
template <std::size_t size>
constexpr Needle<size> make_needle(const std::array<std::uint8_t, size>& bytes)
{
    static_assert(size >= 2, "a needle has a high byte");
    return Needle<size>{bytes, plan_scan(bytes), byte_classes<ClassMask<size>>(bytes)};
}

}  // namespace korvel::scan
