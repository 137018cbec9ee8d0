// The memory and string functions that the compiler's code calls, for
// korvel.exe, which has no C library.
#include <cstddef>
#include <cstdint>

extern "C" {

// Code, data and stack share one segment, so DS = ES and the string
// instructions move bytes within it.
void* memcpy(void* destination, const void* source, std::size_t size)
{
    void* const result = destination;
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(size) : : "memory");
    return result;
}

void* memmove(void* destination, const void* source, std::size_t size)
{
    void* const result = destination;
    if (destination <= source || size == 0) {
        asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(size) : : "memory");
    } else {
        auto* last_to = static_cast<std::uint8_t*>(destination) + size - 1;
        const auto* last_from = static_cast<const std::uint8_t*>(source) + size - 1;
        asm volatile("std\n\trep movsb\n\tcld" : "+D"(last_to), "+S"(last_from), "+c"(size) : : "memory");
    }
    return result;
}

void* memset(void* destination, int value, std::size_t size)
{
    void* const result = destination;
    asm volatile("rep stosb" : "+D"(destination), "+c"(size) : "a"(value) : "memory");
    return result;
}

int memcmp(const void* left, const void* right, std::size_t size)
{
    const auto* a = static_cast<const std::uint8_t*>(left);
    const auto* b = static_cast<const std::uint8_t*>(right);
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

std::size_t strlen(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

}  // extern "C"
