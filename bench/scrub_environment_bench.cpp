// Cost of one walk per environment entry. Each iteration restores the
// environment it rewrote, so every walk sees the same input: a tenth of the
// entries are levers, the rest ordinary variables (environment_of). Built twice: with the
// rule and with the allow-list, which removes them all.
#include "dorvane.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A tenth levers, the table's rows in turn; the rest ordinary names whose
// first bytes run through the letters, so that the walk looks into every
// bucket of the index as a real environment makes it.
std::vector<std::string> environment_of(size_t size)
{
    std::vector<std::string> text;
    for (size_t i = 0; i < size; ++i) {
        const std::string number = std::to_string(i);
        if (i % 10 == 0) {
            const std::string pattern = rules[(i / 10) % rule_count].pattern;
            text.push_back(pattern.back() == '=' ? pattern + "/usr/share/value" : pattern + number + "=/usr/share/value");
        } else {
            text.push_back(static_cast<char>('A' + i % 26) + std::string("VAR_") + number + "=/usr/share/value");
        }
    }
    return text;
}

void scrub(benchmark::State &state)
{
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<std::string> text = environment_of(size);
    std::string first_bytes;
    for (const std::string &t : text) {
        first_bytes += t[0];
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
            text[i][0] = first_bytes[i];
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
    const std::vector<std::string> text = environment_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (const std::string &t : text) {
            if constexpr (keeps_only_named) {
                benchmark::DoNotOptimize(is_kept(t.c_str()));
            } else {
                benchmark::DoNotOptimize(find_rule(t.c_str()));
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(scrub)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(lookup)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
