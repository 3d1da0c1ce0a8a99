// Bytes as lowercase hexadecimal text, two zero-filled digits a byte, as "%2.2x" prints them.
#pragma once

#include <cstdint>

// Writes 2 * count characters to text (no terminator): the digits of bytes[0] first.
inline void HexText(const std::uint8_t* bytes, std::uint32_t count, char* text)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (std::uint32_t k = 0; k < count; ++k) {
        text[2 * k] = digits[bytes[k] >> 4];
        text[2 * k + 1] = digits[bytes[k] & 15];
    }
}
