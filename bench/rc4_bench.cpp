// KeystreamFill throughput by fill size, beside libcrypto's RC4() when it is found.
#include "rc4.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#ifdef HAVE_LIBCRYPTO
#define OPENSSL_SUPPRESS_DEPRECATED // RC4() is deprecated, and timed here as the reference only
#include <openssl/rc4.h>
#endif

namespace {

const std::uint8_t key[5] = {1, 2, 3, 4, 5};

void BM_KeystreamFill(benchmark::State& state)
{
    const auto size = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint8_t> out(size);
    KeystreamState stream;
    KeystreamSetup(stream, key, sizeof key, 0);
    for (auto _ : state) {
        KeystreamFill(stream, out.data(), size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeystreamFill)->Arg(1)->Arg(16)->Arg(63)->Arg(64)->Arg(256)->Arg(1024)->Arg(16384);

#ifdef HAVE_LIBCRYPTO
// RC4() encrypts: over zero input its output is the keystream itself.
void BM_LibcryptoRC4(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> zeros(size, 0);
    std::vector<std::uint8_t> out(size);
    RC4_KEY stream;
    RC4_set_key(&stream, sizeof key, key);
    for (auto _ : state) {
        RC4(&stream, size, zeros.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LibcryptoRC4)->Arg(1)->Arg(16)->Arg(63)->Arg(64)->Arg(256)->Arg(1024)->Arg(16384);
#endif

// The discard: one step per dropped byte.
void BM_KeystreamSetupDrop(benchmark::State& state)
{
    const auto drop = static_cast<std::uint32_t>(state.range(0));
    KeystreamState stream;
    for (auto _ : state) {
        KeystreamSetup(stream, key, sizeof key, drop);
        benchmark::DoNotOptimize(stream.S);
    }
}
BENCHMARK(BM_KeystreamSetupDrop)->Arg(0)->Arg(3072)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
