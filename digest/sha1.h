// SHA-1 (FIPS 180-4) over a plain, caller-owned context.
#pragma once

#include <stdint.h>

struct DigestContext {
    uint32_t H[5];       // intermediate hash value H0..H4; the digest words after DigestFinish
    uint32_t bitsLow;    // message length in bits, modulo 2^64: low half
    uint32_t bitsHigh;   // high half
    uint8_t block[64];   // bytes 0..j-1 pending, j = (bitsLow >> 3) & 63
};

// Sets H to the initial hash value (FIPS 180-4, 5.3.1) and both counters to 0; block is not touched.
void DigestStart(DigestContext& context);

// Appends length bytes at data (any alignment, not kept) to the message. Any 32-bit length is
// accepted; the message as a whole must stay below 2^64 bits, beyond which the counters wrap.
void DigestAbsorb(DigestContext& context, const void* data, uint32_t length);

// Appends the padding and length (FIPS 180-4, 5.1.1) and writes all 20 digest bytes, H0 first,
// each word most significant byte first. The context is then spent: nothing is cleared, and a
// new message begins with DigestStart.
void DigestFinish(DigestContext& context, uint8_t digest[20]);
