#pragma once
// Benchmarks that run one routine with different arguments: each variant is registered under
// its own name, in the order given, with the same argument ranges.

#include <benchmark/benchmark.h>

#include <initializer_list>

template <class Arg>
struct BenchVariant {
    const char* name;
    Arg arg;
};

// Registers body(state, arg) under name for every variant, each with the ranges that ranges
// sets. Returns 0, for a constant at namespace scope that registers at start-up as BENCHMARK
// does.
template <class Arg>
int RegisterVariants(void (*body)(benchmark::State&, Arg),
                     std::initializer_list<BenchVariant<Arg>> variants,
                     void (*ranges)(benchmark::internal::Benchmark*)) {
    for (const BenchVariant<Arg>& v : variants)
        ranges(benchmark::RegisterBenchmark(v.name, body, v.arg));
    return 0;
}
