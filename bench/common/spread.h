#pragma once
// Repetitions of a benchmark reported as their median and spread: every
// figure (time and counters) appears as _median, _mean, _stddev, _cv, _min
// and _max over the repetitions, and the single runs are left out. A peer
// measured in the same repetition (GNU tar, plain file calls, host threads)
// sees the same machine load as our code, so the ratios are what to read on
// a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace bench {

// For ->Apply(bench::with_spread).
inline void with_spread(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

} // namespace bench
