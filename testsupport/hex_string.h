// Bytes as the hex text that printf's "%2.2x" makes of each: the tests' independent rendering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string HexString(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    char pair[3];
    for (std::size_t k = 0; k < count; ++k) {
        std::snprintf(pair, sizeof pair, "%2.2x", bytes[k]);
        text += pair;
    }
    return text;
}
