/*
 * Checks the RC4 engine in two ways: against fixed streams in hex, and against a byte-at-a-time
 * reference whose i, j and S must equal the engine's after the same number of steps. A
 * KeystreamState is first keyed by KeystreamSetup, which also discards the first drop bytes, and
 * each KeystreamFill then carries the stream on from where the record stands. Keystream wraps that
 * pair for tests that need bytes alone; tests of the state keep a record of their own. The
 * reference follows the same path through PlainSetup and PlainStep.
 */
#include "rc4.h"
#include "hex_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace {

// A deliberately plain RC4, a byte a step, written from the published algorithm apart from the
// engine: the reference that the engine's unrolled and read-ahead loops are held against.
struct PlainRc4 {
    // Both indices start at zero and stay in 0..255. S has no initial value, so a PlainRc4 is
    // usable only once PlainSetup has filled it.
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    std::uint8_t S[256];
};

// Advances before it reads, so the first step after setup uses S[1], not S[0]. Two table bytes can
// add up to 510, hence the reduction before the sum serves as an index.
std::uint8_t PlainStep(PlainRc4& r)
{
    r.i = (r.i + 1) % 256;
    r.j = (r.j + r.S[r.i]) % 256;
    std::swap(r.S[r.i], r.S[r.j]);
    return r.S[(r.S[r.i] + r.S[r.j]) % 256];
}

// The key must not be empty, since its length is a divisor here. The discarded bytes are ordinary
// steps whose results are ignored, which leaves i at drop % 256.
PlainRc4 PlainSetup(const std::vector<std::uint8_t>& key, std::uint32_t drop)
{
    PlainRc4 r;
    for (std::uint32_t n = 0; n < 256; ++n) {
        r.S[n] = static_cast<std::uint8_t>(n);
    }
    // The key schedule has a j of its own: r.j must still be 0 when the first keystream byte is
    // made.
    std::uint32_t j = 0;
    for (std::uint32_t n = 0; n < 256; ++n) {
        // The key repeats until all 256 entries have been visited. With key 01 02 03 04 05, n = 0
        // gives j = 0 + 0 + 1 = 1 and swaps S[0] with S[1]; n = 1 then finds S[1] = 0, so j = 1 +
        // 0 + 2 = 3.
        j = (j + r.S[n] + key[n % key.size()]) % 256;
        std::swap(r.S[n], r.S[j]);
    }
    for (std::uint32_t n = 0; n < drop; ++n) {
        PlainStep(r);
    }
    return r;
}

// Makes the stream in one fill on a fresh record, so the result depends on the key, drop and count
// alone. Tests that split their fills use it as the undivided stream to compare with.
std::vector<std::uint8_t> Keystream(const std::vector<std::uint8_t>& key, std::uint32_t drop, std::uint32_t count)
{
    KeystreamState state;
    KeystreamSetup(state, key.data(), static_cast<std::uint32_t>(key.size()), drop);
    std::vector<std::uint8_t> out(count);
    KeystreamFill(state, out.data(), count);
    return out;
}

// There are as many entries as possible byte values, so if each value is present none can be
// repeated. Swaps keep this property; a lost or doubled write to S breaks it.
bool IsPermutation(const std::uint8_t (&S)[256])
{
    bool seen[256] = {};
    for (std::uint8_t value : S) {
        seen[value] = true;
    }
    for (bool present : seen) {
        if (!present) {
            return false;
        }
    }
    return true;
}

// Compares field by field, not the whole record at once, so that padding could not affect the
// result and a failure shows which part differs.
void ExpectSameState(const KeystreamState& actual, const KeystreamState& expected)
{
    EXPECT_EQ(actual.i, expected.i);
    EXPECT_EQ(actual.j, expected.j);
    EXPECT_EQ(0, std::memcmp(actual.S, expected.S, sizeof actual.S));
}

// Sixteen keystream bytes, in lower-case hex as HexString writes them, that begin offset bytes
// into the stream.
struct Vector {
    std::uint32_t offset;
    const char* bytes;
};

const std::vector<std::uint8_t> key40 = {0x01, 0x02, 0x03, 0x04, 0x05};

// RFC 6229, section 2: the 40-bit key 0x0102030405.
const Vector rfc6229Key40[] = {
    {0, "b2396305f03dc027ccc3524a0a1118a8"},    {16, "6982944f18fc82d589c403a47a0d0919"},
    {240, "28cb1132c96ce286421dcaadb8b69eae"},  {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {496, "42b7d0cdd918a8a33dd51781c81f4041"},  {512, "6459844432a7da923cfb3eb4980661f6"},
    {752, "ec10327bde2beefd18f9277680457e22"},  {768, "eb62638d4f0ba1fe9fca20e05bf8ff2b"},
    {1008, "45129048e6a0ed0b56b490338f078da5"}, {1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
    {1520, "3294f744d8f9790507e70f62e5bbceea"}, {1536, "d8729db41882259bee4f825325f5a130"},
    {2032, "1eb14a0c13b3bf47fa2a0ba93ad45b8b"}, {2048, "cc582f8ba9f265e2b1be9112e975d2d7"},
    {3056, "f2e30f9bd102ecbf75aaade9bc35c43c"}, {3072, "ec0e11c479dc329dc8da7968fe965681"},
    {4080, "068326a2118416d21f9d04b2cd1ca050"}, {4096, "ff25b58995996707e51fbdf08b34d875"},
};

const std::vector<std::uint8_t> key128 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The 128-bit key 0x0102...10: `head -c 4112 /dev/zero | openssl enc -rc4 -K 0102030405060708090a0b0c0d0e0f10
// -provider legacy -provider default | xxd -p -c 16` (the same values stand in RFC 6229).
const Vector key128Stream[] = {
    {0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {240, "065902e4b620f6cc36c8589f66432f2b"},
    {256, "d39d566bc6bce3010768151549f3873f"},
    {4096, "a36a4c301ae8ac13610ccbc12256cacc"},
};

// Reaches each offset by two routes: discarding up to it during setup, and generating everything
// before it. Agreement on both shows that the discard and the fill advance the state alike.
TEST(Rc4, KnownStreamsByDropAndByFillingPast)
{
    const struct {
        const std::vector<std::uint8_t>& key;
        const Vector* vectors;
        std::size_t count;
    } keys[] = {{key40, rfc6229Key40, std::size(rfc6229Key40)}, {key128, key128Stream, std::size(key128Stream)}};
    for (const auto& k : keys) {
        // 4112 is 4096 + 16, just enough for the vector with the highest offset.
        const std::vector<std::uint8_t> prefix = Keystream(k.key, 0, 4112);
        for (std::size_t n = 0; n < k.count; ++n) {
            const Vector& v = k.vectors[n];
            EXPECT_EQ(HexString(Keystream(k.key, v.offset, 16).data(), 16), v.bytes) << "drop " << v.offset;
            EXPECT_EQ(HexString(prefix.data() + v.offset, 16), v.bytes) << "filled past " << v.offset;
        }
    }
}

// The engine's state after each call must be the plain RC4's, exactly.
void ExpectPlainState(const KeystreamState& actual, const PlainRc4& expected)
{
    EXPECT_EQ(actual.i, expected.i);
    EXPECT_EQ(actual.j, expected.j);
    EXPECT_EQ(0, std::memcmp(actual.S, expected.S, sizeof actual.S));
}

// Key byte k is k * k * 31 + k * 7 + 11 (mod 256), or 0xa7 for the one-byte key: the first and
// the 256th bytes differ, and every key of 256 bytes or more has the same first 256.
std::vector<std::uint8_t> PatternKey(std::size_t length)
{
    std::vector<std::uint8_t> key(length, 0xa7);
    for (std::size_t k = 0; length > 1 && k < length; ++k) {
        // For example k = 0 gives 11 and k = 255 gives 35, while k = 256 gives 11 again because
        // the terms in k vanish modulo 256. A length of one skips the loop and keeps the fill
        // value.
        key[k] = static_cast<std::uint8_t>(k * k * 31 + k * 7 + 11);
    }
    return key;
}

// The 255-byte and 256-byte keys differ in one schedule step: at n = 255 the shorter key wraps to
// its byte 0 (11) where the longer supplies 35. Their streams agree for the first 21 bytes, so a
// comparison of 16 would not tell them apart.
TEST(Rc4, KnownStreamsForShortAndLongKeys)
{
    // Python's ctypes over libcrypto's RC4_set_key and RC4 with PatternKey(length), 32 bytes.
    const struct {
        std::size_t length;
        const char* stream;
    } cases[] = {
        {1, "bbaf4dc8af3042dcb17e18c68c15d5c1522af0b365038ec625d49757004b748e"},
        {255, "7688ed5460b92b9583a720469ba5e32789abdd187a575bc7702c5ace439a2f33"},
        {256, "7688ed5460b92b9583a720469ba5e32789abdd187a97d4975e7f4e71da596d43"},
        {257, "7688ed5460b92b9583a720469ba5e32789abdd187a97d4975e7f4e71da596d43"},
        {300, "7688ed5460b92b9583a720469ba5e32789abdd187a97d4975e7f4e71da596d43"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexString(Keystream(PatternKey(c.length), 0, 32).data(), 32), c.stream) << c.length << "-byte key";
    }
}

TEST(Rc4, DiscardMatchesPlainRc4ForEveryEndingIndex)
{
    // Every drop residue modulo 8 at every index i the discard can end on, twice round, and
    // counts whose blocks of eight cross the wrap many times.
    const std::vector<std::uint8_t> key = PatternKey(13);
    std::vector<std::uint32_t> drops;
    for (std::uint32_t drop = 0; drop < 520; ++drop) {
        drops.push_back(drop);
    }
    // Longer discards that end at different places: 4093 leaves i at 253, 4096 at 0, 65535 at 255
    // and 65543 at 7.
    drops.insert(drops.end(), {4093, 4096, 65535, 65536 + 7});
    for (std::uint32_t drop : drops) {
        KeystreamState state;
        KeystreamSetup(state, key.data(), static_cast<std::uint32_t>(key.size()), drop);
        SCOPED_TRACE(drop);
        ExpectPlainState(state, PlainSetup(key, drop));
    }
}

TEST(Rc4, FillsMatchPlainRc4FromEveryIndex)
{
    // Each fill size on its own, and all of them in a row, beginning at every index i.
    const std::vector<std::uint8_t> key = PatternKey(13);
    const std::uint32_t sizes[] = {1, 7, 8, 63, 64, 65, 1024, 4093, 3, 200};
    // As long as the largest size. After a smaller fill the tail still holds older bytes, so the
    // comparisons below stop at the end of expected.
    std::vector<std::uint8_t> out(4093);
    // Discarding start bytes leaves i equal to start, so this loop covers each index a fill can
    // begin on.
    for (std::uint32_t start = 0; start < 256; ++start) {
        KeystreamState initial;
        KeystreamSetup(initial, key.data(), static_cast<std::uint32_t>(key.size()), start);
        const PlainRc4 plainInitial = PlainSetup(key, start);
        // The row pair is carried from one size to the next, while the alone pair is copied afresh
        // from the initial state. In a row, the fills begin 0, 1, 8, 16, 79 and so on bytes after
        // start, which varies their alignment too.
        KeystreamState row = initial;
        PlainRc4 plainRow = plainInitial;
        for (std::uint32_t count : sizes) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", " << count << " bytes");
            std::vector<std::uint8_t> expected(count);
            KeystreamState alone = initial;
            PlainRc4 plainAlone = plainInitial;
            for (std::uint8_t& byte : expected) {
                byte = PlainStep(plainAlone);
            }
            KeystreamFill(alone, out.data(), count);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
            ExpectPlainState(alone, plainAlone);

            for (std::uint8_t& byte : expected) {
                byte = PlainStep(plainRow);
            }
            KeystreamFill(row, out.data(), count);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << "in a row";
            ExpectPlainState(row, plainRow);
        }
    }
}

// The key's length is passed apart from its bytes, so the zero in second place must count as key
// material. A setup that stopped there would key with 0x61 alone.
TEST(Rc4, KeyWithZeroByteIsTakenWhole)
{
    // `head -c 32 /dev/zero | openssl enc -rc4-40 -K 6100626364 -provider legacy -provider default | xxd -p -c 32`
    EXPECT_EQ(HexString(Keystream({0x61, 0x00, 0x62, 0x63, 0x64}, 0, 32).data(), 32),
              "44a68d509cbc85ff64dbaf67e69532376f62263062bedd8491d3da6e8f4222f7");
}

TEST(Rc4, SuccessiveFillsContinueOneStream)
{
    // The pieces mix single bytes, sizes on both sides of 64, an empty fill between two others,
    // and long runs. The empty one must not disturb the stream that the next piece continues.
    const std::vector<std::vector<std::uint32_t>> splits = {
        {1, 1024, 0, 1}, {63, 64, 65, 7, 1}, {8, 8, 3, 2000}, {4096},
    };
    for (const auto& split : splits) {
        KeystreamState state;
        KeystreamSetup(state, key40.data(), 5, 3);
        std::vector<std::uint8_t> pieces;
        for (std::uint32_t count : split) {
            std::vector<std::uint8_t> out(count);
            KeystreamFill(state, out.data(), count);
            pieces.insert(pieces.end(), out.begin(), out.end());
            EXPECT_LT(state.i, 256u);
            EXPECT_LT(state.j, 256u);
            EXPECT_TRUE(IsPermutation(state.S));
        }
        // Uses the same drop of 3 as the pieces, and their total length: the first split, for
        // instance, adds up to 1026 bytes.
        const std::vector<std::uint8_t> whole = Keystream(key40, 3, static_cast<std::uint32_t>(pieces.size()));
        EXPECT_EQ(pieces, whole) << "split starting " << split[0];
    }
}

TEST(Rc4, IndexAfterDrop)
{
    // The expected i is the drop modulo 256, so 256 and 768 both return to 0. The final j depends
    // on the key, so it is checked only for range, except with no drop, when it has not yet moved.
    const struct {
        std::uint32_t drop, i;
    } cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 0}, {768, 0}};
    for (const auto& c : cases) {
        KeystreamState state;
        KeystreamSetup(state, key40.data(), 5, c.drop);
        EXPECT_EQ(state.i, c.i) << "drop " << c.drop;
        EXPECT_LT(state.j, 256u);
        if (c.drop == 0) {
            EXPECT_EQ(state.j, 0u);
        }
        EXPECT_TRUE(IsPermutation(state.S));
    }
}

TEST(Rc4, FillWritesExactlyCountBytes)
{
    for (std::uint32_t count : {0u, 1u, 7u, 63u, 64u, 65u, 1024u}) {
        KeystreamState state;
        KeystreamSetup(state, key40.data(), 5, 0);
        const KeystreamState before = state;
        // Sixteen marker bytes stand on each side of the area to be filled, to reveal a write that
        // starts early or runs over the end.
        std::vector<std::uint8_t> buffer(count + 32, 0xa5);
        KeystreamFill(state, buffer.data() + 16, count);
        for (std::uint32_t k = 0; k < 16; ++k) {
            EXPECT_EQ(buffer[k], 0xa5) << "before, count " << count;
            EXPECT_EQ(buffer[16 + count + k], 0xa5) << "after, count " << count;
        }
        EXPECT_EQ(HexString(buffer.data() + 16, count), HexString(Keystream(key40, 0, count).data(), count));
        // With no bytes to compare, what remains to check is that an empty fill leaves the indices
        // and table as they were.
        if (count == 0) {
            ExpectSameState(state, before);
        }
    }
}

TEST(Rc4, KeyBytesPastTheFirst256AreNotRead)
{
    std::vector<std::uint8_t> key300(300);
    for (std::size_t k = 0; k < key300.size(); ++k) {
        key300[k] = static_cast<std::uint8_t>(k * 7 + 1);
    }
    KeystreamState longKey;
    KeystreamState shortKey;
    // Both calls read the same buffer and differ only in the length given, so equal states mean
    // that the extra 44 bytes had no effect.
    KeystreamSetup(longKey, key300.data(), 300, 768);
    KeystreamSetup(shortKey, key300.data(), 256, 768);
    ExpectSameState(longKey, shortKey);
}

TEST(Rc4, SetupIgnoresWhatTheRecordHeld)
{
    KeystreamState fresh;
    std::memset(&fresh, 0, sizeof fresh);
    KeystreamSetup(fresh, key40.data(), 5, 10);

    KeystreamState garbage;
    std::memset(&garbage, 0xa5, sizeof garbage);
    KeystreamSetup(garbage, key40.data(), 5, 10);
    ExpectSameState(garbage, fresh);

    // A record that has already produced output under another key is keyed again. Its old indices
    // and permuted table must leave no trace, or a reused record would give a different stream
    // from a new one.
    KeystreamState used;
    KeystreamSetup(used, key128.data(), 16, 0);
    std::uint8_t out[100];
    KeystreamFill(used, out, sizeof out);
    KeystreamSetup(used, key40.data(), 5, 10);
    ExpectSameState(used, fresh);
}

// The plain reference cannot serve here, as it divides by the key length. A null key of length
// zero must skip the key mixing and leave S[n] = n, while a discard still steps the generator: 300
// bytes bring i to 44.
TEST(Rc4, EmptyKeyLeavesIdentityPermutationBeforeDiscard)
{
    KeystreamState state;
    std::memset(&state, 0xa5, sizeof state);
    KeystreamSetup(state, nullptr, 0, 0);
    EXPECT_EQ(state.i, 0u);
    EXPECT_EQ(state.j, 0u);
    for (std::uint32_t n = 0; n < 256; ++n) {
        EXPECT_EQ(state.S[n], n);
    }
    KeystreamSetup(state, nullptr, 0, 300);
    EXPECT_EQ(state.i, 300u % 256);
    EXPECT_TRUE(IsPermutation(state.S));
}

} // namespace
