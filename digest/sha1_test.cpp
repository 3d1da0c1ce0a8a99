#include "sha1.h"
#include "sha1_paths.h"
#include "hex_string.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#if defined(__linux__) && defined(SHA1_X86_PATHS)
#include <asm/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <utility>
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

// length zero bytes in untouched pages, so that only the pages written to are allocated; null if
// refused.
std::uint8_t* ZeroPages(std::size_t length)
{
#ifdef _WIN32
    return static_cast<std::uint8_t*>(VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(pages);
#endif
}

void FreeZeroPages(std::uint8_t* pages, std::size_t length)
{
#ifdef _WIN32
    static_cast<void>(length);
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, length);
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
        DigestContext context{}; // 63 pending bytes, which the one more compresses
        DigestStart(context);
        context.bitsLow = 0xfffffff8;
        context.bitsHigh = c.high;
        DigestAbsorb(context, "x", 1);
        EXPECT_EQ(context.bitsLow, 0u);
        EXPECT_EQ(context.bitsHigh, c.expectedHigh);
    }
}

// A compression that only records what it is given: a call of gigabytes then costs what its two
// copies into the block cost, so the counters and bounds of the largest calls take milliseconds.
struct CompressCall {
    const std::uint8_t* blocks;
    std::uint32_t blockCount;
};
std::vector<CompressCall> compressCalls;

void RecordBlocks(std::uint32_t*, const std::uint8_t* blocks, std::uint32_t blockCount)
{
    compressCalls.push_back({blocks, blockCount});
}

TEST(Sha1, LargestCallsCountWithoutWrapping)
{
    // After j pending bytes, one call of length bytes from a mapping that reserves no memory. A
    // target whose address space cannot hold a mapping skips that row.
    const struct {
        std::uint32_t pending, length;
    } calls[] = {
        {0, 0x1fffffff}, {0, 0x20000000}, {3, 0x20000000}, {17, 0x80000000}, {0, 0xffffffc0},
        {63, 0xffffffc0}, {1, 0xffffffff}, {63, 0xffffffff},
    };
    for (const auto& call : calls) {
        std::uint8_t* zeros = ZeroPages(call.length);
        if (zeros == nullptr) {
            std::cout << "no mapping of " << call.length << " bytes here: row skipped\n";
            continue;
        }
        const std::uint8_t* data = zeros;
        DigestContext context{};
        DigestStart(context);
        DigestAbsorbWith(RecordBlocks, context, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk",
                         call.pending);
        compressCalls.clear();
        DigestAbsorbWith(RecordBlocks, context, zeros, call.length);

        const std::uint64_t total = std::uint64_t{call.pending} + call.length;
        EXPECT_EQ(context.bitsLow, static_cast<std::uint32_t>(8 * total)) << call.length;
        EXPECT_EQ(context.bitsHigh, static_cast<std::uint32_t>(8 * total >> 32)) << call.length;
        // The pending block completed first, if any, then the whole blocks straight from the data
        // in one call.
        const std::uint32_t filled = call.pending == 0 ? 0 : 64 - call.pending;
        ASSERT_EQ(compressCalls.size(), filled == 0 ? 1u : 2u) << call.length;
        if (filled != 0) {
            EXPECT_EQ(compressCalls[0].blocks, context.block);
            EXPECT_EQ(compressCalls[0].blockCount, 1u);
        }
        EXPECT_EQ(compressCalls.back().blocks, data + filled);
        EXPECT_EQ(compressCalls.back().blockCount, (total - (filled == 0 ? 0 : 64)) / 64) << call.length;
        FreeZeroPages(zeros, call.length);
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

#if defined(SHA1_X86_PATHS)
// The feature bits by their numbers in Intel's SDM, vol. 2A, CPUID: leaf 1 ECX, leaf 7 EBX, and
// XCR0 (vol. 1, 13.3), apart from the names the code under test uses.
constexpr std::uint32_t ssse3Bit = 1u << 9, sse41Bit = 1u << 19, osxsaveBit = 1u << 27, avxBit = 1u << 28;
constexpr std::uint32_t bmi1Bit = 1u << 3, avx2Bit = 1u << 5, bmi2Bit = 1u << 8, shaBit = 1u << 29;
constexpr std::uint64_t x87State = 1, sseState = 2, ymmState = 4;

// A CPU as CPUID and XGETBV describe it, the path it must get, and for each faster path either
// null (it may run) or a word of the reason it may not.
struct Choice {
    const char* missing;
    CpuFeatures features;
    CompressBlocks expected;
    const char* hardwareWhyNot;
    const char* avx2WhyNot;
};

#if defined(SHA1_AVX2_PATH)
const CompressBlocks avx2Path = CompressBlocksAvx2;
#else
const CompressBlocks avx2Path = CompressBlocksPortable;
#endif

void ExpectPath(const CompressPath& path, CompressBlocks compress, const char* whyNot, const char* missing)
{
    if (whyNot == nullptr) {
        EXPECT_EQ(path.compress, compress) << path.name << ", missing " << missing;
        return;
    }
    EXPECT_EQ(path.compress, nullptr) << path.name << ", missing " << missing;
    ASSERT_NE(path.whyNot, nullptr) << path.name << ", missing " << missing;
    EXPECT_NE(std::string(path.whyNot).find(whyNot), std::string::npos)
        << path.name << ", missing " << missing << ": " << path.whyNot;
}

TEST(Sha1Dispatch, ChoosesByEachFeatureAlone)
{
    constexpr std::uint32_t ecx = ssse3Bit | sse41Bit | osxsaveBit | avxBit;
    constexpr std::uint32_t ebx = bmi1Bit | avx2Bit | bmi2Bit | shaBit;
    constexpr std::uint64_t xcr0 = x87State | sseState | ymmState;
    // Without the SHA extensions, each of the AVX2 path's requirements missing on its own.
    constexpr std::uint32_t noSha = ebx & ~shaBit;
    constexpr const char* noShaWhy = "SHA extensions";
    const Choice choices[] = {
        {"nothing", {ecx, ebx, xcr0}, CompressBlocksX86, nullptr, nullptr},
        {"SSSE3", {ecx & ~ssse3Bit, ebx, xcr0}, avx2Path, "SSSE3", nullptr},
        {"SSE4.1", {ecx & ~sse41Bit, ebx, xcr0}, avx2Path, "SSE4.1", nullptr},
        {"SHA", {ecx, noSha, xcr0}, avx2Path, noShaWhy, nullptr},
        {"SHA, AVX", {ecx & ~avxBit, noSha, xcr0}, CompressBlocksPortable, noShaWhy, "lacks AVX"},
        {"SHA, OSXSAVE", {ecx & ~osxsaveBit, noSha, 0}, CompressBlocksPortable, noShaWhy, "OSXSAVE"},
        {"SHA, XCR0 SSE", {ecx, noSha, xcr0 & ~sseState}, CompressBlocksPortable, noShaWhy, "XCR0"},
        {"SHA, XCR0 YMM", {ecx, noSha, xcr0 & ~ymmState}, CompressBlocksPortable, noShaWhy, "XCR0"},
        {"SHA, AVX2", {ecx, noSha & ~avx2Bit, xcr0}, CompressBlocksPortable, noShaWhy, "AVX2"},
        {"SHA, BMI1", {ecx, noSha & ~bmi1Bit, xcr0}, CompressBlocksPortable, noShaWhy, "BMI1"},
        {"SHA, BMI2", {ecx, noSha & ~bmi2Bit, xcr0}, CompressBlocksPortable, noShaWhy, "BMI2"},
        {"everything", {0, 0, 0}, CompressBlocksPortable, "SSSE3", "lacks AVX"},
    };
    for (const Choice& choice : choices) {
        EXPECT_EQ(ChooseCompress(choice.features), choice.expected) << "missing " << choice.missing;
        ExpectPath(HardwarePathFor(choice.features), CompressBlocksX86, choice.hardwareWhyNot, choice.missing);
#if defined(SHA1_AVX2_PATH)
        ExpectPath(Avx2PathFor(choice.features), CompressBlocksAvx2, choice.avx2WhyNot, choice.missing);
#endif
    }
}
#endif

TEST(Sha1Dispatch, AsksTheCpuOnlyWhereItPays)
{
#if defined(SHA1_X86_PATHS)
    // "abc" and the padding compress one or two blocks: far less than three trapped CPUIDs.
    for (std::uint64_t blocks : {0u, 1u, 2u, 255u}) {
        EXPECT_FALSE(WorthDetecting(blocks)) << blocks;
    }
    // From 16 KiB on, and for the longest argument Linux passes (128 KiB).
    for (std::uint64_t blocks : {256u, 2048u, 1u << 26}) {
        EXPECT_TRUE(WorthDetecting(blocks)) << blocks;
    }
#else
    EXPECT_TRUE(WorthDetecting(0)); // nothing to trap: the choice costs next to nothing
#endif
}

#if defined(__linux__) && defined(SHA1_X86_PATHS)
// Digests message with CPUID made to fault (SIGSEGV) in this process, then ends it with status 0.
void DigestWithCpuidFaulting(const std::string& message)
{
    syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0);
    DigestContext context;
    std::uint8_t digest[20];
    DigestStart(context);
    DigestAbsorb(context, message.data(), static_cast<std::uint32_t>(message.size()));
    DigestFinish(context, digest);
    _exit(0);
}
#endif

TEST(Sha1DispatchDeathTest, OnlyLargeCallsAskTheCpu)
{
#if defined(__linux__) && defined(SHA1_X86_PATHS)
    if (syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0) != 0) {
        GTEST_SKIP() << "CPUID cannot be made to fault here (no cpuid_fault, or an emulator)";
    }
    syscall(SYS_arch_prctl, ARCH_SET_CPUID, 1);
    // Each in a fresh process, which has chosen nothing yet: a forked one would inherit a choice.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // "abc", as Digestline digests it, must not ask; the longest argument Linux passes must.
    // Under the sanitizers the fault ends as a report with status 1: death, not a signal.
    EXPECT_EXIT(DigestWithCpuidFaulting("abc"), ::testing::ExitedWithCode(0), "");
    EXPECT_DEATH(DigestWithCpuidFaulting(std::string(131071, 'x')), "");
#else
    GTEST_SKIP() << "only Linux on x86 can make CPUID fault";
#endif
}

// What a kernel booted with this command line leaves out of /proc/cpuinfo's flags, among those
// that ReadsTheFeaturesTheSystemReports compares, while CPUID still reports it: the first entry of
// a clearcpuid= word that clears a compared flag, or a feature whose clearing takes one along;
// empty if none. Every such word counts: older kernels take each, newer ones the last.
std::string HiddenByClearcpuid(const std::string& cmdline)
{
    // Each entry is a flag's name in /proc/cpuinfo or its bit's number in the kernel's
    // arch/x86/include/asm/cpufeatures.h: 32 * word + bit, word 0 being CPUID leaf 1's EDX, 4 its
    // ECX and 9 leaf 7's EBX. Clearing fpu clears fxsr, fxsr sse and xsave, sse sse2, sse2 ssse3,
    // sse4_1 and sha_ni, xsave avx, and avx avx2 (arch/x86/kernel/cpu/cpuid-deps.c).
    static const struct {
        const char* name;
        std::uint64_t bit;
    } hiding[] = {
        {"fpu", 0}, {"fxsr", 24}, {"sse", 25}, {"sse2", 26},
        {"ssse3", 4 * 32 + 9}, {"sse4_1", 4 * 32 + 19}, {"xsave", 4 * 32 + 26}, {"avx", 4 * 32 + 28},
        {"bmi1", 9 * 32 + 3}, {"avx2", 9 * 32 + 5}, {"bmi2", 9 * 32 + 8}, {"sha_ni", 9 * 32 + 29},
    };
    const std::string option = "clearcpuid=";
    // Words are split at every byte up to ' ', and the option must begin one, as the kernel's
    // x86 option parser (arch/x86/lib/cmdline.c) has it.
    std::string word;
    for (std::size_t k = 0; k <= cmdline.size(); ++k) {
        if (k < cmdline.size() && static_cast<unsigned char>(cmdline[k]) > ' ') {
            word += cmdline[k];
            continue;
        }
        if (word.rfind(option, 0) == 0) {
            std::istringstream entries(word.substr(option.size()));
            for (std::string entry; std::getline(entries, entry, ',');) {
                // A number as the kernel's kstrtouint reads it: decimal digits after an optional
                // '+'. One beyond 32 bits (here 2^32) names nothing.
                const std::string digits = entry.rfind('+', 0) == 0 ? entry.substr(1) : entry;
                const bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
                std::uint64_t value = 0;
                for (std::size_t d = 0; number && d < digits.size(); ++d) {
                    value = std::min<std::uint64_t>(10 * value + static_cast<unsigned>(digits[d] - '0'), 1ull << 32);
                }
                for (const auto& flag : hiding) {
                    if (number ? value == flag.bit : entry == flag.name) {
                        return entry;
                    }
                }
            }
        }
        word.clear();
    }
    return "";
}

TEST(Sha1Dispatch, FindsWhatClearcpuidHides)
{
    const struct {
        const char* cmdline;
        const char* hidden;
    } cases[] = {
        {"", ""},
        {"panic=1", ""},
        {"console=ttyS0 quiet reboot=k panic=1 -- --init-arg\n", ""},
        {"clearcpuid=sha_ni", "sha_ni"},
        {"quiet clearcpuid=pku,avx2 panic=1\n", "avx2"},
        {"quiet\tclearcpuid=,bmi1,\n", "bmi1"},
        {"clearcpuid=pku clearcpuid=bmi2", "bmi2"},
        {"clearcpuid=ssse3", "ssse3"},
        {"clearcpuid=sse4_1", "sse4_1"},
        {"clearcpuid=xsave", "xsave"},
        {"clearcpuid=avx", "avx"},
        // Those whose clearing takes a compared flag along.
        {"clearcpuid=sse2", "sse2"},
        {"clearcpuid=sse", "sse"},
        {"clearcpuid=fxsr", "fxsr"},
        {"clearcpuid=fpu", "fpu"},
        // By number: sha_ni, avx2, bmi1, ssse3 and sse2, and sha_ni as kstrtouint also reads it.
        {"clearcpuid=317", "317"},
        {"clearcpuid=293", "293"},
        {"clearcpuid=291", "291"},
        {"clearcpuid=+137", "+137"},
        {"clearcpuid=026", "026"},
        {"clearcpuid=00000000317", "00000000317"},
        // Features whose clearing takes no compared flag along: sse4_2, avx512f, pku and fma, by
        // name and by number; and 2^32 + 317, which kstrtouint refuses.
        {"clearcpuid=sse4_2,avx512f,pku,fma", ""},
        {"clearcpuid=148,304,515,140", ""},
        {"clearcpuid=4294967613", ""},
        // Not clearcpuid=: names are matched exactly, and the option begins a word.
        {"clearcpuid=SHA_NI", ""},
        {"clearcpuid=sha", ""},
        {"noclearcpuid=avx2 xclearcpuid=317 acpi=clearcpuid=avx2", ""},
        {"clearcpuid avx2", ""},
        {"clearcpuid=", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HiddenByClearcpuid(c.cmdline), c.hidden) << c.cmdline;
    }
}

// Not under an emulator, whose /proc/cpuinfo is the host's.
TEST(Sha1DispatchNative, ReadsTheFeaturesTheSystemReports)
{
#if defined(__linux__) && defined(SHA1_X86_PATHS)
    // The kernel's flags, which it clears where the OS does not save a feature's state: the same
    // decisions must follow from them as from what ReadCpuFeatures reads.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    std::istringstream words(line.substr(line.find(':') + 1));
    std::vector<std::string> flags;
    for (std::string flag; words >> flag;) {
        flags.push_back(flag);
    }
    if (flags.empty()) {
        GTEST_SKIP() << "/proc/cpuinfo has no flags line";
    }
    const auto has = [&](std::initializer_list<const char*> wanted) {
        for (const char* flag : wanted) {
            if (std::find(flags.begin(), flags.end(), flag) == flags.end()) {
                return false;
            }
        }
        return true;
    };
    // A kernel booted with clearcpuid= leaves out of the flags what CPUID still reports.
    std::ifstream cmdline("/proc/cmdline");
    const std::string booted{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
    const std::string hidden = HiddenByClearcpuid(booted);
    if (!hidden.empty()) {
        GTEST_SKIP() << "the kernel's clearcpuid= names " << hidden
                     << ", which leaves a compared flag out of /proc/cpuinfo while CPUID still reports it";
    }
    const CpuFeatures features = ReadCpuFeatures();
    EXPECT_EQ(HardwarePathFor(features).compress != nullptr, has({"ssse3", "sse4_1", "sha_ni"}));
#if defined(SHA1_AVX2_PATH)
    EXPECT_EQ(Avx2PathFor(features).compress != nullptr, has({"xsave", "avx", "avx2", "bmi1", "bmi2"}));
#endif
#else
    GTEST_SKIP() << "only Linux on x86 is compared with /proc/cpuinfo";
#endif
}

TEST(Sha1Dispatch, LargeCallsTakeTheChosenPath)
{
    const CompressBlocks chosen = ChooseCompress(ReadCpuFeatures());
    const CompressBlocks small = CompressFor(1);
    EXPECT_TRUE(small == CompressBlocksPortable || small == chosen);
    EXPECT_EQ(CompressFor(2048), chosen);
    EXPECT_EQ(CompressFor(1), chosen); // once chosen, for every call

    const CompressPath hardware = HardwarePath();
    const CompressPath avx2 = Avx2Path();
    for (const CompressPath& path : {hardware, avx2}) {
        EXPECT_EQ(path.compress == nullptr, path.whyNot != nullptr) << path.name;
    }
    if (hardware.compress != nullptr) {
        std::cout << "SHA-1 path in use: " << hardware.name << "\n";
    } else if (avx2.compress != nullptr) {
        std::cout << "SHA-1 path in use: " << avx2.name << " (" << hardware.name << ": " << hardware.whyNot << ")\n";
    } else {
        std::cout << "SHA-1 path in use: portable (" << hardware.name << ": " << hardware.whyNot << "; " << avx2.name
                  << ": " << avx2.whyNot << ")\n";
    }
}

TEST(Sha1Dispatch, PublicFunctionsOnSmallAndLargeMessages)
{
    // Whichever paths they take: "abc" (FIPS 180-4 example), then 131071 bytes of 'x'
    // (hashlib.sha1(b"x" * 131071)).
    const std::string large(131071, 'x');
    for (const auto& [message, expected] :
         {std::pair<std::string, const char*>{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
          std::pair<std::string, const char*>{large, "ffb2a087b7eee54f550028a35d0400edd6570010"}}) {
        DigestContext context;
        std::uint8_t digest[20];
        DigestStart(context);
        DigestAbsorb(context, message.data(), static_cast<std::uint32_t>(message.size()));
        DigestFinish(context, digest);
        EXPECT_EQ(HexString(digest, 20), expected) << message.size();
    }
}

TEST_P(Sha1Path, HugeCallOfAlmostFourGibibytesAfterPendingByte)
{
    // A pending byte plus 2^32 - 1 more is the call whose arithmetic would wrap if it were done
    // naively.
    const std::size_t length = 0xffffffff;
    std::uint8_t* zeros = ZeroPages(length);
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

TEST_P(Sha1Path, HugeCallOfMoreThan2To26Blocks)
{
    // The last block of 2^26 + 1 starts 2^32 bytes in: an offset that 32 bits would wrap to the
    // first block's. The blocks are 2^32 + 55 zero bytes and their padding (FIPS 180-4, 5.1.1),
    // so H after them is that message's digest.
    if (sizeof(void*) < 8) {
        GTEST_SKIP() << "needs more than 4 GiB of address space";
    }
    const std::uint32_t blockCount = (1u << 26) + 1;
    const std::size_t length = std::size_t{64} * blockCount;
    std::uint8_t* blocks = ZeroPages(length);
    ASSERT_NE(blocks, nullptr);
    const std::uint64_t bits = 8 * std::uint64_t{length - 9};
    blocks[length - 9] = 0x80;
    for (std::size_t k = 0; k < 8; ++k) {
        blocks[length - 1 - k] = static_cast<std::uint8_t>(bits >> 8 * k);
    }
    std::uint32_t H[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}; // FIPS 180-4, 5.3.1
    compress(H, blocks, blockCount);
    FreeZeroPages(blocks, length);
    std::uint8_t digest[20];
    for (int k = 0; k < 20; ++k) {
        digest[k] = static_cast<std::uint8_t>(H[k / 4] >> (24 - 8 * (k % 4)));
    }
    // hashlib.sha1(bytes(2**32 + 55)), fed in 16 MiB pieces.
    EXPECT_EQ(HexString(digest, 20), "dd0f62a9aa8ab854db4503aa0ad787056dde0678");
}

} // namespace
