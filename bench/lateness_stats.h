#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lexaro::bench {

// Percentiles of a set of lateness figures in microseconds.
struct Stats {
    double p50, p99, max;
};

inline Stats Summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))];
    };
    return {at(0.5), at(0.99), us.back()};
}

}  // namespace lexaro::bench
