// The x86-64 path for CPUs with AVX2 and BMI1/BMI2 but without the SHA extensions: blocks go in
// pairs, the message schedule of a pair is made eight words at a time in 256-bit registers (one
// block in each 128-bit half) while the steps of the pair before it run on the integer unit, and
// W + K passes from one to the other through a small buffer. The steps use BMI's ANDN and BMI2's
// RORX, which leave their sources intact. Built with target attributes, so the rest of the program
// needs no -march; it runs only where sha1_dispatch.cpp has found AVX2, BMI1 and BMI2 and the
// operating system saves the YMM registers.
//
// No step can take fewer than 2 cycles: the new word waits on a rotation and an addition of the
// one before, and the 7 to 9 integer operations of a step fill four integer units in about 2
// cycles too.
#include "sha1_paths.h"

#if defined(SHA1_AVX2_PATH)

#include <immintrin.h>

#include <string.h>

#define SHA1_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define SHA1_AVX2_INLINE __attribute__((target("avx2,bmi,bmi2"), always_inline)) inline
#define SHA1_AVX2_INLINE_LAMBDA __attribute__((target("avx2,bmi,bmi2"), always_inline))

namespace {

using Words8 = uint32_t __attribute__((vector_size(32)));

// W + K of one pair of blocks: group g holds steps 4g to 4g + 3 of the first block, then the same
// steps of the second, as one 256-bit store leaves them: step t of block b at 8 (t / 4) + 4 b + t % 4.
// One flat array, so that each block's view of it stays within it.
struct PairWK {
    alignas(32) uint32_t words[20 * 2 * 4];
};

// The schedule in the making: W[g % 8] holds words 4g to 4g + 3 of both blocks; no group reaches
// back further than eight.
struct PairSchedule {
    const uint8_t* first;
    const uint8_t* second;
    Words8 W[8];
};

template <int n>
SHA1_AVX2_INLINE Words8 RotlLanes(Words8 x)
{
    return x << n | x >> (32 - n);
}

// Four big-endian words of each block, each word's bytes reversed in place.
SHA1_AVX2_INLINE Words8 Load8(const uint8_t* first, const uint8_t* second)
{
    const __m256i pair = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
    const __m256i reverse = _mm256_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203, 0x0c0d0e0f08090a0b, 0x0405060700010203);
    return reinterpret_cast<Words8>(_mm256_shuffle_epi8(pair, reverse));
}

// Group g of both blocks, from the input (g < 4) or from the groups before it, as the portable
// path makes it four words at a time; every shuffle stays within its block's half.
SHA1_AVX2_INLINE void MakeGroup(PairSchedule& s, PairWK& wk, int g)
{
    Words8* W = s.W;
    constexpr Words8 zero = {};
    if (g < 4) {
        W[g % 8] = Load8(s.first + 16 * g, s.second + 16 * g);
    } else if (g < 8) {
        // W[t] = ROTL1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]); word 3's W[t-3] is word 0's own
        // result, so word 3 is made without it and then mended.
        const Words8 x = W[(g - 4) % 8] ^ __builtin_shufflevector(W[(g - 4) % 8], W[(g - 3) % 8], 2, 3, 8, 9, 6, 7, 12, 13) ^ W[(g - 2) % 8];
        const Words8 r = RotlLanes<1>(x ^ __builtin_shufflevector(W[(g - 1) % 8], zero, 1, 2, 3, 8, 5, 6, 7, 8));
        W[g % 8] = r ^ RotlLanes<1>(__builtin_shufflevector(r, zero, 8, 8, 8, 0, 8, 8, 8, 4));
    } else {
        // From t = 32 on: W[t] = ROTL2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]).
        const Words8 x = W[(g - 4) % 8] ^ W[(g - 7) % 8] ^ W[g % 8];
        W[g % 8] = RotlLanes<2>(x ^ __builtin_shufflevector(W[(g - 2) % 8], W[(g - 1) % 8], 2, 3, 8, 9, 6, 7, 12, 13));
    }
    const Words8 sum = W[g % 8] + K[g / 5];
    memcpy(wk.words + 8 * g, &sum, sizeof sum);
}

// The functions of FIPS 180-4, 4.1.1, as two terms with no bit in common, so that each is added
// on its own: Ch(x, y, z) = (x & y) + (~x & z), one ANDN; Maj(x, y, z) = (x & (y ^ z)) + (y & z),
// in which x, the word made two steps before, meets one operation only on its way into the sum.
struct Ch {
    SHA1_AVX2_INLINE static uint32_t First(uint32_t x, uint32_t y, uint32_t) { return x & y; }
    SHA1_AVX2_INLINE static uint32_t Second(uint32_t x, uint32_t, uint32_t z) { return ~x & z; }
};
struct Parity {
    SHA1_AVX2_INLINE static uint32_t First(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
    SHA1_AVX2_INLINE static uint32_t Second(uint32_t, uint32_t, uint32_t) { return 0; }
};
struct Maj {
    SHA1_AVX2_INLINE static uint32_t First(uint32_t x, uint32_t y, uint32_t z) { return x & (y ^ z); }
    SHA1_AVX2_INLINE static uint32_t Second(uint32_t, uint32_t y, uint32_t z) { return y & z; }
};

// One step with the roles of a..e passed rotated, as in the portable path: the new a lands in e,
// and b is rotated in place. The terms that do not wait for the step before are added first, a's
// rotation last.
template <typename F>
SHA1_AVX2_INLINE void Step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e,
                           uint32_t wk)
{
    e += wk;
    e += F::Second(b, c, d);
    e += F::First(b, c, d);
    e += Rotl<5>(a);
    b = Rotl<30>(b);
}

// Five steps, after which the roles have gone round once.
template <typename F>
SHA1_AVX2_INLINE void FiveSteps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                                const uint32_t* wk, int t)
{
    const auto at = [wk](int step) SHA1_AVX2_INLINE_LAMBDA { return wk[8 * (step / 4) + step % 4]; };
    Step<F>(a, b, c, d, e, at(t));
    Step<F>(e, a, b, c, d, at(t + 1));
    Step<F>(d, e, a, b, c, at(t + 2));
    Step<F>(c, d, e, a, b, at(t + 3));
    Step<F>(b, c, d, e, a, at(t + 4));
}

// The 80 steps of one block, from its W + K, with groups firstGroup to firstGroup + groupCount - 1
// of the next pair's schedule made among them, spread evenly over the sixteen runs of five steps.
template <int firstGroup, int groupCount>
SHA1_AVX2_INLINE void Steps(uint32_t (&H)[5], const uint32_t* wk, PairSchedule& schedule, PairWK& next)
{
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
    const auto make = [&](int t) SHA1_AVX2_INLINE_LAMBDA {
        const int call = t / 5;
        for (int g = firstGroup + groupCount * call / 16; g < firstGroup + groupCount * (call + 1) / 16; ++g) {
            MakeGroup(schedule, next, g);
        }
    };
    // Twenty steps of one function from step first on.
    const auto twenty = [&](auto function, int first) SHA1_AVX2_INLINE_LAMBDA {
#pragma GCC unroll 4
        for (int t = first; t < first + 20; t += 5) {
            make(t);
            FiveSteps<decltype(function)>(a, b, c, d, e, wk, t);
        }
    };
    twenty(Ch{}, 0);
    twenty(Parity{}, 20);
    twenty(Maj{}, 40);
    twenty(Parity{}, 60);
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
}

} // namespace

SHA1_AVX2_TARGET void CompressBlocksAvx2(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount)
{
    if (blockCount == 0) {
        return;
    }
    uint32_t h[5] = {H[0], H[1], H[2], H[3], H[4]};
    PairWK buffers[2];
    // pairAt(first, left) is the pair that starts at first when left blocks remain: a lone last
    // block is paired with itself, and its second copy's steps are not run. The pointer advances and the count goes down: an offset
    // of 64 n in 32 bits would wrap from 2^26 blocks on, and n + 2 itself at 2^32 - 2.
    const auto pairAt = [](const uint8_t* first, uint32_t left) SHA1_AVX2_INLINE_LAMBDA {
        return PairSchedule{first, left > 1 ? first + 64 : first, {}};
    };
    PairSchedule start = pairAt(blocks, blockCount);
    for (int g = 0; g < 20; ++g) {
        MakeGroup(start, buffers[0], g);
    }
    for (uint32_t left = blockCount, current = 0;; left -= 2, current ^= 1) {
        const PairWK& now = buffers[current];
        PairWK& next = buffers[current ^ 1];
        if (left <= 2) {
            PairSchedule none;
            Steps<0, 0>(h, now.words, none, next);
            if (left == 2) {
                Steps<0, 0>(h, now.words + 4, none, next);
            }
            break;
        }
        // The next pair's schedule is made among this pair's steps, half among each block's: one
        // group every eight steps. It is read only in the next round of this loop.
        blocks += 128;
        PairSchedule schedule = pairAt(blocks, left - 2);
        Steps<0, 10>(h, now.words, schedule, next);
        Steps<10, 10>(h, now.words + 4, schedule, next);
    }
    memcpy(H, h, sizeof h);
}

#endif
