// engine_ratio sha1|sha1-avx2|rc4 [ROUNDS]: the engine's speed as a ratio to libcrypto's, measured
// in one process: ROUNDS alternating rounds of the same work for each (4 MiB: SHA-1 on 16 KiB
// pieces, RC4 in 1024-byte fills), the best round of each kept. Prints "ratio engine-MB/s
// libcrypto-MB/s"; a ratio above 1 means the engine is faster. "sha1" is the path the engine
// chooses; "sha1-avx2" the x86-64 AVX2 path itself, where the CPU can run it. For libcrypto's
// SHA-1 without the SHA extensions, run with OPENSSL_ia32cap=":~0x20000000".
//
// engine_ratio sha1-message BYTES [ROUNDS]: one whole message of BYTES bytes, as Digestline
// digests its argument, against libcrypto's one-shot digest: prints "ratio engine-us libcrypto-us".
#include "rc4.h"
#include "sha1.h"
#include "sha1_paths.h"

#define OPENSSL_SUPPRESS_DEPRECATED // RC4() is deprecated, and timed here as the reference only
#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t roundBytes = 4 << 20;

template <typename Work>
double Seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best times of the two, alternating, so that a slow spell of the machine hits both alike.
template <typename Engine, typename Reference>
void Race(int rounds, Engine engine, Reference reference)
{
    double bestEngine = 1e9;
    double bestReference = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const double e = Seconds(engine);
        const double l = Seconds(reference);
        bestEngine = e < bestEngine ? e : bestEngine;
        bestReference = l < bestReference ? l : bestReference;
    }
    std::printf("%.3f %.0f %.0f\n", bestReference / bestEngine, roundBytes / bestEngine / 1e6,
                roundBytes / bestReference / 1e6);
}

volatile std::uint8_t sink;

void Sha1(int rounds, CompressBlocks compress)
{
    constexpr std::uint32_t piece = 16 * 1024;
    const std::vector<std::uint8_t> data(piece, 0x5a);
    DigestContext context;
    DigestStart(context);
    EVP_MD_CTX* reference = EVP_MD_CTX_new();
    EVP_DigestInit_ex(reference, EVP_sha1(), nullptr);
    Race(
        rounds,
        [&] {
            for (std::size_t n = 0; n < roundBytes / piece; ++n) {
                DigestAbsorbWith(compress, context, data.data(), piece);
            }
            sink = static_cast<std::uint8_t>(context.H[0]);
        },
        [&] {
            for (std::size_t n = 0; n < roundBytes / piece; ++n) {
                EVP_DigestUpdate(reference, data.data(), piece);
            }
        });
    EVP_MD_CTX_free(reference);
}

void Sha1Message(int rounds, std::uint32_t bytes)
{
    const std::vector<std::uint8_t> data(bytes, 'x');
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    double bestEngine = 1e9;
    double bestReference = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const double e = Seconds([&] {
            DigestContext context;
            DigestStart(context);
            DigestAbsorb(context, data.data(), bytes);
            DigestFinish(context, digest);
        });
        const double l = Seconds([&] { EVP_Digest(data.data(), bytes, digest, nullptr, EVP_sha1(), nullptr); });
        bestEngine = e < bestEngine ? e : bestEngine;
        bestReference = l < bestReference ? l : bestReference;
    }
    sink = digest[0];
    std::printf("%.3f %.1f %.1f\n", bestReference / bestEngine, bestEngine * 1e6, bestReference * 1e6);
}

void Rc4(int rounds)
{
    constexpr std::uint32_t fill = 1024;
    const std::uint8_t key[5] = {1, 2, 3, 4, 5};
    std::uint8_t out[fill];
    const std::uint8_t zeros[fill] = {};
    KeystreamState state;
    KeystreamSetup(state, key, sizeof key, 0);
    RC4_KEY reference;
    RC4_set_key(&reference, sizeof key, key);
    Race(
        rounds,
        [&] {
            for (std::size_t n = 0; n < roundBytes / fill; ++n) {
                KeystreamFill(state, out, fill);
            }
            sink = out[0];
        },
        [&] {
            for (std::size_t n = 0; n < roundBytes / fill; ++n) {
                RC4(&reference, fill, zeros, out);
            }
            sink = out[0];
        });
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 61;
    if (argc >= 2 && std::strcmp(argv[1], "sha1") == 0) {
        Sha1(rounds, ChooseCompress(ReadCpuFeatures()));
    } else if (argc >= 2 && std::strcmp(argv[1], "sha1-avx2") == 0) {
        const CompressPath avx2 = Avx2Path();
        if (avx2.compress == nullptr) {
            std::fprintf(stderr, "engine_ratio: %s: %s\n", avx2.name, avx2.whyNot);
            return 3;
        }
        Sha1(rounds, avx2.compress);
    } else if (argc >= 3 && std::strcmp(argv[1], "sha1-message") == 0) {
        Sha1Message(argc > 3 ? std::atoi(argv[3]) : 61, static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    } else if (argc >= 2 && std::strcmp(argv[1], "rc4") == 0) {
        Rc4(rounds);
    } else {
        std::fprintf(stderr, "usage: engine_ratio sha1|sha1-avx2|rc4 [ROUNDS] | sha1-message BYTES [ROUNDS]\n");
        return 2;
    }
    return 0;
}
