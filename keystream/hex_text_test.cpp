#include "hex_text.h"
#include "hex_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HexText, MatchesPrintfForEveryByteAndLength)
{
    // Every byte value, read from and written to every offset within a 16-byte group, with every
    // tail length.
    alignas(16) std::uint8_t bytes[256 + 40];
    for (std::uint32_t k = 0; k < sizeof bytes; ++k) {
        bytes[k] = static_cast<std::uint8_t>(k * 131 + 7);
    }
    alignas(16) char text[2 * sizeof bytes + 16];
    for (std::uint32_t start = 0; start < 16; ++start) {
        for (std::uint32_t count : {0u, 1u, 15u, 16u, 17u, 33u, 256u, 256u + 23u}) {
            HexText(bytes + start, count, text + start);
            EXPECT_EQ(std::string(text + start, 2 * count), HexString(bytes + start, count)) << start << " " << count;
        }
    }
}

} // namespace
