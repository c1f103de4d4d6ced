// Extended precision's cost, in process: each operation of the x87 unit (long double) beside the
// same operation of the software type (common/arithmetic/soft_extended.h), per call, on operands
// drawn once from a fixed seed (normal numbers from 2^-64 to 2^64, so nothing traps); and kovra's
// whole search for the example shape with the build's own Extended (the x87's, or the software
// type's in a build configured with -DSOFTWARE_EXTENDED=ON). bench/extended_cost.sh runs it in both
// builds.
//   build-bench/bench/extended_bench [--benchmark_repetitions=5 ...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/soft_extended.h"
#include "kovra/volume_search.h"

namespace {

using runtime::SoftExtended;

constexpr std::size_t OperandCount = 1024;

// splitmix64, as the grid generator uses.
std::uint64_t NextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The same values for both types: the bytes of the x87 format, which the software type shares.
template <typename T>
const std::vector<T>& Operands() {
  static const std::vector<T> operands = [] {
    std::vector<T> values(OperandCount);
    std::uint64_t state = 2026;
    for (T& value : values) {
      const std::uint64_t significand = NextRandom(state) | std::uint64_t{1} << 63;
      const auto exponent = static_cast<std::uint16_t>(16383 - 64 + NextRandom(state) % 128);
      unsigned char bytes[sizeof(T)] = {};
      std::memcpy(bytes, &significand, 8);
      std::memcpy(bytes + 8, &exponent, 2);
      std::memcpy(static_cast<void*>(&value), bytes, sizeof bytes);
    }
    return values;
  }();
  return operands;
}

template <typename T, typename Operation>
void Binary(benchmark::State& state, Operation operation) {
  const std::vector<T>& operands = Operands<T>();
  std::size_t at = 0;
  for (auto _ : state) {
    T result = operation(operands[at], operands[at + 1]);
    benchmark::DoNotOptimize(result);
    at = (at + 2) % OperandCount;
  }
}

template <typename T, typename Operation>
void Unary(benchmark::State& state, Operation operation) {
  const std::vector<T>& operands = Operands<T>();
  std::size_t at = 0;
  for (auto _ : state) {
    auto result = operation(operands[at]);
    benchmark::DoNotOptimize(result);
    at = (at + 1) % OperandCount;
  }
}

void X87Add(benchmark::State& s) {
  Binary<long double>(s, [](auto a, auto b) { return a + b; });
}
void SoftAdd(benchmark::State& s) {
  Binary<SoftExtended>(s, [](auto a, auto b) { return a + b; });
}
void X87Multiply(benchmark::State& s) {
  Binary<long double>(s, [](auto a, auto b) { return a * b; });
}
void SoftMultiply(benchmark::State& s) {
  Binary<SoftExtended>(s, [](auto a, auto b) { return a * b; });
}
void X87Divide(benchmark::State& s) {
  Binary<long double>(s, [](auto a, auto b) { return a / b; });
}
void SoftDivide(benchmark::State& s) {
  Binary<SoftExtended>(s, [](auto a, auto b) { return a / b; });
}
// The x87 build's square root and store, written out so that the software type's build has them
// too.
void X87SquareRoot(benchmark::State& s) {
  Unary<long double>(s, [](long double a) {
    asm("fsqrt" : "+t"(a));
    return a;
  });
}
void SoftSquareRoot(benchmark::State& s) {
  Unary<SoftExtended>(s, [](SoftExtended a) { return SquareRoot(a); });
}
void X87ToDouble(benchmark::State& s) {
  Unary<long double>(s, [](long double a) { return static_cast<double>(a); });
}
void SoftToDouble(benchmark::State& s) {
  Unary<SoftExtended>(s, [](SoftExtended a) { return a.ToDouble(); });
}
void X87Compare(benchmark::State& s) {
  Binary<long double>(s, [](auto a, auto b) { return a < b ? a : b; });
}
void SoftCompare(benchmark::State& s) {
  Binary<SoftExtended>(s, [](auto a, auto b) { return a < b ? a : b; });
}

BENCHMARK(X87Add);
BENCHMARK(SoftAdd);
BENCHMARK(X87Multiply);
BENCHMARK(SoftMultiply);
BENCHMARK(X87Divide);
BENCHMARK(SoftDivide);
BENCHMARK(X87SquareRoot);
BENCHMARK(SoftSquareRoot);
BENCHMARK(X87ToDouble);
BENCHMARK(SoftToDouble);
BENCHMARK(X87Compare);
BENCHMARK(SoftCompare);

// kovra's search for L = 10, D = 5 (examples/kovra.in) as the program runs it, with this build's
// Extended.
void SearchOfTheExample(benchmark::State& state) {
  for (auto _ : state) {
    const kovra::Shape shape{10, 2.5};
    double lo = shape.d;
    double hi = runtime::RoundToDouble(static_cast<runtime::Extended>(shape.L) + shape.d);
    kovra::Samples samples;
    while (!kovra::RefinePass(shape, lo, hi, samples)) {
    }
    double answer = kovra::Volume(shape, lo);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(SearchOfTheExample)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
