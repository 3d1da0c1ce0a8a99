// Bytes as lowercase hexadecimal text, two zero-filled digits a byte, as "%2.2x" prints them.
#pragma once

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hex_text_detail {

// The two digits of every byte value, built at compile time: one lookup and one copy a byte.
struct Pairs {
    char digits[512];
};

constexpr Pairs MakePairs()
{
    constexpr char digits[] = "0123456789abcdef";
    Pairs pairs{};
    for (unsigned value = 0; value < 256; ++value) {
        pairs.digits[2 * value] = digits[value >> 4];
        pairs.digits[2 * value + 1] = digits[value & 15];
    }
    return pairs;
}

inline constexpr Pairs pairs = MakePairs();

#if defined(__SSE2__)
// Sixteen nibbles to their digits: '0' + n, and 39 more for a to f.
inline __m128i Digits(__m128i nibbles)
{
    const __m128i above9 = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), _mm_and_si128(above9, _mm_set1_epi8('a' - '0' - 10)));
}
#endif

} // namespace hex_text_detail

// Writes 2 * count characters to text (no terminator): the digits of bytes[0] first.
inline void HexText(const uint8_t* bytes, uint32_t count, char* text)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    // SSE2 is part of every x86-64: sixteen bytes at a time, the table for the rest.
    const __m128i low4 = _mm_set1_epi8(0x0f);
    for (; count - k >= 16; k += 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        const __m128i high = hex_text_detail::Digits(_mm_and_si128(_mm_srli_epi16(input, 4), low4));
        const __m128i low = hex_text_detail::Digits(_mm_and_si128(input, low4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * k), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 2 * k + 16), _mm_unpackhi_epi8(high, low));
    }
#endif
    for (; k < count; ++k) {
        memcpy(text + 2 * k, hex_text_detail::pairs.digits + 2 * bytes[k], 2);
    }
}
