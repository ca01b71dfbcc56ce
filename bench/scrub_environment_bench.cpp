// Cost of one walk per environment entry. Each iteration restores the
// environment it rewrote, so every walk sees the same input: a tenth of the
// entries are levers, the rest ordinary variables. Built twice: with the
// rule and with the allow-list, which removes them all.
#include "dorvane.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void scrub(benchmark::State &state)
{
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<std::string> text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back((i % 10 == 0 ? "LD_VAR_" : "VAR_") + std::to_string(i) + "=/usr/share/value");
    }
    std::vector<char *> master;
    for (std::string &t : text) {
        master.push_back(t.data());
    }
    master.push_back(nullptr);
    std::vector<char *> slots = master;
    char **const saved = environ;
    for (auto _ : state) {
        slots = master;
        for (size_t i = 0; i < size; i += 10) {
            text[i][0] = 'L';
        }
        environ = slots.data();
        benchmark::DoNotOptimize(scrub_environment());
        benchmark::DoNotOptimize(environ);
        clearenv();
    }
    environ = saved;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The walk's own decisions, without putenv, whose scans of the whole
// environment for the fixed entries are the C library's.
void lookup(benchmark::State &state)
{
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<std::string> text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back((i % 10 == 0 ? "LD_VAR_" : "VAR_") + std::to_string(i) + "=/usr/share/value");
    }
    for (auto _ : state) {
        for (const std::string &t : text) {
            if constexpr (keeps_only_named) {
                benchmark::DoNotOptimize(is_kept(t.c_str()));
            } else {
                benchmark::DoNotOptimize(find_rule(t.c_str()));
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(scrub)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(lookup)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
