// The generators live in tests/data, shared with the benchmarks.
#pragma once

#include "tests/data/generators.hpp"
