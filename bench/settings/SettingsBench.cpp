// What a setting costs: constructing a value object and reading a value nothing changed
// (served from the cache), against the uncached SQL read it saves, and a Set that writes.
// Runs in a temporary prefix of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Prefix.h"
#include "platform/registry/Registry.h"

namespace {

using namespace cl::core;

void BM_ConstructAndGetUnchangedDword(benchmark::State& state) {
    RegDwordValue(settings::kEnableJS).Set(1);
    for (auto _ : state) {
        RegDwordValue v(settings::kEnableJS);
        benchmark::DoNotOptimize(v.Get());
    }
}
BENCHMARK(BM_ConstructAndGetUnchangedDword);

void BM_ConstructAndGetUnchangedString(benchmark::State& state) {
    RegStringValue(settings::kProxyName).Set("203.0.113.7:8080");
    for (auto _ : state) {
        RegStringValue v(settings::kProxyName);
        benchmark::DoNotOptimize(v.Get());
    }
}
BENCHMARK(BM_ConstructAndGetUnchangedString);

void BM_UncachedSqlRead(benchmark::State& state) {
    RegDwordValue(settings::kEnableJS).Set(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(cl::platform::Registry::queryValueUncached(
            cl::platform::Hive::LocalMachine, "Software\\Cloakline", "EnableJS"));
}
BENCHMARK(BM_UncachedSqlRead);

void BM_SetChangedDword(benchmark::State& state) {
    std::uint32_t n = 0;
    for (auto _ : state)
        RegDwordValue(settings::kAutoTimer).Set(++n);
}
BENCHMARK(BM_SetChangedDword);

void BM_ReadAfterAnotherWrite(benchmark::State& state) {
    // The first read after any write pays one SQL query, then the cache serves again.
    std::uint32_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RegDwordValue(settings::kAutoTimer).Set(++n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RegDwordValue(settings::kEnableJS).Get());
    }
}
BENCHMARK(BM_ReadAfterAnotherWrite);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/cloakline-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    setenv("CLOAKLINE_PREFIX", tmpl, 1);
    cl::platform::Prefix::reset();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cl::platform::Registry::closeForTests();
    std::filesystem::remove_all(tmpl);
    return 0;
}
