// Per-query timing for the benchmarks that set queries of ours against SQLite's: each query
// timed on its own over several passes, the median and 95th percentile of those times, and
// a check of SQLite's result codes.
#pragma once

#include "BenchTiming.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Galdrimon
{

// Ends the program with SQLite's message when code is an error.
inline void CheckSqlite(int code, sqlite3* db, const char* what)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
    {
        std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Median and 95th percentile of per-query times, in microseconds.
struct TQueryTimes
{
    double median = 0;
    double p95 = 0;
};

inline TQueryTimes SummariseQueryTimes(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    if (seconds.empty())
        return {};
    return {seconds[seconds.size() / 2] * 1e6, seconds[std::min(seconds.size() - 1, seconds.size() * 95 / 100)] * 1e6};
}

// Times every query once per pass after one warming pass; returns the per-query times of
// every pass (pass after pass) and in results the total number of results of one pass.
template <class TFunction>
std::vector<double> TimeEachQuery(size_t count, int passes, size_t& results, TFunction&& query)
{
    for (size_t i = 0; i < count; i++)
        query(i);
    std::vector<double> seconds;
    for (int pass = 0; pass < passes; pass++)
    {
        results = 0;
        for (size_t i = 0; i < count; i++)
        {
            const auto start = std::chrono::steady_clock::now();
            results += query(i);
            seconds.push_back(Seconds(start));
        }
    }
    return seconds;
}

} // namespace Galdrimon
