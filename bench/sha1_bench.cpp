// DigestAbsorb throughput on 16 KiB blocks, beside libcrypto's SHA-1 when it is found.
// For the comparison without SHA extensions: OPENSSL_ia32cap=":~0x20000000".
#include "sha1.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#ifdef HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

namespace {

// 16384 / 64 = 256 whole blocks, so no call leaves pending bytes. On x86 it is also the smallest
// call for which DigestAbsorb asks the CPU: a smaller size could time another path.
constexpr std::size_t blockSize = 16 * 1024;

void BM_DigestAbsorb(benchmark::State& state)
{
    const std::vector<std::uint8_t> data(blockSize, 0x5a);
    DigestContext context;
    // Started once, outside the timed loop: the iterations extend one message that is never
    // finished, so padding is not measured.
    DigestStart(context);
    for (auto _ : state) {
        DigestAbsorb(context, data.data(), blockSize);
        benchmark::DoNotOptimize(context.H);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blockSize));
}
BENCHMARK(BM_DigestAbsorb);

#ifdef HAVE_LIBCRYPTO
void BM_LibcryptoSha1(benchmark::State& state)
{
    const std::vector<std::uint8_t> data(blockSize, 0x5a);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    for (auto _ : state) {
        EVP_DigestUpdate(context, data.data(), blockSize);
        // EVP_MD_CTX is opaque, so its hash words cannot be named as H is above; all memory is
        // treated as touched instead.
        benchmark::ClobberMemory();
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blockSize));
}
BENCHMARK(BM_LibcryptoSha1);
#endif

} // namespace

BENCHMARK_MAIN();
