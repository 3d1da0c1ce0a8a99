// The ARMv8 path: the SHA1 instructions of the Cryptographic Extension (SHA1C, SHA1P, SHA1M,
// SHA1H, SHA1SU0, SHA1SU1), four steps an instruction. This file alone is compiled with
// -march=armv8-a+crypto; it runs only where sha1_dispatch.cpp has found HWCAP_SHA1.
#include "sha1_paths.h"

#if defined(SHA1_ARM_PATH)

#include <arm_neon.h>

namespace {

// A big-endian group of four message words, W_4g in lane 0.
inline uint32x4_t LoadGroup(const uint8_t* input)
{
    return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(input)));
}

// M_g from the four groups before it, by W_t = ROTL1(W_t-3 ^ W_t-8 ^ W_t-14 ^ W_t-16).
inline uint32x4_t NextGroup(uint32x4_t m4, uint32x4_t m3, uint32x4_t m2, uint32x4_t m1)
{
    return vsha1su1q_u32(vsha1su0q_u32(m4, m3, m2), m1);
}

// Steps 4g to 4g + 3 with the function of group g: Ch (SHA1C), Parity (SHA1P) or Maj (SHA1M).
// The E of the next four steps is ROTL30 of the A that enters these (SHA1H).
enum class Function { Ch, Parity, Maj };

template <Function function>
inline void Steps(uint32x4_t& abcd, uint32_t& e, uint32x4_t group, uint32_t k)
{
    const uint32x4_t wk = vaddq_u32(group, vdupq_n_u32(k));
    const uint32_t nextE = vsha1h_u32(vgetq_lane_u32(abcd, 0));
    if constexpr (function == Function::Ch) {
        abcd = vsha1cq_u32(abcd, e, wk);
    } else if constexpr (function == Function::Parity) {
        abcd = vsha1pq_u32(abcd, e, wk);
    } else {
        abcd = vsha1mq_u32(abcd, e, wk);
    }
    e = nextE;
}

} // namespace

void CompressBlocksArm(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount)
{
    uint32x4_t abcd = vld1q_u32(H);
    uint32_t e = H[4];

    for (uint32_t n = 0; n < blockCount; ++n, blocks += 64) {
        const uint32x4_t abcdIn = abcd;
        const uint32_t eIn = e;

        uint32x4_t m0 = LoadGroup(blocks);
        uint32x4_t m1 = LoadGroup(blocks + 16);
        uint32x4_t m2 = LoadGroup(blocks + 32);
        uint32x4_t m3 = LoadGroup(blocks + 48);

        Steps<Function::Ch>(abcd, e, m0, K[0]);
        Steps<Function::Ch>(abcd, e, m1, K[0]);
        Steps<Function::Ch>(abcd, e, m2, K[0]);
        Steps<Function::Ch>(abcd, e, m3, K[0]);
        m0 = NextGroup(m0, m1, m2, m3); // M_4
        Steps<Function::Ch>(abcd, e, m0, K[0]);
        m1 = NextGroup(m1, m2, m3, m0);
        Steps<Function::Parity>(abcd, e, m1, K[1]);
        m2 = NextGroup(m2, m3, m0, m1);
        Steps<Function::Parity>(abcd, e, m2, K[1]);
        m3 = NextGroup(m3, m0, m1, m2);
        Steps<Function::Parity>(abcd, e, m3, K[1]);
        m0 = NextGroup(m0, m1, m2, m3); // M_8
        Steps<Function::Parity>(abcd, e, m0, K[1]);
        m1 = NextGroup(m1, m2, m3, m0);
        Steps<Function::Parity>(abcd, e, m1, K[1]);
        m2 = NextGroup(m2, m3, m0, m1);
        Steps<Function::Maj>(abcd, e, m2, K[2]);
        m3 = NextGroup(m3, m0, m1, m2);
        Steps<Function::Maj>(abcd, e, m3, K[2]);
        m0 = NextGroup(m0, m1, m2, m3); // M_12
        Steps<Function::Maj>(abcd, e, m0, K[2]);
        m1 = NextGroup(m1, m2, m3, m0);
        Steps<Function::Maj>(abcd, e, m1, K[2]);
        m2 = NextGroup(m2, m3, m0, m1);
        Steps<Function::Maj>(abcd, e, m2, K[2]);
        m3 = NextGroup(m3, m0, m1, m2);
        Steps<Function::Parity>(abcd, e, m3, K[3]);
        m0 = NextGroup(m0, m1, m2, m3); // M_16
        Steps<Function::Parity>(abcd, e, m0, K[3]);
        m1 = NextGroup(m1, m2, m3, m0);
        Steps<Function::Parity>(abcd, e, m1, K[3]);
        m2 = NextGroup(m2, m3, m0, m1);
        Steps<Function::Parity>(abcd, e, m2, K[3]);
        m3 = NextGroup(m3, m0, m1, m2); // M_19
        Steps<Function::Parity>(abcd, e, m3, K[3]);

        abcd = vaddq_u32(abcd, abcdIn);
        e += eIn;
    }

    vst1q_u32(H, abcd);
    H[4] = e;
}

#endif
