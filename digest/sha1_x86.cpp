// The x86 path: the SHA extensions (SHA1RNDS4, SHA1NEXTE, SHA1MSG1, SHA1MSG2), four steps an
// instruction. Built with target attributes, so the rest of the program needs no -march; it runs
// only where sha1_dispatch.cpp has found the instructions.
#include "sha1_paths.h"

#if defined(SHA1_X86_PATHS)

#include <immintrin.h>

#define SHA1_X86_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// The registers hold four words with the earliest in the highest lane, as SHA1RNDS4 takes them:
// ABCD is {A, B, C, D} from lane 3 down, and a message group M_g is {W_4g, .., W_4g+3}.

// A big-endian group of four message words: reversing all sixteen bytes also puts W_4g on top.
SHA1_X86_TARGET inline __m128i LoadGroup(const uint8_t* input)
{
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input)), reverse);
}

// M_g from the four groups before it, by W_t = ROTL1(W_t-3 ^ W_t-8 ^ W_t-14 ^ W_t-16).
SHA1_X86_TARGET inline __m128i NextGroup(__m128i m4, __m128i m3, __m128i m2, __m128i m1)
{
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m4, m3), m2), m1);
}

// Steps 4g to 4g + 3 (function g / 5: Ch, Parity, Maj, Parity with K0..K3) from we, which is
// M_g with E added to W_4g; returns the same for the next four steps from next, their E being
// ROTL30 of the A that entered these. Both instructions overwrite their first operand; with
// SHA1NEXTE first, the compilers copy abcd for it rather than on the chain of SHA1RNDS4s.
template <int function>
SHA1_X86_TARGET inline __m128i Steps(__m128i& abcd, __m128i we, __m128i next)
{
    const __m128i nextWe = _mm_sha1nexte_epu32(abcd, next);
    abcd = _mm_sha1rnds4_epu32(abcd, we, function);
    return nextWe;
}

} // namespace

SHA1_X86_TARGET void CompressBlocksX86(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount)
{
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H)), 0x1b);
    __m128i e = _mm_set_epi32(static_cast<int>(H[4]), 0, 0, 0);

    for (uint32_t n = 0; n < blockCount; ++n, blocks += 64) {
        const __m128i abcdIn = abcd;
        const __m128i eIn = e;

        __m128i m0 = LoadGroup(blocks);
        __m128i m1 = LoadGroup(blocks + 16);
        __m128i m2 = LoadGroup(blocks + 32);
        __m128i m3 = LoadGroup(blocks + 48);

        // Steps 0..3 take E from H4 itself; the E after step 79 is ROTL30 of the A that entered
        // steps 76..79, added to H4.
        __m128i we = _mm_add_epi32(e, m0);
        we = Steps<0>(abcd, we, m1);
        we = Steps<0>(abcd, we, m2);
        we = Steps<0>(abcd, we, m3);
        m0 = NextGroup(m0, m1, m2, m3); // M_4
        we = Steps<0>(abcd, we, m0);
        m1 = NextGroup(m1, m2, m3, m0);
        we = Steps<0>(abcd, we, m1);
        m2 = NextGroup(m2, m3, m0, m1);
        we = Steps<1>(abcd, we, m2);
        m3 = NextGroup(m3, m0, m1, m2);
        we = Steps<1>(abcd, we, m3);
        m0 = NextGroup(m0, m1, m2, m3); // M_8
        we = Steps<1>(abcd, we, m0);
        m1 = NextGroup(m1, m2, m3, m0);
        we = Steps<1>(abcd, we, m1);
        m2 = NextGroup(m2, m3, m0, m1);
        we = Steps<1>(abcd, we, m2);
        m3 = NextGroup(m3, m0, m1, m2);
        we = Steps<2>(abcd, we, m3);
        m0 = NextGroup(m0, m1, m2, m3); // M_12
        we = Steps<2>(abcd, we, m0);
        m1 = NextGroup(m1, m2, m3, m0);
        we = Steps<2>(abcd, we, m1);
        m2 = NextGroup(m2, m3, m0, m1);
        we = Steps<2>(abcd, we, m2);
        m3 = NextGroup(m3, m0, m1, m2);
        we = Steps<2>(abcd, we, m3);
        m0 = NextGroup(m0, m1, m2, m3); // M_16
        we = Steps<3>(abcd, we, m0);
        m1 = NextGroup(m1, m2, m3, m0);
        we = Steps<3>(abcd, we, m1);
        m2 = NextGroup(m2, m3, m0, m1);
        we = Steps<3>(abcd, we, m2);
        m3 = NextGroup(m3, m0, m1, m2); // M_19
        we = Steps<3>(abcd, we, m3);
        e = Steps<3>(abcd, we, eIn);
        abcd = _mm_add_epi32(abcd, abcdIn);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(H), _mm_shuffle_epi32(abcd, 0x1b));
    H[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

#endif
