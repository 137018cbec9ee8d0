// The fault tests' one sweep: fail call N of one kind for N = 1, 2, 3, ...
// until a run meets no fault, checking every run. The driver, fix_table,
// --check and console tests all sweep this way; a new kind of fault needs
// only its Fault in injector.hpp and a FaultKind in its test's table.
//
//     FaultKind kind{Call::read, Fault::error};
//     const int faulted = sweep_calls(plan_for(kind), [&](const Plan& plan) {
//         return run_driver_under(plan, target, original, {target});
//     }, [&](const DriverRun& run, int n) {
//         if (run.record.injected) { ...what a run that met the fault must show... }
//     });
//     EXPECT_GE(faulted, 1);
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>

#include "tests/faults/injector.hpp"

namespace korvel::testing::faults {

// A kind of call and the way it fails.
struct FaultKind {
    Call call;
    Fault fault;
};

// "read_error", "write_short_to_one", ...: in test names and traces.
inline std::string fault_kind_name(const FaultKind& kind)
{
    return std::string(call_name(kind.call)) + "_" + fault_name(kind.fault);
}

inline void PrintTo(const FaultKind& kind, std::ostream* out)
{
    *out << fault_kind_name(kind);
}

// A plan that fails calls of `kind`; the sweep picks which one.
inline Plan plan_for(const FaultKind& kind)
{
    Plan plan;
    plan.call = kind.call;
    plan.fault = kind.fault;
    return plan;
}

// Every kind of fault of the calls that a fix_table pass makes on an open
// file, in the order the tables of cases list them.
inline constexpr FaultKind file_fault_kinds[] = {
    {Call::length, Fault::error},       {Call::seek, Fault::error},        {Call::read, Fault::error},
    {Call::read, Fault::zero_count},    {Call::read, Fault::short_to_one}, {Call::read, Fault::short_by_one},
    {Call::read, Fault::overlong},      {Call::write, Fault::error},       {Call::write, Fault::zero_count},
    {Call::write, Fault::short_to_one}, {Call::write, Fault::short_by_one}, {Call::write, Fault::overlong},
    {Call::flush, Fault::error},
};

// Fails call N of `plan.call` in the way `plan.fault` says, for N = 1, 2,
// 3, ...: `run(plan)` makes one run under the plan and returns what it saw
// (anything with a `record` member, as DriverRun and Pass have), and
// `check(outcome, n)` checks it; it is called for the last run too, the
// first that met no fault (outcome.record.injected false).
//
// Stops there, at the first fatal failure, or after `most_runs` runs that
// all met the fault (a failure: the fault never runs out). A run that
// never ended by itself (Record::runaway) is a fatal failure. Returns how
// many runs met the fault.
template <class Run, class Check>
int sweep_calls(Plan plan, Run&& run, Check&& check, int most_runs = 100'000)
{
    int faulted = 0;
    for (int n = 1; n <= most_runs; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of kind " + call_name(plan.call) + " meets " +
                     fault_name(plan.fault));
        plan.nth = n;
        const auto outcome = run(static_cast<const Plan&>(plan));
        if (outcome.record.runaway) {
            ADD_FAILURE() << "the run never ended by itself";
            return faulted;
        }
        check(outcome, n);
        if (::testing::Test::HasFatalFailure() || !outcome.record.injected) {
            return faulted;
        }
        ++faulted;
    }
    ADD_FAILURE() << "runs kept meeting the fault";
    return faulted;
}

// One line per sweep, "[ faults ] <kind> <what>: N calls faulted", for
// totals across the suite, and the count as a test property.
inline void report_sweep(const std::string& kind, const std::string& what, int faulted)
{
    ::testing::Test::RecordProperty("calls_faulted", faulted);
    std::cout << "[ faults ] " << kind << " " << what << ": " << faulted << " calls faulted\n";
}

}  // namespace korvel::testing::faults
