// The portable path: FIPS 180-4, 6.1.2, in C++ with the vector extensions of g++ and clang++,
// which become SSE2 on x86-64, Advanced SIMD on aarch64 and plain scalar code on a target
// without vectors.
#include "sha1_paths.h"

#include <bit>
#include <cstring>

// The vectors below pass by value only between the inlined helpers of this file, so the note
// that i386 g++ gives on the ABI of vector arguments without SSE does not apply to them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The functions of FIPS 180-4, 4.1.1, and the constants of 4.2.1.
// Ch and Maj in equivalent forms of fewer operations.
std::uint32_t Ch(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
std::uint32_t Parity(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
std::uint32_t Maj(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & (y | z)) | (y & z); }

constexpr std::uint32_t K0 = 0x5a827999;
constexpr std::uint32_t K1 = 0x6ed9eba1;
constexpr std::uint32_t K2 = 0x8f1bbcdc;
constexpr std::uint32_t K3 = 0xca62c1d6;

// Message words 4g to 4g + 3 of the schedule (FIPS 180-4, 6.1.2, step 1) in lanes 0 to 3. The
// schedule runs on the vector unit, beside the steps on the integer unit.
using Words4 = std::uint32_t __attribute__((vector_size(16)));

template <int n>
[[gnu::always_inline]] inline Words4 Rotl(Words4 x)
{
    return x << n | x >> (32 - n);
}

// Four big-endian words from any address. On a little-endian target the bytes are swapped
// within each 16-bit half, and then the halves.
[[gnu::always_inline]] inline Words4 Load4(const std::uint8_t* src)
{
    Words4 x;
    std::memcpy(&x, src, sizeof x);
    if constexpr (std::endian::native == std::endian::little) {
        using Halves8 = std::uint16_t __attribute__((vector_size(16)));
        const Halves8 h = std::bit_cast<Halves8>(x);
        x = Rotl<16>(std::bit_cast<Words4>(Halves8(h << 8 | h >> 8)));
    }
    return x;
}

// Computes group g of W from the input (g < 4) or from the groups before it, and stores it with
// its constant added, WK[t] = W[t] + K, for the steps to read.
[[gnu::always_inline]] inline void Schedule(Words4 W[20], std::uint32_t WK[80], const std::uint8_t* input, int g)
{
    constexpr Words4 zero = {};
    if (g < 4) {
        W[g] = Load4(input + 16 * g);
    } else if (g < 8) {
        // W[t] = ROTL1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]). Lane 3's W[t-3] is lane 0's own
        // result, so lane 3 is made without it and then mended: ROTL1(x ^ y) = ROTL1(x) ^ ROTL1(y).
        const Words4 x = W[g - 4] ^ __builtin_shufflevector(W[g - 4], W[g - 3], 2, 3, 4, 5) ^ W[g - 2];
        const Words4 r = Rotl<1>(x ^ __builtin_shufflevector(W[g - 1], zero, 1, 2, 3, 4));
        W[g] = r ^ Rotl<1>(__builtin_shufflevector(r, zero, 4, 4, 4, 0));
    } else {
        // From t = 32 on, the recurrence applied to itself gives
        // W[t] = ROTL2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]), whose four lanes are independent.
        // The words of the last two groups enter last: they are the chain from group to group.
        const Words4 x = W[g - 4] ^ W[g - 7] ^ W[g - 8];
        W[g] = Rotl<2>(x ^ __builtin_shufflevector(W[g - 2], W[g - 1], 2, 3, 4, 5));
    }
    constexpr std::uint32_t K[4] = {K0, K1, K2, K3};
    const Words4 wk = W[g] + K[g / 5];
    std::memcpy(WK + 4 * g, &wk, sizeof wk);
}

// One step with the roles of a..e passed rotated, so that no variables are shuffled: the new a
// lands in e, and b is rotated in place. The word a made by the step before is added last, so
// that only a rotation and one addition stand between one step's result and the next.
void Step(std::uint32_t a, std::uint32_t& b, std::uint32_t& e, std::uint32_t f, std::uint32_t wk)
{
    e += wk;
    e += f;
    e += std::rotl(a, 5);
    b = std::rotl(b, 30);
}

void CompressBlock(std::uint32_t (&H)[5], const std::uint8_t* input)
{
    Words4 W[20];
    std::uint32_t WK[80];
    // The steps read WK back from memory, through a volatile view. Left to see the stores, the
    // compilers instead move each word from its vector lane to an integer register, which costs
    // more instructions than the loads.
    const volatile std::uint32_t* wk = WK;
    std::uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];

    // Each group is made twelve steps before its first use: long enough for its latency, short
    // enough to keep it among the steps in the processor's window.
    Schedule(W, WK, input, 0);
    Schedule(W, WK, input, 1);
    Schedule(W, WK, input, 2);
    Schedule(W, WK, input, 3);
    Step(a, b, e, Ch(b, c, d), wk[0]);
    Step(e, a, d, Ch(a, b, c), wk[1]);
    Step(d, e, c, Ch(e, a, b), wk[2]);
    Step(c, d, b, Ch(d, e, a), wk[3]);
    Schedule(W, WK, input, 4);
    Step(b, c, a, Ch(c, d, e), wk[4]);
    Step(a, b, e, Ch(b, c, d), wk[5]);
    Step(e, a, d, Ch(a, b, c), wk[6]);
    Step(d, e, c, Ch(e, a, b), wk[7]);
    Schedule(W, WK, input, 5);
    Step(c, d, b, Ch(d, e, a), wk[8]);
    Step(b, c, a, Ch(c, d, e), wk[9]);
    Step(a, b, e, Ch(b, c, d), wk[10]);
    Step(e, a, d, Ch(a, b, c), wk[11]);
    Schedule(W, WK, input, 6);
    Step(d, e, c, Ch(e, a, b), wk[12]);
    Step(c, d, b, Ch(d, e, a), wk[13]);
    Step(b, c, a, Ch(c, d, e), wk[14]);
    Step(a, b, e, Ch(b, c, d), wk[15]);
    Schedule(W, WK, input, 7);
    Step(e, a, d, Ch(a, b, c), wk[16]);
    Step(d, e, c, Ch(e, a, b), wk[17]);
    Step(c, d, b, Ch(d, e, a), wk[18]);
    Step(b, c, a, Ch(c, d, e), wk[19]);

    Schedule(W, WK, input, 8);
    Step(a, b, e, Parity(b, c, d), wk[20]);
    Step(e, a, d, Parity(a, b, c), wk[21]);
    Step(d, e, c, Parity(e, a, b), wk[22]);
    Step(c, d, b, Parity(d, e, a), wk[23]);
    Schedule(W, WK, input, 9);
    Step(b, c, a, Parity(c, d, e), wk[24]);
    Step(a, b, e, Parity(b, c, d), wk[25]);
    Step(e, a, d, Parity(a, b, c), wk[26]);
    Step(d, e, c, Parity(e, a, b), wk[27]);
    Schedule(W, WK, input, 10);
    Step(c, d, b, Parity(d, e, a), wk[28]);
    Step(b, c, a, Parity(c, d, e), wk[29]);
    Step(a, b, e, Parity(b, c, d), wk[30]);
    Step(e, a, d, Parity(a, b, c), wk[31]);
    Schedule(W, WK, input, 11);
    Step(d, e, c, Parity(e, a, b), wk[32]);
    Step(c, d, b, Parity(d, e, a), wk[33]);
    Step(b, c, a, Parity(c, d, e), wk[34]);
    Step(a, b, e, Parity(b, c, d), wk[35]);
    Schedule(W, WK, input, 12);
    Step(e, a, d, Parity(a, b, c), wk[36]);
    Step(d, e, c, Parity(e, a, b), wk[37]);
    Step(c, d, b, Parity(d, e, a), wk[38]);
    Step(b, c, a, Parity(c, d, e), wk[39]);

    Schedule(W, WK, input, 13);
    Step(a, b, e, Maj(b, c, d), wk[40]);
    Step(e, a, d, Maj(a, b, c), wk[41]);
    Step(d, e, c, Maj(e, a, b), wk[42]);
    Step(c, d, b, Maj(d, e, a), wk[43]);
    Schedule(W, WK, input, 14);
    Step(b, c, a, Maj(c, d, e), wk[44]);
    Step(a, b, e, Maj(b, c, d), wk[45]);
    Step(e, a, d, Maj(a, b, c), wk[46]);
    Step(d, e, c, Maj(e, a, b), wk[47]);
    Schedule(W, WK, input, 15);
    Step(c, d, b, Maj(d, e, a), wk[48]);
    Step(b, c, a, Maj(c, d, e), wk[49]);
    Step(a, b, e, Maj(b, c, d), wk[50]);
    Step(e, a, d, Maj(a, b, c), wk[51]);
    Schedule(W, WK, input, 16);
    Step(d, e, c, Maj(e, a, b), wk[52]);
    Step(c, d, b, Maj(d, e, a), wk[53]);
    Step(b, c, a, Maj(c, d, e), wk[54]);
    Step(a, b, e, Maj(b, c, d), wk[55]);
    Schedule(W, WK, input, 17);
    Step(e, a, d, Maj(a, b, c), wk[56]);
    Step(d, e, c, Maj(e, a, b), wk[57]);
    Step(c, d, b, Maj(d, e, a), wk[58]);
    Step(b, c, a, Maj(c, d, e), wk[59]);

    Schedule(W, WK, input, 18);
    Step(a, b, e, Parity(b, c, d), wk[60]);
    Step(e, a, d, Parity(a, b, c), wk[61]);
    Step(d, e, c, Parity(e, a, b), wk[62]);
    Step(c, d, b, Parity(d, e, a), wk[63]);
    Schedule(W, WK, input, 19);
    Step(b, c, a, Parity(c, d, e), wk[64]);
    Step(a, b, e, Parity(b, c, d), wk[65]);
    Step(e, a, d, Parity(a, b, c), wk[66]);
    Step(d, e, c, Parity(e, a, b), wk[67]);
    Step(c, d, b, Parity(d, e, a), wk[68]);
    Step(b, c, a, Parity(c, d, e), wk[69]);
    Step(a, b, e, Parity(b, c, d), wk[70]);
    Step(e, a, d, Parity(a, b, c), wk[71]);
    Step(d, e, c, Parity(e, a, b), wk[72]);
    Step(c, d, b, Parity(d, e, a), wk[73]);
    Step(b, c, a, Parity(c, d, e), wk[74]);
    Step(a, b, e, Parity(b, c, d), wk[75]);
    Step(e, a, d, Parity(a, b, c), wk[76]);
    Step(d, e, c, Parity(e, a, b), wk[77]);
    Step(c, d, b, Parity(d, e, a), wk[78]);
    Step(b, c, a, Parity(c, d, e), wk[79]);

    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
}

} // namespace

void CompressBlocksPortable(std::uint32_t H[5], const std::uint8_t* blocks, std::uint32_t blockCount)
{
    // A copy of H that the compiler can keep in registers from one block to the next.
    std::uint32_t h[5] = {H[0], H[1], H[2], H[3], H[4]};
    for (std::uint32_t n = 0; n < blockCount; ++n) {
        CompressBlock(h, blocks + 64 * n);
    }
    std::memcpy(H, h, sizeof h);
}
