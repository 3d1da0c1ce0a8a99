// The portable path: FIPS 180-4, 6.1.2, in plain C++ on any target.
#include "sha1_paths.h"

#include <bit>

namespace {

std::uint32_t dec32be(const std::uint8_t* src)
{
    return static_cast<std::uint32_t>(src[0]) << 24 | static_cast<std::uint32_t>(src[1]) << 16
         | static_cast<std::uint32_t>(src[2]) << 8 | static_cast<std::uint32_t>(src[3]);
}

// The functions of FIPS 180-4, 4.1.1, and the constants of 4.2.1.
// Ch and Maj in equivalent forms of fewer operations.
std::uint32_t Ch(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
std::uint32_t Parity(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
std::uint32_t Maj(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & (y | z)) | (y & z); }

constexpr std::uint32_t K0 = 0x5a827999;
constexpr std::uint32_t K1 = 0x6ed9eba1;
constexpr std::uint32_t K2 = 0x8f1bbcdc;
constexpr std::uint32_t K3 = 0xca62c1d6;

// Message word t of the block: the first 16 straight from the input, big-endian, the rest
// expanded in place over the window slot t mod 16 (FIPS 180-4, 6.1.2, step 1).
std::uint32_t Load(std::uint32_t W[16], const std::uint8_t* input, unsigned t)
{
    return W[t] = dec32be(input + 4 * t);
}

std::uint32_t Expand(std::uint32_t W[16], unsigned t)
{
    return W[t & 15] = std::rotl(W[(t - 3) & 15] ^ W[(t - 8) & 15] ^ W[(t - 14) & 15] ^ W[t & 15], 1);
}

// One step with the roles of a..e passed rotated, so that no variables are shuffled: the new a
// lands in e, and b is rotated in place. The word a made by the step before is added last, so
// that only a rotation and one addition stand between one step's result and the next.
void Step(std::uint32_t a, std::uint32_t& b, std::uint32_t& e, std::uint32_t f, std::uint32_t k, std::uint32_t w)
{
    e += k + w;
    e += f;
    e += std::rotl(a, 5);
    b = std::rotl(b, 30);
}

void CompressBlock(std::uint32_t H[5], const std::uint8_t* input)
{
    std::uint32_t W[16];
    std::uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];

    Step(a, b, e, Ch(b, c, d), K0, Load(W, input, 0));
    Step(e, a, d, Ch(a, b, c), K0, Load(W, input, 1));
    Step(d, e, c, Ch(e, a, b), K0, Load(W, input, 2));
    Step(c, d, b, Ch(d, e, a), K0, Load(W, input, 3));
    Step(b, c, a, Ch(c, d, e), K0, Load(W, input, 4));
    Step(a, b, e, Ch(b, c, d), K0, Load(W, input, 5));
    Step(e, a, d, Ch(a, b, c), K0, Load(W, input, 6));
    Step(d, e, c, Ch(e, a, b), K0, Load(W, input, 7));
    Step(c, d, b, Ch(d, e, a), K0, Load(W, input, 8));
    Step(b, c, a, Ch(c, d, e), K0, Load(W, input, 9));
    Step(a, b, e, Ch(b, c, d), K0, Load(W, input, 10));
    Step(e, a, d, Ch(a, b, c), K0, Load(W, input, 11));
    Step(d, e, c, Ch(e, a, b), K0, Load(W, input, 12));
    Step(c, d, b, Ch(d, e, a), K0, Load(W, input, 13));
    Step(b, c, a, Ch(c, d, e), K0, Load(W, input, 14));
    Step(a, b, e, Ch(b, c, d), K0, Load(W, input, 15));
    Step(e, a, d, Ch(a, b, c), K0, Expand(W, 16));
    Step(d, e, c, Ch(e, a, b), K0, Expand(W, 17));
    Step(c, d, b, Ch(d, e, a), K0, Expand(W, 18));
    Step(b, c, a, Ch(c, d, e), K0, Expand(W, 19));

    Step(a, b, e, Parity(b, c, d), K1, Expand(W, 20));
    Step(e, a, d, Parity(a, b, c), K1, Expand(W, 21));
    Step(d, e, c, Parity(e, a, b), K1, Expand(W, 22));
    Step(c, d, b, Parity(d, e, a), K1, Expand(W, 23));
    Step(b, c, a, Parity(c, d, e), K1, Expand(W, 24));
    Step(a, b, e, Parity(b, c, d), K1, Expand(W, 25));
    Step(e, a, d, Parity(a, b, c), K1, Expand(W, 26));
    Step(d, e, c, Parity(e, a, b), K1, Expand(W, 27));
    Step(c, d, b, Parity(d, e, a), K1, Expand(W, 28));
    Step(b, c, a, Parity(c, d, e), K1, Expand(W, 29));
    Step(a, b, e, Parity(b, c, d), K1, Expand(W, 30));
    Step(e, a, d, Parity(a, b, c), K1, Expand(W, 31));
    Step(d, e, c, Parity(e, a, b), K1, Expand(W, 32));
    Step(c, d, b, Parity(d, e, a), K1, Expand(W, 33));
    Step(b, c, a, Parity(c, d, e), K1, Expand(W, 34));
    Step(a, b, e, Parity(b, c, d), K1, Expand(W, 35));
    Step(e, a, d, Parity(a, b, c), K1, Expand(W, 36));
    Step(d, e, c, Parity(e, a, b), K1, Expand(W, 37));
    Step(c, d, b, Parity(d, e, a), K1, Expand(W, 38));
    Step(b, c, a, Parity(c, d, e), K1, Expand(W, 39));

    Step(a, b, e, Maj(b, c, d), K2, Expand(W, 40));
    Step(e, a, d, Maj(a, b, c), K2, Expand(W, 41));
    Step(d, e, c, Maj(e, a, b), K2, Expand(W, 42));
    Step(c, d, b, Maj(d, e, a), K2, Expand(W, 43));
    Step(b, c, a, Maj(c, d, e), K2, Expand(W, 44));
    Step(a, b, e, Maj(b, c, d), K2, Expand(W, 45));
    Step(e, a, d, Maj(a, b, c), K2, Expand(W, 46));
    Step(d, e, c, Maj(e, a, b), K2, Expand(W, 47));
    Step(c, d, b, Maj(d, e, a), K2, Expand(W, 48));
    Step(b, c, a, Maj(c, d, e), K2, Expand(W, 49));
    Step(a, b, e, Maj(b, c, d), K2, Expand(W, 50));
    Step(e, a, d, Maj(a, b, c), K2, Expand(W, 51));
    Step(d, e, c, Maj(e, a, b), K2, Expand(W, 52));
    Step(c, d, b, Maj(d, e, a), K2, Expand(W, 53));
    Step(b, c, a, Maj(c, d, e), K2, Expand(W, 54));
    Step(a, b, e, Maj(b, c, d), K2, Expand(W, 55));
    Step(e, a, d, Maj(a, b, c), K2, Expand(W, 56));
    Step(d, e, c, Maj(e, a, b), K2, Expand(W, 57));
    Step(c, d, b, Maj(d, e, a), K2, Expand(W, 58));
    Step(b, c, a, Maj(c, d, e), K2, Expand(W, 59));

    Step(a, b, e, Parity(b, c, d), K3, Expand(W, 60));
    Step(e, a, d, Parity(a, b, c), K3, Expand(W, 61));
    Step(d, e, c, Parity(e, a, b), K3, Expand(W, 62));
    Step(c, d, b, Parity(d, e, a), K3, Expand(W, 63));
    Step(b, c, a, Parity(c, d, e), K3, Expand(W, 64));
    Step(a, b, e, Parity(b, c, d), K3, Expand(W, 65));
    Step(e, a, d, Parity(a, b, c), K3, Expand(W, 66));
    Step(d, e, c, Parity(e, a, b), K3, Expand(W, 67));
    Step(c, d, b, Parity(d, e, a), K3, Expand(W, 68));
    Step(b, c, a, Parity(c, d, e), K3, Expand(W, 69));
    Step(a, b, e, Parity(b, c, d), K3, Expand(W, 70));
    Step(e, a, d, Parity(a, b, c), K3, Expand(W, 71));
    Step(d, e, c, Parity(e, a, b), K3, Expand(W, 72));
    Step(c, d, b, Parity(d, e, a), K3, Expand(W, 73));
    Step(b, c, a, Parity(c, d, e), K3, Expand(W, 74));
    Step(a, b, e, Parity(b, c, d), K3, Expand(W, 75));
    Step(e, a, d, Parity(a, b, c), K3, Expand(W, 76));
    Step(d, e, c, Parity(e, a, b), K3, Expand(W, 77));
    Step(c, d, b, Parity(d, e, a), K3, Expand(W, 78));
    Step(b, c, a, Parity(c, d, e), K3, Expand(W, 79));

    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
}

} // namespace

void CompressBlocksPortable(std::uint32_t H[5], const std::uint8_t* blocks, std::uint32_t blockCount)
{
    for (std::uint32_t n = 0; n < blockCount; ++n) {
        CompressBlock(H, blocks + 64 * n);
    }
}
