#include "sha1.h"
#include "sha1_paths.h"
#include "hex_string.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstring>
#include <initializer_list>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Sha1Hex(CompressBlocks compress, const void* data, std::uint32_t length)
{
    DigestContext context;
    std::uint8_t digest[20];
    DigestStart(context);
    DigestAbsorbWith(compress, context, data, length);
    DigestFinishWith(compress, context, digest);
    return HexString(digest, sizeof digest);
}

// Byte k of the test message is k mod 256, so the high byte values are in it too.
std::vector<std::uint8_t> CountingBytes(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t k = 0; k < length; ++k) {
        bytes[k] = static_cast<std::uint8_t>(k);
    }
    return bytes;
}

// length zero bytes in untouched pages, so that nothing is allocated until read; null if refused.
const void* ZeroPages(std::size_t length)
{
#ifdef _WIN32
    return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
#else
    void* pages = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
#endif
}

void FreeZeroPages(const void* pages, std::size_t length)
{
#ifdef _WIN32
    static_cast<void>(length);
    VirtualFree(const_cast<void*>(pages), 0, MEM_RELEASE);
#else
    munmap(const_cast<void*>(pages), length);
#endif
}

// H, the counters and the pending bytes: all of the context that is defined between calls.
void ExpectSameState(const DigestContext& actual, const DigestContext& expected)
{
    EXPECT_EQ(0, std::memcmp(actual.H, expected.H, sizeof actual.H));
    EXPECT_EQ(actual.bitsLow, expected.bitsLow);
    EXPECT_EQ(actual.bitsHigh, expected.bitsHigh);
    const std::uint32_t pending = (expected.bitsLow >> 3) & 63;
    EXPECT_EQ(0, std::memcmp(actual.block, expected.block, pending));
}

// Each compression path in turn; one that cannot run here is skipped with its reason.
enum class Path { portable, hardware, avx2 };

const char* Name(Path path)
{
    return path == Path::portable ? "portable" : path == Path::hardware ? "hardware" : "avx2";
}
void PrintTo(Path path, std::ostream* out) { *out << Name(path); }

class Sha1Path : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        if (GetParam() == Path::portable) {
            compress = CompressBlocksPortable;
            return;
        }
        const CompressPath path = GetParam() == Path::hardware ? HardwarePath() : Avx2Path();
        if (path.compress == nullptr) {
            GTEST_SKIP() << path.name << ": " << path.whyNot;
        }
        compress = path.compress;
    }

    std::string Hex(const void* data, std::uint32_t length) const { return Sha1Hex(compress, data, length); }
    std::string Hex(const std::string& message) const
    {
        return Hex(message.data(), static_cast<std::uint32_t>(message.size()));
    }

    CompressBlocks compress = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Paths, Sha1Path, ::testing::Values(Path::portable, Path::hardware, Path::avx2),
                         [](const ::testing::TestParamInfo<Path>& path) { return Name(path.param); });

TEST_P(Sha1Path, FipsExamples)
{
    // FIPS 180-4 examples (NIST, "SHA1.pdf", Cryptographic Standards and Guidelines: Examples).
    EXPECT_EQ(Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_P(Sha1Path, LengthsAcrossPaddingBoundaries)
{
    // Digests of CountingBytes(length) from Python's hashlib.sha1.
    const struct {
        std::size_t length;
        const char* digest;
    } cases[] = {
        {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {1, "5ba93c9db0cff93f52b521d7420e43f6eda2784f"},
        {55, "8ae2d46729cfe68ff927af5eec9c7d1b66d65ac2"},
        {56, "636e2ec698dac903498e648bd2f3af641d3c88cb"},
        {63, "6d942da0c4392b123528f2905c713a3ce28364bd"},
        {64, "c6138d514ffa2135bfce0ed0b8fac65669917ec7"},
        {65, "69bd728ad6e13cd76ff19751fde427b00e395746"},
        {119, "41c89d06001bab4ab78736b44efe7ce18ce6ae08"},
        {120, "d3dbd653bd8597b7475321b60a36891278e6a04a"},
        {127, "89d7312a903f65cd2b3e34a975e55dbea9033353"},
        {128, "e6434bc401f98603d7eda504790c98c67385d535"},
        {1000, "af0b191c2de46fe13fe0908f5a6a4e90e0cafc46"},
        {4097, "c627e736efd8bb0dff1778335c9c79cb1f27e396"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> message = CountingBytes(c.length);
        EXPECT_EQ(Hex(message.data(), static_cast<std::uint32_t>(c.length)), c.digest) << c.length << " bytes";
    }
}

TEST_P(Sha1Path, EveryLengthUpToFourBlocks)
{
    // Every residue modulo 64 in the first four blocks, so every padding case at one, two and
    // three blocks. The answer is the SHA-1 of the 257 digests of CountingBytes(0..256) in a row:
    // hashlib.sha1(b"".join(hashlib.sha1(bytes(k % 256 for k in range(n))).digest()
    //                       for n in range(257))).
    const std::vector<std::uint8_t> message = CountingBytes(256);
    std::vector<std::uint8_t> digests(20 * 257);
    for (std::uint32_t length = 0; length <= 256; ++length) {
        DigestContext context;
        DigestStart(context);
        DigestAbsorbWith(compress, context, message.data(), length);
        DigestFinishWith(compress, context, digests.data() + 20 * length);
    }
    EXPECT_EQ(Hex(digests.data(), static_cast<std::uint32_t>(digests.size())), "17c6e3a851bf76148d18b52e0aae5ee7046586ca");
}

TEST_P(Sha1Path, SplitsAtEveryOffsetOfTwoBlocks)
{
    // The first call ends at every offset of the first two blocks; the second brings a block's
    // worth around a boundary; the third the rest. hashlib.sha1(bytes(k % 256 for k in range(300))).
    const std::vector<std::uint8_t> message = CountingBytes(300);
    for (std::uint32_t first = 0; first <= 128; ++first) {
        for (std::uint32_t second : {0u, 1u, 63u, 64u, 65u, 128u}) {
            DigestContext context;
            std::uint8_t digest[20];
            DigestStart(context);
            DigestAbsorbWith(compress, context, message.data(), first);
            DigestAbsorbWith(compress, context, message.data() + first, second);
            DigestAbsorbWith(compress, context, message.data() + first + second, 300 - first - second);
            DigestFinishWith(compress, context, digest);
            EXPECT_EQ(HexString(digest, 20), "bf77ecf143ceb21f1676c34b8d89c8bb3c43cc4e") << first << " + " << second;
        }
    }
}

TEST(Sha1, EmptyAbsorbChangesNothing)
{
    DigestContext before;
    DigestStart(before);
    DigestAbsorb(before, "xyz", 3);
    DigestContext after = before;
    DigestAbsorb(after, nullptr, 0);
    ExpectSameState(after, before);
}

TEST_P(Sha1Path, PiecesMatchOneCall)
{
    const std::vector<std::uint8_t> message = CountingBytes(300);
    const std::vector<std::vector<std::uint32_t>> splits = {
        {1, 63}, {63, 1}, {64, 64}, {3, 200, 5}, {0, 10, 0, 54, 0, 0, 236}, {299, 1},
    };
    for (const auto& split : splits) {
        DigestContext pieces;
        DigestStart(pieces);
        std::uint32_t offset = 0;
        for (std::uint32_t length : split) {
            DigestAbsorbWith(compress, pieces, message.data() + offset, length);
            offset += length;

            // The whole message so far on the portable path: the state must not depend on the path.
            DigestContext whole;
            DigestStart(whole);
            DigestAbsorbWith(CompressBlocksPortable, whole, message.data(), offset);
            ExpectSameState(pieces, whole);
        }
        std::uint8_t digest[20];
        DigestFinishWith(compress, pieces, digest);
        EXPECT_EQ(HexString(digest, 20), Sha1Hex(CompressBlocksPortable, message.data(), offset))
            << "after " << offset << " bytes";
    }
}

TEST(Sha1, BitCounterCarries)
{
    const struct {
        std::uint32_t high, expectedHigh;
    } cases[] = {{0, 1}, {0xffffffff, 0}};
    for (const auto& c : cases) {
        DigestContext context;
        DigestStart(context);
        context.bitsLow = 0xfffffff8;
        context.bitsHigh = c.high;
        DigestAbsorb(context, "x", 1);
        EXPECT_EQ(context.bitsLow, 0u);
        EXPECT_EQ(context.bitsHigh, c.expectedHigh);
    }
}

TEST(Sha1, FinishAppendsLengthBeforePadding)
{
    DigestContext context;
    DigestStart(context);
    DigestAbsorb(context, "abc", 3);
    context.bitsHigh = 0x01020304;
    std::uint8_t digest[20];
    DigestFinish(context, digest);

    const std::uint8_t lengthBytes[8] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x18};
    EXPECT_EQ(HexString(context.block + 56, 8), HexString(lengthBytes, 8));
    // 3 message bytes, 0x80, 52 zero bytes and the 8 length bytes: one block.
    EXPECT_EQ(context.bitsLow, 8u * 64);
    EXPECT_EQ(context.bitsHigh, 0x01020304u);
    std::uint8_t fromH[20];
    for (int k = 0; k < 20; ++k) {
        fromH[k] = static_cast<std::uint8_t>(context.H[k / 4] >> (24 - 8 * (k % 4)));
    }
    EXPECT_EQ(HexString(fromH, 20), HexString(digest, 20));
}

TEST(Sha1, FinishWritesExactlyTwentyBytes)
{
    std::uint8_t buffer[40];
    std::memset(buffer, 0xa5, sizeof buffer);
    DigestContext context;
    DigestStart(context);
    DigestFinish(context, buffer + 10);
    EXPECT_EQ(HexString(buffer + 10, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}) {
        EXPECT_EQ(buffer[k], 0xa5) << "byte " << k;
    }
}

TEST_P(Sha1Path, DataAtOddAddresses)
{
    const std::vector<std::uint8_t> message = CountingBytes(1000);
    std::vector<std::uint8_t> shifted(message.size() + 16);
    for (std::size_t offset : {1u, 3u, 5u, 7u, 9u, 15u}) {
        std::memcpy(shifted.data() + offset, message.data(), message.size());
        EXPECT_EQ(Hex(shifted.data() + offset, 1000), "af0b191c2de46fe13fe0908f5a6a4e90e0cafc46") << offset;
    }
}

TEST_P(Sha1Path, MatchesPortableOnRandomMessages)
{
    // Many block counts in one call, each byte value in every position of a word.
    std::mt19937 random(20261231);
    std::vector<std::uint8_t> message(64 * 40 + 63);
    for (std::uint8_t& byte : message) {
        byte = static_cast<std::uint8_t>(random());
    }
    for (std::uint32_t length = 0; length <= message.size(); length += 29) {
        EXPECT_EQ(Hex(message.data(), length), Sha1Hex(CompressBlocksPortable, message.data(), length)) << length;
    }
}

TEST(Sha1, DispatchPrefersTheHardwarePathThenAvx2)
{
    const CompressPath hardware = HardwarePath();
    const CompressPath avx2 = Avx2Path();
    const CompressBlocks expected = hardware.compress != nullptr ? hardware.compress
                                  : avx2.compress != nullptr     ? avx2.compress
                                                                 : CompressBlocksPortable;
    EXPECT_EQ(ChosenCompress(), expected);
    for (const CompressPath& path : {hardware, avx2}) {
        if (path.compress == nullptr) {
            EXPECT_NE(path.whyNot, nullptr);
        }
    }
    if (hardware.compress != nullptr) {
        std::cout << "SHA-1 path in use: " << hardware.name << "\n";
    } else if (avx2.compress != nullptr) {
        std::cout << "SHA-1 path in use: " << avx2.name << " (" << hardware.name << ": " << hardware.whyNot << ")\n";
    } else {
        std::cout << "SHA-1 path in use: portable (" << hardware.name << ": " << hardware.whyNot << "; " << avx2.name
                  << ": " << avx2.whyNot << ")\n";
    }
    // Through the public functions, whichever path they took.
    DigestContext context;
    std::uint8_t digest[20];
    DigestStart(context);
    DigestAbsorb(context, "abc", 3);
    DigestFinish(context, digest);
    EXPECT_EQ(HexString(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_P(Sha1Path, HugeCallOfAlmostFourGibibytesAfterPendingByte)
{
    // A pending byte plus 2^32 - 1 more is the call whose arithmetic would wrap if it were done
    // naively.
    const std::size_t length = 0xffffffff;
    const void* zeros = ZeroPages(length);
    ASSERT_NE(zeros, nullptr);
    DigestContext context;
    std::uint8_t digest[20];
    DigestStart(context);
    DigestAbsorbWith(compress, context, "a", 1);
    DigestAbsorbWith(compress, context, zeros, 0xffffffff);
    EXPECT_EQ(context.bitsLow, 0u);
    EXPECT_EQ(context.bitsHigh, 8u);
    DigestFinishWith(compress, context, digest);
    FreeZeroPages(zeros, length);
    // hashlib.sha1(b"a" + bytes(2**32 - 1)), fed in 16 MiB pieces.
    EXPECT_EQ(HexString(digest, 20), "8c44315959f83c84a2b5501541eee2b3a666e416");
}

} // namespace
