// Times a path of ours and its bare baseline in alternated pairs and reports the median and
// range of the per-pair ratios as counters and in the label, so every output format (console,
// json, csv, --benchmark_out) carries them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bench {

inline double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times the framework's path and its bare baseline in pairs, in turn first so neither side
// always runs on a cache or a core the other warmed; both take one warm-up run. Each timing
// gives nanoseconds per item.
template <typename TimeFramework, typename TimeBare>
void RunPairs(benchmark::State& state, int pairs, int64_t items, const char* what,
              TimeFramework timeFramework, TimeBare timeBare)
{
    std::vector<double> frameworkNs, bareNs, ratios;
    for (auto _ : state) {
        timeFramework();
        timeBare();
        double total = 0;
        for (int pair = 0; pair < pairs; pair++) {
            double first, second;
            if (pair % 2 == 0) {
                first = timeFramework();
                second = timeBare();
            } else {
                second = timeBare();
                first = timeFramework();
            }
            frameworkNs.push_back(first);
            bareNs.push_back(second);
            ratios.push_back(first / second);
            total += first * items * 1e-9;
        }
        state.SetIterationTime(total);
    }
    // Every comparison names its counters alike: the csv format takes its columns from the
    // first benchmark that reports and refuses a counter it has not seen.
    double ratio = MedianOf(ratios);
    double low = *std::min_element(ratios.begin(), ratios.end());
    double high = *std::max_element(ratios.begin(), ratios.end());
    state.counters["ns"] = MedianOf(frameworkNs);
    state.counters["baseline_ns"] = MedianOf(bareNs);
    state.counters["ratio"] = ratio;
    state.counters["ratio_min"] = low;
    state.counters["ratio_max"] = high;
    char label[200];
    snprintf(label, sizeof(label), "%s: median %.2f (range %.2f-%.2f) over %d pairs of %lld",
             what, ratio, low, high, pairs, static_cast<long long>(items));
    state.SetLabel(label);
}

}  // namespace bench
