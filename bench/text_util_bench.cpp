// Wildcard matching on adversarial patterns, against a plain scan of the same text as
// the reference for this machine's speed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "kit/date_util.h"
#include "kit/text_util.h"

namespace {

std::string many_stars(int runs, const char *tail) {
    std::string pattern;
    for (int i = 0; i < runs; i++) {
        pattern += "*a";
    }
    return pattern + tail;
}

// References: one pass over the text, as any match must at least read it.
void BM_ScanReference(benchmark::State &state) {
    std::string text(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(memchr(text.c_str(), 'b', text.size()));
    }
}
BENCHMARK(BM_ScanReference)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FindNocase(benchmark::State &state) {
    std::string text(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(text_find_nocase(text.c_str(), "b"));
    }
}
BENCHMARK(BM_FindNocase)->Arg(100000)->Unit(benchmark::kMicrosecond);

// 30 "*a" runs then "b" against "aaa...": fails, and a backtracking search would explode.
void BM_WildcardManyStarsFail(benchmark::State &state) {
    std::string text(static_cast<size_t>(state.range(0)), 'a');
    std::string pattern = many_stars(30, "b");
    for (auto _ : state) {
        benchmark::DoNotOptimize(text_wildcard_match(text.c_str(), pattern.c_str(), 0));
    }
}
BENCHMARK(BM_WildcardManyStarsFail)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_WildcardManyStarsMatch(benchmark::State &state) {
    std::string text(static_cast<size_t>(state.range(0)), 'a');
    std::string pattern = many_stars(30, "");
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            text_wildcard_match(text.c_str(), pattern.c_str(), TEXT_WILDCARD_CASE));
    }
}
BENCHMARK(BM_WildcardManyStarsMatch)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Long literal runs that nearly match everywhere: the quadratic-ish worst case.
void BM_WildcardNearMisses(benchmark::State &state) {
    std::string text(static_cast<size_t>(state.range(0)), 'a');
    std::string pattern = "*" + std::string(30, 'a') + "b*" + std::string(30, 'a') + "b";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text_wildcard_match(text.c_str(), pattern.c_str(), 0));
    }
}
BENCHMARK(BM_WildcardNearMisses)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_TextToDatetime(benchmark::State &state) {
    double value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text_to_datetime("25/12/2004 13:45:07", &value));
    }
}
BENCHMARK(BM_TextToDatetime);

void BM_DateFromDayNumber(benchmark::State &state) {
    double value = 700000.5;
    int day, month, year;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            date_from_day_number(value, &day, &month, &year, nullptr, nullptr, nullptr));
        value += 1;
    }
}
BENCHMARK(BM_DateFromDayNumber);

} // namespace

BENCHMARK_MAIN();
