// Fills of any sizes must continue one stream, never write past their count and keep the state
// valid; and the stream must be libcrypto's after the same discard.
//
// Input: the key length n (two bytes, little-endian, modulo 512, so keys reach past the 256 bytes
// that the schedule reads), n key bytes, the drop count (two bytes, little-endian, modulo 4096: the
// first fill may begin at any i), then up to 16 fill sizes, two bytes each (little-endian, modulo 4096).
#include "rc4.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef HAVE_LIBCRYPTO
#define OPENSSL_SUPPRESS_DEPRECATED // RC4() is deprecated, and used here as the reference only
#include <openssl/rc4.h>
#endif

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void CheckValid(const KeystreamState& state)
{
    Check(state.i < 256 && state.j < 256);
    bool seen[256] = {};
    for (std::uint8_t value : state.S) {
        seen[value] = true;
    }
    for (bool present : seen) {
        Check(present);
    }
}

std::uint32_t Le16(const std::uint8_t* src) { return src[0] | static_cast<std::uint32_t>(src[1]) << 8; }

// Sixteen fills cover every mix of sizes and starting points; more would only make each input slower.
constexpr std::size_t maxFills = 16;
constexpr std::size_t guard = 16;
constexpr std::uint8_t guardByte = 0xa5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    const std::uint32_t keyLength = Le16(data) % 512;
    if (size < 4u + keyLength) {
        return 0;
    }
    const std::uint8_t* key = data + 2;
    const std::uint32_t drop = Le16(key + keyLength) % 4096;
    const std::uint8_t* sizes = key + keyLength + 2;
    const std::size_t sizeCount = std::min<std::size_t>((size - 4 - keyLength) / 2, maxFills);

    KeystreamState state;
    KeystreamSetup(state, key, keyLength, drop);
    CheckValid(state);
    std::vector<std::uint8_t> stream;
    for (std::size_t k = 0; k < sizeCount; ++k) {
        const std::uint32_t count = Le16(sizes + 2 * k) % 4096;
        std::vector<std::uint8_t> out(guard + count + guard, guardByte);
        KeystreamFill(state, out.data() + guard, count);
        for (std::size_t g = 0; g < guard; ++g) {
            Check(out[g] == guardByte && out[guard + count + g] == guardByte);
        }
        CheckValid(state);
        stream.insert(stream.end(), out.begin() + guard, out.end() - guard);
    }

    KeystreamState once;
    KeystreamSetup(once, key, keyLength, drop);
    std::vector<std::uint8_t> whole(stream.size());
    KeystreamFill(once, whole.data(), static_cast<std::uint32_t>(whole.size()));
    Check(whole == stream);
    Check(once.i == state.i && once.j == state.j && std::memcmp(once.S, state.S, 256) == 0);

#ifdef HAVE_LIBCRYPTO
    // libcrypto's schedule has its own meaning for an empty key; the engine's is documented apart.
    if (keyLength != 0) {
        RC4_KEY reference;
        RC4_set_key(&reference, static_cast<int>(keyLength), key);
        std::vector<std::uint8_t> zeros(drop + stream.size(), 0);
        std::vector<std::uint8_t> expected(zeros.size());
        RC4(&reference, zeros.size(), zeros.data(), expected.data());
        Check(std::equal(stream.begin(), stream.end(), expected.begin() + drop));
    }
#endif
    return 0;
}
