#include "hex_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(HexText, MatchesPrintfForEveryByte)
{
    std::uint8_t bytes[256];
    for (int value = 0; value < 256; ++value) {
        bytes[value] = static_cast<std::uint8_t>(value);
    }
    char text[512];
    HexText(bytes, 256, text);
    for (int value = 0; value < 256; ++value) {
        char expected[3];
        std::snprintf(expected, sizeof expected, "%2.2x", value);
        EXPECT_EQ(std::string(text + 2 * value, 2), expected) << value;
    }
}
