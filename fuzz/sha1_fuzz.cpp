// The message fed in pieces must leave the state of one call, after every piece, and give
// the same digest as one call, as every path that runs here, and as libcrypto.
//
// Input: a byte h, then h % 8 piece lengths (one byte each, 0 included), then the message. The
// lengths are used in turn until the message is used up; a round of zero lengths ends with the
// rest in one call.
#include "sha1.h"
#include "sha1_paths.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void ExpectSameState(const DigestContext& actual, const DigestContext& expected)
{
    Check(std::memcmp(actual.H, expected.H, sizeof actual.H) == 0);
    Check(actual.bitsLow == expected.bitsLow && actual.bitsHigh == expected.bitsHigh);
    Check(std::memcmp(actual.block, expected.block, (expected.bitsLow >> 3) & 63) == 0);
}

// The state that one call with the message's first offset bytes leaves: H from its whole blocks,
// compressed one at a time on the portable path (kept in prefix as offset grows), the bit count,
// and the rest pending. Linear in the message, however many pieces it comes in.
struct Prefix {
    std::uint32_t H[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    std::uint32_t blocks = 0;
};

void ExpectPrefixState(const DigestContext& actual, const std::uint8_t* message, std::uint32_t offset, Prefix& prefix)
{
    for (; prefix.blocks < offset / 64; ++prefix.blocks) {
        CompressBlocksPortable(prefix.H, message + 64 * prefix.blocks, 1);
    }
    Check(std::memcmp(actual.H, prefix.H, sizeof prefix.H) == 0);
    Check(actual.bitsLow == 8 * offset && actual.bitsHigh == 0);
    Check(std::memcmp(actual.block, message + 64 * prefix.blocks, offset % 64) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t pieceCount = data[0] % 8u;
    if (size < 1 + pieceCount) {
        return 0;
    }
    const std::uint8_t* lengths = data + 1;
    const std::uint8_t* message = data + 1 + pieceCount;
    const auto length = static_cast<std::uint32_t>(size - 1 - pieceCount);

    DigestContext pieces;
    DigestStart(pieces);
    Prefix prefix;
    std::uint32_t offset = 0;
    while (offset < length) {
        std::uint32_t roundStart = offset;
        for (std::size_t k = 0; k < pieceCount && offset < length; ++k) {
            const std::uint32_t left = length - offset;
            const std::uint32_t piece = lengths[k] < left ? lengths[k] : left;
            DigestAbsorb(pieces, message + offset, piece);
            offset += piece;
            ExpectPrefixState(pieces, message, offset, prefix);
        }
        if (offset == roundStart) {
            DigestAbsorb(pieces, message + offset, length - offset);
            offset = length;
        }
    }

    DigestContext whole;
    DigestStart(whole);
    DigestAbsorb(whole, message, length);
    ExpectSameState(pieces, whole);
    std::uint8_t digest[20];
    std::uint8_t expected[20];
    DigestFinish(pieces, digest);
    DigestFinish(whole, expected);
    Check(std::memcmp(digest, expected, 20) == 0);
    // Every other path that runs here, as one call, against the portable path's digest.
    DigestContext portable;
    DigestStart(portable);
    DigestAbsorbWith(CompressBlocksPortable, portable, message, length);
    DigestFinishWith(CompressBlocksPortable, portable, expected);
    Check(std::memcmp(digest, expected, 20) == 0);
    static const CompressPath paths[] = {HardwarePath(), Avx2Path()}; // asked once, not per input
    for (const CompressPath& path : paths) {
        if (path.compress != nullptr) {
            DigestContext other;
            DigestStart(other);
            DigestAbsorbWith(path.compress, other, message, length);
            DigestFinishWith(path.compress, other, expected);
            Check(std::memcmp(digest, expected, 20) == 0);
            Check(std::memcmp(other.H, portable.H, sizeof other.H) == 0);
        }
    }

#ifdef HAVE_LIBCRYPTO
    unsigned referenceLength = 0;
    std::uint8_t reference[EVP_MAX_MD_SIZE];
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr); // fetched once, not per input
    Check(EVP_Digest(message, length, reference, &referenceLength, sha1, nullptr) == 1);
    Check(referenceLength == 20 && std::memcmp(digest, reference, 20) == 0);
#endif
    return 0;
}
