#include "sha1.h"
#include "sha1_paths.h"

#include <string.h>

namespace {

void enc32be(uint8_t* dst, uint32_t x)
{
    dst[0] = static_cast<uint8_t>(x >> 24);
    dst[1] = static_cast<uint8_t>(x >> 16);
    dst[2] = static_cast<uint8_t>(x >> 8);
    dst[3] = static_cast<uint8_t>(x);
}

} // namespace

void DigestStart(DigestContext& context)
{
    // FIPS 180-4, 5.3.1.
    context.H[0] = 0x67452301;
    context.H[1] = 0xefcdab89;
    context.H[2] = 0x98badcfe;
    context.H[3] = 0x10325476;
    context.H[4] = 0xc3d2e1f0;
    context.bitsLow = 0;
    context.bitsHigh = 0;
}

void DigestAbsorbWith(CompressBlocks compress, DigestContext& context, const void* data, uint32_t length)
{
    if (length == 0) {
        return; // data may then be null, which memcpy must not see
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t j = (context.bitsLow >> 3) & 63;

    const uint32_t bits = length << 3;
    context.bitsLow += bits;
    context.bitsHigh += (context.bitsLow < bits ? 1u : 0u) + (length >> 29);

    // A block begun by an earlier call is filled first. The comparisons are arranged so that
    // none can wrap, whatever the length.
    uint32_t i = 0;
    if (j != 0) {
        if (length < 64 - j) {
            memcpy(context.block + j, bytes, length);
            return;
        }
        i = 64 - j;
        memcpy(context.block + j, bytes, i);
        compress(context.H, context.block, 1);
    }
    // The whole blocks go straight from the caller's buffer, in one call, so that a fast path
    // keeps its state in registers across them and the AVX2 path pairs them all.
    const uint32_t wholeBlocks = (length - i) / 64;
    if (wholeBlocks != 0) {
        compress(context.H, bytes + i, wholeBlocks);
        i += 64 * wholeBlocks;
    }
    memcpy(context.block, bytes + i, length - i);
}

void DigestFinishWith(CompressBlocks compress, DigestContext& context, uint8_t digest[20])
{
    uint8_t lengthBytes[8];
    enc32be(lengthBytes, context.bitsHigh);
    enc32be(lengthBytes + 4, context.bitsLow);

    static constexpr uint8_t one = 0x80;
    static constexpr uint8_t zero = 0x00;
    DigestAbsorbWith(compress, context, &one, 1);
    while ((context.bitsLow & 0x1f8) != 0x1c0) {
        DigestAbsorbWith(compress, context, &zero, 1);
    }
    DigestAbsorbWith(compress, context, lengthBytes, 8);

    for (unsigned k = 0; k < 5; ++k) {
        enc32be(digest + 4 * k, context.H[k]);
    }
}

void DigestAbsorb(DigestContext& context, const void* data, uint32_t length)
{
    const uint64_t blockCount = (((context.bitsLow >> 3) & 63) + static_cast<uint64_t>(length)) / 64;
    DigestAbsorbWith(CompressFor(blockCount), context, data, length);
}

void DigestFinish(DigestContext& context, uint8_t digest[20])
{
    DigestFinishWith(CompressFor(2), context, digest); // the padding fills one block or two
}
