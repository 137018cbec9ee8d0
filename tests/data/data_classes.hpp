// The classes of data that the benchmarks measure and the scan tests run
// every path on: the one home of the file builders for crowds of near
// misses. The adversarial ones are built to pass the scan's probes and
// more, and fail late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel::testing {

using Bytes = std::vector<std::uint8_t>;

struct DataClass {
    const char* name;
    const char* what;
    Bytes (*make)(std::size_t size, std::uint64_t seed);
};

// Every class but "real", which comes from files (real_executables).
const std::vector<DataClass>& data_classes();

// The class called `name`, or nullptr.
const DataClass* find_class(const std::string& name);

// Executables and libraries of this machine, concatenated and cut to `size`
// (repeated if the machine has fewer bytes).
Bytes real_executables(std::size_t size);

// The lowest offset where either volume table matches, or data.size().
std::size_t first_volume_table(const Bytes& data);

// Changes the data, a little at a time, until neither volume table matches.
void remove_volume_tables(Bytes& data);

}  // namespace korvel::testing
