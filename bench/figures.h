// How the benchmarks sum up their runs: the median, and the median with the
// smallest and largest, as the tables print them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vvbench {

// The middle value (the mean of the two middle ones for an even count); NAN
// for no values.
inline double Median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "median [min–max]", or "—" for no values.
inline std::string Spread(const std::vector<double>& v, int decimals = 2) {
    if (v.empty())
        return "—";
    return Fixed(Median(v), decimals) + " [" +
           Fixed(*std::min_element(v.begin(), v.end()), decimals) + "–" +
           Fixed(*std::max_element(v.begin(), v.end()), decimals) + "]";
}

}  // namespace vvbench
