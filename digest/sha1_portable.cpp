// The portable path: FIPS 180-4, 6.1.2, in C++ for g++ and clang++ on any target.
#include "sha1_paths.h"

#include <string.h>

// The vectors below pass by value only between the inlined helpers of this file, so the note
// that i386 g++ gives on the ABI of vector arguments without SSE does not apply to them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

uint32_t dec32be(const uint8_t* src)
{
    return static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16
         | static_cast<uint32_t>(src[2]) << 8 | static_cast<uint32_t>(src[3]);
}

// The functions of FIPS 180-4, 4.1.1; Ch and Maj in equivalent forms of fewer operations.
uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
uint32_t Parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) { return (x & (y | z)) | (y & z); }

// The message schedule (FIPS 180-4, 6.1.2, step 1) comes in two forms, each giving the steps
// W[t] + K for t = 0, 1, ..., 79 in turn. Where the target has 128-bit vectors (every x86-64,
// aarch64 and ppc64el), it is computed four words at a time on the vector unit, beside the steps
// on the integer unit. Elsewhere the compilers would split the vectors into scalar code slower
// than the plain schedule, which is used there (doc/maintainers.md counts the instructions a
// block of both on each target).

// The plain schedule: the first 16 words straight from the input, the rest expanded in place
// over the window slot t mod 16.
struct WordSchedule {
    const uint8_t* input;
    uint32_t W[16];
};

[[maybe_unused, gnu::always_inline]] inline uint32_t NextWord(WordSchedule& s, int t)
{
    uint32_t w;
    if (t < 16) {
        w = dec32be(s.input + 4 * t);
    } else {
        w = Rotl<1>(s.W[(t - 3) & 15] ^ s.W[(t - 8) & 15] ^ s.W[(t - 14) & 15] ^ s.W[t & 15]);
    }
    s.W[t & 15] = w;
    return w + K[t / 20];
}

// The vector schedule: W[g] holds words 4g to 4g + 3 in lanes 0 to 3; WK the words with their
// constants added, for the steps to read.
using Words4 = uint32_t __attribute__((vector_size(16)));

struct GroupSchedule {
    const uint8_t* input;
    Words4 W[20];
    uint32_t WK[80];
};

template <int n>
[[gnu::always_inline]] inline Words4 RotlLanes(Words4 x)
{
    return x << n | x >> (32 - n);
}

// Four big-endian words from any address. On a little-endian target the bytes are swapped
// within each 16-bit half, and then the halves.
[[gnu::always_inline]] inline Words4 Load4(const uint8_t* src)
{
    Words4 x;
    memcpy(&x, src, sizeof x);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        using Halves8 = uint16_t __attribute__((vector_size(16)));
        const Halves8 h = __builtin_bit_cast(Halves8, x);
        x = RotlLanes<16>(__builtin_bit_cast(Words4, Halves8(h << 8 | h >> 8)));
    }
    return x;
}

// Computes group g from the input (g < 4) or from the groups before it, and stores it in WK.
[[gnu::always_inline]] inline void MakeGroup(GroupSchedule& s, int g)
{
    Words4* W = s.W;
    constexpr Words4 zero = {};
    if (g < 4) {
        W[g] = Load4(s.input + 16 * g);
    } else if (g < 8) {
        // W[t] = ROTL1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]). Lane 3's W[t-3] is lane 0's own
        // result, so lane 3 is made without it and then mended: ROTL1(x ^ y) = ROTL1(x) ^ ROTL1(y).
        const Words4 x = W[g - 4] ^ __builtin_shufflevector(W[g - 4], W[g - 3], 2, 3, 4, 5) ^ W[g - 2];
        const Words4 r = RotlLanes<1>(x ^ __builtin_shufflevector(W[g - 1], zero, 1, 2, 3, 4));
        W[g] = r ^ RotlLanes<1>(__builtin_shufflevector(r, zero, 4, 4, 4, 0));
    } else {
        // From t = 32 on, the recurrence applied to itself gives
        // W[t] = ROTL2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]), whose four lanes are independent.
        // The words of the last two groups enter last: they are the chain from group to group.
        const Words4 x = W[g - 4] ^ W[g - 7] ^ W[g - 8];
        W[g] = RotlLanes<2>(x ^ __builtin_shufflevector(W[g - 2], W[g - 1], 2, 3, 4, 5));
    }
    const Words4 wk = W[g] + K[g / 5];
    memcpy(s.WK + 4 * g, &wk, sizeof wk);
}

// Each group is made twelve steps before its first use: long enough for its latency, short
// enough to keep it among the steps in the processor's window. The steps read WK back from
// memory, through a volatile view: left to see the stores, the compilers instead move each word
// from its vector lane to an integer register, which costs more instructions than the loads.
[[maybe_unused, gnu::always_inline]] inline uint32_t NextWord(GroupSchedule& s, int t)
{
    // The first four one by one: in a loop that g++ -O2 leaves rolled, W[g] would live in memory.
    if (t == 0) {
        MakeGroup(s, 0);
        MakeGroup(s, 1);
        MakeGroup(s, 2);
        MakeGroup(s, 3);
    } else if (t % 4 == 0 && t / 4 + 3 < 20) {
        MakeGroup(s, t / 4 + 3);
    }
    return static_cast<const volatile uint32_t*>(s.WK)[t];
}

// The schedule of this target, as said above.
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__VSX__)
using TargetSchedule = GroupSchedule;
#else
using TargetSchedule = WordSchedule;
#endif

// One step with the roles of a..e passed rotated, so that no variables are shuffled: the new a
// lands in e, and b is rotated in place. The word a made by the step before is added last, so
// that only a rotation and one addition stand between one step's result and the next.
void Step(uint32_t a, uint32_t& b, uint32_t& e, uint32_t f, uint32_t wk)
{
    e += wk;
    e += f;
    e += Rotl<5>(a);
    b = Rotl<30>(b);
}

// Inlined into the loop over the blocks, as clang does of itself and g++ does not.
template <typename Schedule>
[[gnu::always_inline]] inline void CompressBlock(uint32_t (&H)[5], const uint8_t* input)
{
    Schedule s;
    s.input = input;
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];

    Step(a, b, e, Ch(b, c, d), NextWord(s, 0));
    Step(e, a, d, Ch(a, b, c), NextWord(s, 1));
    Step(d, e, c, Ch(e, a, b), NextWord(s, 2));
    Step(c, d, b, Ch(d, e, a), NextWord(s, 3));
    Step(b, c, a, Ch(c, d, e), NextWord(s, 4));
    Step(a, b, e, Ch(b, c, d), NextWord(s, 5));
    Step(e, a, d, Ch(a, b, c), NextWord(s, 6));
    Step(d, e, c, Ch(e, a, b), NextWord(s, 7));
    Step(c, d, b, Ch(d, e, a), NextWord(s, 8));
    Step(b, c, a, Ch(c, d, e), NextWord(s, 9));
    Step(a, b, e, Ch(b, c, d), NextWord(s, 10));
    Step(e, a, d, Ch(a, b, c), NextWord(s, 11));
    Step(d, e, c, Ch(e, a, b), NextWord(s, 12));
    Step(c, d, b, Ch(d, e, a), NextWord(s, 13));
    Step(b, c, a, Ch(c, d, e), NextWord(s, 14));
    Step(a, b, e, Ch(b, c, d), NextWord(s, 15));
    Step(e, a, d, Ch(a, b, c), NextWord(s, 16));
    Step(d, e, c, Ch(e, a, b), NextWord(s, 17));
    Step(c, d, b, Ch(d, e, a), NextWord(s, 18));
    Step(b, c, a, Ch(c, d, e), NextWord(s, 19));

    Step(a, b, e, Parity(b, c, d), NextWord(s, 20));
    Step(e, a, d, Parity(a, b, c), NextWord(s, 21));
    Step(d, e, c, Parity(e, a, b), NextWord(s, 22));
    Step(c, d, b, Parity(d, e, a), NextWord(s, 23));
    Step(b, c, a, Parity(c, d, e), NextWord(s, 24));
    Step(a, b, e, Parity(b, c, d), NextWord(s, 25));
    Step(e, a, d, Parity(a, b, c), NextWord(s, 26));
    Step(d, e, c, Parity(e, a, b), NextWord(s, 27));
    Step(c, d, b, Parity(d, e, a), NextWord(s, 28));
    Step(b, c, a, Parity(c, d, e), NextWord(s, 29));
    Step(a, b, e, Parity(b, c, d), NextWord(s, 30));
    Step(e, a, d, Parity(a, b, c), NextWord(s, 31));
    Step(d, e, c, Parity(e, a, b), NextWord(s, 32));
    Step(c, d, b, Parity(d, e, a), NextWord(s, 33));
    Step(b, c, a, Parity(c, d, e), NextWord(s, 34));
    Step(a, b, e, Parity(b, c, d), NextWord(s, 35));
    Step(e, a, d, Parity(a, b, c), NextWord(s, 36));
    Step(d, e, c, Parity(e, a, b), NextWord(s, 37));
    Step(c, d, b, Parity(d, e, a), NextWord(s, 38));
    Step(b, c, a, Parity(c, d, e), NextWord(s, 39));

    Step(a, b, e, Maj(b, c, d), NextWord(s, 40));
    Step(e, a, d, Maj(a, b, c), NextWord(s, 41));
    Step(d, e, c, Maj(e, a, b), NextWord(s, 42));
    Step(c, d, b, Maj(d, e, a), NextWord(s, 43));
    Step(b, c, a, Maj(c, d, e), NextWord(s, 44));
    Step(a, b, e, Maj(b, c, d), NextWord(s, 45));
    Step(e, a, d, Maj(a, b, c), NextWord(s, 46));
    Step(d, e, c, Maj(e, a, b), NextWord(s, 47));
    Step(c, d, b, Maj(d, e, a), NextWord(s, 48));
    Step(b, c, a, Maj(c, d, e), NextWord(s, 49));
    Step(a, b, e, Maj(b, c, d), NextWord(s, 50));
    Step(e, a, d, Maj(a, b, c), NextWord(s, 51));
    Step(d, e, c, Maj(e, a, b), NextWord(s, 52));
    Step(c, d, b, Maj(d, e, a), NextWord(s, 53));
    Step(b, c, a, Maj(c, d, e), NextWord(s, 54));
    Step(a, b, e, Maj(b, c, d), NextWord(s, 55));
    Step(e, a, d, Maj(a, b, c), NextWord(s, 56));
    Step(d, e, c, Maj(e, a, b), NextWord(s, 57));
    Step(c, d, b, Maj(d, e, a), NextWord(s, 58));
    Step(b, c, a, Maj(c, d, e), NextWord(s, 59));

    Step(a, b, e, Parity(b, c, d), NextWord(s, 60));
    Step(e, a, d, Parity(a, b, c), NextWord(s, 61));
    Step(d, e, c, Parity(e, a, b), NextWord(s, 62));
    Step(c, d, b, Parity(d, e, a), NextWord(s, 63));
    Step(b, c, a, Parity(c, d, e), NextWord(s, 64));
    Step(a, b, e, Parity(b, c, d), NextWord(s, 65));
    Step(e, a, d, Parity(a, b, c), NextWord(s, 66));
    Step(d, e, c, Parity(e, a, b), NextWord(s, 67));
    Step(c, d, b, Parity(d, e, a), NextWord(s, 68));
    Step(b, c, a, Parity(c, d, e), NextWord(s, 69));
    Step(a, b, e, Parity(b, c, d), NextWord(s, 70));
    Step(e, a, d, Parity(a, b, c), NextWord(s, 71));
    Step(d, e, c, Parity(e, a, b), NextWord(s, 72));
    Step(c, d, b, Parity(d, e, a), NextWord(s, 73));
    Step(b, c, a, Parity(c, d, e), NextWord(s, 74));
    Step(a, b, e, Parity(b, c, d), NextWord(s, 75));
    Step(e, a, d, Parity(a, b, c), NextWord(s, 76));
    Step(d, e, c, Parity(e, a, b), NextWord(s, 77));
    Step(c, d, b, Parity(d, e, a), NextWord(s, 78));
    Step(b, c, a, Parity(c, d, e), NextWord(s, 79));

    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
}

} // namespace

void CompressBlocksPortable(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount)
{
    // A copy of H that the compiler can keep in registers from one block to the next.
    uint32_t h[5] = {H[0], H[1], H[2], H[3], H[4]};
    // The pointer advances: an offset of 64 n in 32 bits would wrap from 2^26 blocks on.
    for (uint32_t n = 0; n < blockCount; ++n, blocks += 64) {
        CompressBlock<TargetSchedule>(h, blocks);
    }
    memcpy(H, h, sizeof h);
}
