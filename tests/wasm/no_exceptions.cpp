// A throw in the wasm test programs ends the run, with what was thrown.
//
// The test support throws where a test cannot go on (a file it could not
// write, a folder it could not make); natively GoogleTest catches that and
// fails the one test. Debian's wasm32 libc++abi is built without exceptions
// and has no __cxa_throw, and clang 14 without -fwasm-exceptions turns
// every try into plain calls, so nothing could catch here anyway: these two
// take the throw's place, print the exception and abort, which fails the
// whole program and so its CTest test.
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace {

// what() of the standard exceptions the test code and the library headers
// it uses can throw, found by their exact type; nullptr for any other.
template <typename... Exceptions>
const char* what_of(void* thrown, const std::type_info& type)
{
    const char* what = nullptr;
    ((what = what == nullptr && type == typeid(Exceptions) ? static_cast<Exceptions*>(thrown)->what() : what), ...);
    return what;
}

}  // namespace

extern "C" {

void* __cxa_allocate_exception(std::size_t size) noexcept
{
    void* const place = std::malloc(size);
    if (place == nullptr) {
        std::fputs("out of memory for an exception\n", stderr);
        std::abort();
    }
    return place;
}

void __cxa_throw(void* thrown, std::type_info* type, void (*)(void*))
{
    const char* what =
        what_of<std::runtime_error, std::logic_error, std::out_of_range, std::invalid_argument, std::length_error,
                std::range_error, std::overflow_error, std::system_error, std::filesystem::filesystem_error,
                std::bad_alloc, std::bad_optional_access, std::bad_variant_access, std::bad_function_call>(thrown,
                                                                                                            *type);
    int status = 0;
    char* const name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::fprintf(stderr, "\nuncaught exception %s%s%s (a wasm test program cannot catch one)\n",
                 status == 0 ? name : type->name(), what != nullptr ? ": " : "", what != nullptr ? what : "");
    std::fflush(stderr);
    std::abort();
}

}  // extern "C"
