// Tests that run on every DOS machine: a suite derives its fixture from
// OnEachDos and instantiates it with KORVEL_ON_EACH_DOS, so one table of
// cases runs on DOSBox and on FreeDOS. A machine this host cannot start is
// skipped with a message that names what is missing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/dos/dos_machine.hpp"

namespace korvel::testing {

class OnEachDos : public ::testing::TestWithParam<DosSystem> {
protected:
    void SetUp() override
    {
        const std::string missing = dos_system_missing(GetParam());
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }

    std::unique_ptr<DosMachine> start_machine() const { return make_dos_machine(GetParam()); }
};

// Names each instance after its machine: DOSBox, FreeDOS.
inline std::string dos_test_name(const ::testing::TestParamInfo<DosSystem>& machine)
{
    return dos_system_name(machine.param);
}

}  // namespace korvel::testing

#define KORVEL_ON_EACH_DOS(suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(, suite,                                                          \
                             ::testing::Values(::korvel::testing::DosSystem::dosbox,           \
                                               ::korvel::testing::DosSystem::freedos),         \
                             ::korvel::testing::dos_test_name)
