// Timing with the steady clock for the benchmarks that time themselves.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <vector>

namespace Galdrimon
{

// The seconds since start.
inline double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The shortest time in seconds that one of the runs of function took.
template <class TFunction>
double BestSeconds(int runs, TFunction&& function)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        function();
        best = std::min(best, Seconds(start));
    }
    return best;
}

// The median of the values (the upper one of an even count); the values must not be empty.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The microseconds since start.
inline double Microseconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// A series of figures (times, counts, ratios) with its quantiles and mean.
struct TFigures
{
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    double Quantile(double q)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
    }
    double Mean() const
    {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.empty() ? 0 : sum / double(values.size());
    }
    // One line: the name, the median, the 90th percentile, the mean and the count.
    void Print(const char* name)
    {
        std::printf("%-44s p50 %9.1f  p90 %9.1f  mean %9.1f  (%zu)\n", name, Quantile(0.5), Quantile(0.9), Mean(),
                    values.size());
    }
};

} // namespace Galdrimon
