// 64-bit division for korvel.exe, which has no libgcc (its 32-bit objects
// do not run in a 16-bit code segment).
#include <cstdint>

extern "C" {

// 64-bit division as the compiler calls it on a 32-bit target. Values that
// fit in 32 bits use the processor's division; the rest go bit by bit.
std::uint64_t __udivmoddi4(std::uint64_t numerator, std::uint64_t denominator, std::uint64_t* remainder)
{
    std::uint64_t quotient = 0;
    std::uint64_t rest = 0;
    if ((numerator >> 32) == 0 && (denominator >> 32) == 0 && denominator != 0) {
        const auto n = static_cast<std::uint32_t>(numerator);
        const auto d = static_cast<std::uint32_t>(denominator);
        quotient = n / d;
        rest = n % d;
    } else if (denominator != 0) {
        for (int bit = 63; bit >= 0; --bit) {
            rest = (rest << 1) | ((numerator >> bit) & 1u);
            if (rest >= denominator) {
                rest -= denominator;
                quotient |= std::uint64_t{1} << bit;
            }
        }
    }
    if (remainder != nullptr) {
        *remainder = rest;
    }
    return quotient;
}

std::uint64_t __udivdi3(std::uint64_t numerator, std::uint64_t denominator)
{
    return __udivmoddi4(numerator, denominator, nullptr);
}

std::uint64_t __umoddi3(std::uint64_t numerator, std::uint64_t denominator)
{
    std::uint64_t rest = 0;
    __udivmoddi4(numerator, denominator, &rest);
    return rest;
}

namespace {

std::uint64_t magnitude(std::int64_t value)
{
    return value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

std::int64_t __divdi3(std::int64_t numerator, std::int64_t denominator)
{
    const std::uint64_t quotient = __udivmoddi4(magnitude(numerator), magnitude(denominator), nullptr);
    const bool negative = (numerator < 0) != (denominator < 0);
    return static_cast<std::int64_t>(negative ? 0u - quotient : quotient);
}

std::int64_t __moddi3(std::int64_t numerator, std::int64_t denominator)
{
    std::uint64_t rest = 0;
    __udivmoddi4(magnitude(numerator), magnitude(denominator), &rest);
    return static_cast<std::int64_t>(numerator < 0 ? 0u - rest : rest);
}

}  // extern "C"
