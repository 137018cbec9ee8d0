// libFuzzer entry point: every input is one case; any disagreement with
// the reference matcher ends the run as a finding.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/fuzz/fuzz_case.hpp"

namespace {

// One scratch file per fuzzing process, reused for every input.
const std::filesystem::path& scratch_file()
{
    static const auto folder = std::make_unique<korvel::testing::TempDir>();
    static const std::filesystem::path file = *folder / "target.bin";
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fuzzing = korvel::testing::fuzzing;
    const fuzzing::Case c = fuzzing::decode_case(std::span<const std::uint8_t>(data, size));
    const fuzzing::Outcome outcome = fuzzing::run_case(c, scratch_file());
    if (!outcome.failure.empty()) {
        std::fprintf(stderr, "disagreement with the reference: %s\n", outcome.failure.c_str());
        std::abort();
    }
    return 0;
}
