// Keyspool run as a user runs it: standard output, standard error and exit status, exactly.
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string nl = systemTexts.lineBreak;
const std::string usage = "Syntax" + nl + "   Keyspool <Key> <NumBytes> [DropN]" + nl;

// The RFC 6229 40-bit key 0x0102030405, as the raw bytes of an argument.
const std::string key40 = "\x01\x02\x03\x04\x05";

ProgramRun Keyspool(const std::vector<std::string>& args, const ProgramSetup& setup = {})
{
    std::vector<std::string> argv = {"Keyspool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(KEYSPOOL_PATH, argv, setup);
}

// The hex digits of a successful run, without the closing line break.
std::string Digits(const std::vector<std::string>& args)
{
    const ProgramRun run = Keyspool(args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.ends_with(nl));
    return run.out.substr(0, run.out.size() - nl.size());
}

void ExpectRun(const ProgramRun& run, const std::string& out, const std::string& err, int status)
{
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.exitStatus, status);
}

TEST(Keyspool, UsageForWrongArgumentCountOrEmptyKey)
{
    ExpectRun(Keyspool({}), usage, "", 1);
    ExpectRun(Keyspool({"k"}), usage, "", 1);
    ExpectRun(Keyspool({"k", "1", "2", "3"}), usage, "", 1);
    ExpectRun(Keyspool({"k", "1", "2", "3", "4"}), usage, "", 1);
    // An empty argument vector: current Linux delivers argc 1 with an empty argv[0], older
    // kernels argc 0. Either is a count without the argument, so the usage text.
    ExpectRun(RunProgram(KEYSPOOL_PATH, {}), usage, "", 1);
    ExpectRun(Keyspool({"", "4"}), usage, "", 1);
    ExpectRun(Keyspool({"", "4", "0"}), usage, "", 1);
}

TEST(Keyspool, RefusesTextOutsideTheCodePage)
{
    if (!onWindows) {
        GTEST_SKIP() << "only Windows converts arguments to a code page";
    }
    // Code page 1252: "é" is the one key byte 0xe9 (Python's ctypes over libcrypto's RC4 with the
    // key b"\xe9"); a key, a count or a drop count with text 1252 lacks would arrive altered.
    ExpectRun(Keyspool({"é", "8"}), "2d8a5156a1f4a338" + nl, "", 0);
    const std::string refused = "holds text that code page 1252 cannot carry exactly" + nl;
    ExpectRun(Keyspool({"Ω", "8"}), "", "Keyspool: argument 1 " + refused, 1);
    ExpectRun(Keyspool({"k", "\xef\xbc\x98"}), "", "Keyspool: argument 2 " + refused, 1); // fullwidth 8
    ExpectRun(Keyspool({"k", "8", "\xed\xa0\x80"}), "", "Keyspool: argument 3 " + refused, 1);
    // Before the count, which a converted argument could change (see Digestline's test).
    ExpectRun(Keyspool({"Ω"}), "", "Keyspool: argument 1 " + refused, 1);
}

TEST(Keyspool, RefusesOnlyLoneSurrogatesInTheUtf8CodePage)
{
#ifndef KEYSPOOL_UTF8_PATH
    GTEST_SKIP() << "only Windows converts arguments to a code page";
#else
    // A copy given code page 65001 by its manifest: "é日" is the key c3 a9 e6 97 a5 (Python's
    // ctypes over libcrypto's RC4, checked against RC4 written out in Python); a lone high
    // surrogate (0xd800) has no UTF-8 form.
    ExpectRun(RunProgram(KEYSPOOL_UTF8_PATH, {"Keyspool", "é日", "8"}), "a815ef944067ace0" + nl, "", 0);
    ExpectRun(RunProgram(KEYSPOOL_UTF8_PATH, {"Keyspool", "k", "8", "\xed\xa0\x80"}), "",
              "Keyspool: argument 3 holds text that code page 65001 cannot carry exactly" + nl, 1);
#endif
}

TEST(Keyspool, KnownKeystreams)
{
    // RFC 6229, section 2, offsets 0 and 4096; the text key from Python's ctypes over
    // libcrypto's RC4_set_key and RC4 with the 10 bytes "0102030405".
    ExpectRun(Keyspool({key40, "16"}), "b2396305f03dc027ccc3524a0a1118a8" + nl, "", 0);
    ExpectRun(Keyspool({key40, "16", "4096"}), "ff25b58995996707e51fbdf08b34d875" + nl, "", 0);
    ExpectRun(Keyspool({"0102030405", "16"}), "8acb08be23d97069711f7b447b92ba10" + nl, "", 0);
    // Wildcards are keys as typed, where a C runtime could expand them into file names (Windows):
    // libcrypto's RC4 through Python's ctypes, checked against RC4 written out in Python.
    ExpectRun(Keyspool({"*", "8"}), "d7127effca11359e" + nl, "", 0);
    ExpectRun(Keyspool({"?", "8"}), "4ce3e275254fa36a" + nl, "", 0);
    ExpectRun(Keyspool({"*.*", "8"}), "4ccf9cc507b71623" + nl, "", 0);
}

TEST(Keyspool, LongKeysUseTheirFirst256Bytes)
{
    // Byte k of the key is "a..zA..Z0..9"[(31k^2 + 7k + 11) mod 62]; the answers are Python's
    // ctypes over libcrypto's RC4_set_key and RC4, 64 bytes each.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const auto key = [&](std::size_t length) {
        std::string bytes;
        for (std::size_t k = 0; k < length; ++k) {
            bytes += alphabet[(31 * k * k + 7 * k + 11) % 62];
        }
        return bytes;
    };
    const std::string first256 = "ebe69d8c0c9bdc203eb4e05d70e9a58aaae319515369006e47f5e25cb7329f3e"
                                 "40282eea3284f8e705f4cf7bba869f45b07d0d5ba6123ea0cdc3ea858010783b";
    ExpectRun(Keyspool({key(255), "64"}),
              "ebe69d8c0c9bdc203eb4e05d70e9a58aaae319515369006e47f5e25cb7329f3e"
              "40282eea3284f8e70595cf7be0869f45007d0d5ba6caf8c1e36a86f3c8f276b0" + nl, "", 0);
    for (std::size_t length : {256u, 257u, 300u, 4096u}) {
        ExpectRun(Keyspool({key(length), "64"}), first256 + nl, "", 0);
    }
}

TEST(Keyspool, ZeroBytesPrintOnlyTheLineBreak)
{
    ExpectRun(Keyspool({"k", "0"}), nl, "", 0);
    ExpectRun(Keyspool({"k", "0", "5"}), nl, "", 0);
}

TEST(Keyspool, ChunksLeaveNoTrace)
{
    // Fills of 1024 bytes and writes of 65536 bytes' text: each boundary, and a byte either side.
    const std::string longer = Digits({"k", "131073", "7"});
    ASSERT_EQ(longer.size(), 262146u);
    for (std::size_t count : {1u, 1023u, 1024u, 1025u, 2048u, 2049u, 65535u, 65536u, 65537u, 131072u}) {
        EXPECT_EQ(Digits({"k", std::to_string(count), "7"}), longer.substr(0, 2 * count)) << count;
    }
}

TEST(Keyspool, DropSkipsTheLeadingBytes)
{
    const std::string whole = Digits({"some key", "2100"});
    EXPECT_EQ(Digits({"some key", "1100", "1000"}), whole.substr(2000));
}

TEST(Keyspool, CountsAreReadAsAtoiReadsThem)
{
    // Each text with the value that glibc's atoi gives it on 64-bit Linux (Python's ctypes over
    // libc.atoi), modulo 2^32: every white-space character of C, signs, leading zeros, bases that
    // atoi does not know, trailing text, and values past the 64-bit range, which saturate.
    const std::string first12 = Digits({"k", "12"});
    const struct {
        const char* text;
        std::size_t value;
    } counts[] = {
        {"abc", 0}, {"", 0}, {"-0", 0}, {"007", 7}, {"0x10", 0}, {"010", 10}, {"+12", 12}, {"+-12", 0},
        {"- 12", 0}, {" 12", 12}, {"\t12", 12}, {"\n12", 12}, {"\v12", 12}, {"\f12", 12}, {"\r12", 12},
        {" \t\n\v\f\r12", 12}, {"12abc", 12}, {"1 2", 1}, {"4294967296", 0}, {"4294967308", 12},
        {"-4294967284", 12}, {"-9223372036854775808", 0}, {"-9223372036854775809", 0},
        {"-99999999999999999999", 0},
    };
    for (const auto& c : counts) {
        ExpectRun(Keyspool({"k", c.text}), first12.substr(0, 2 * c.value) + nl, "", 0);
    }

    const std::string from1 = Digits({"k", "11", "1"});
    const struct {
        const char* dropN;
        std::string expected;
    } drops[] = {
        {"0", first12}, {"xyz", first12}, {"", first12}, {"4294967296", first12}, {"-4294967295", from1},
        {" +1", from1}, {"\n001", from1},
    };
    for (const auto& d : drops) {
        EXPECT_EQ(Digits({"k", "12", d.dropN}).substr(0, 22), d.expected.substr(0, 22)) << d.dropN;
    }
}

TEST(Keyspool, NegativeAndHugeCountsAskForGibibytes)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGPIPE: a reader that leaves is a write error (StopsWhenTheReaderLeaves)";
#else
    // The reader takes 32 digits and leaves; the default SIGPIPE then ends the run quietly. glibc's
    // atoi gives -1 past 2^63 (strtol saturates), -12 and -2^31 as written, 2^31 - 1 below -2^31.
    for (const char* count : {"-1", "-12", "9223372036854775807", "9223372036854775808", "99999999999999999999",
                              "2147483648", "-2147483649"}) {
        ProgramSetup reader;
        reader.readLimit = 32;
        const ProgramRun run = Keyspool({"k", count}, reader);
        EXPECT_EQ(run.out.substr(0, 32), "6fe2a051c7cfa68e9b66e4bef6c04143") << count;
        EXPECT_EQ(run.err, "") << count;
        EXPECT_EQ(run.signal, SIGPIPE) << count;
    }
#endif
}

TEST(Keyspool, StopsAtTheFirstWriteError)
{
    if (!CanWrite(systemTexts.fullDevice)) {
        GTEST_SKIP() << "no " << systemTexts.fullDevice << " here";
    }
    const std::string full = "Keyspool: write error: " + DiskFullReason() + nl;
    ExpectRun(Keyspool({"k", "10"}, {.stdoutPath = systemTexts.fullDevice}), "", full, 1);
    // Without the check, this run would go on through 4294967295 bytes.
    ExpectRun(Keyspool({"k", "-1"}, {.stdoutPath = systemTexts.fullDevice, .deadlineSeconds = 20}), "", full, 1);
    // The usage text too, for a wrong count and for an empty key: left to exit's flush, its
    // failure would go unsaid.
    ExpectRun(Keyspool({"k"}, {.stdoutPath = systemTexts.fullDevice}), "", full, 1);
    ExpectRun(Keyspool({"", "16"}, {.stdoutPath = systemTexts.fullDevice}), "", full, 1);
}

TEST(Keyspool, ReportsTheDiskFullAfterAWriteTakenInPart)
{
    // A disk with room for part of the first 128 KiB write, which CI mounts (64 KiB) and names in
    // SMALL_DISK: the system takes the write in part, and the reason must still be its own.
    const char* disk = std::getenv("SMALL_DISK");
    if (disk == nullptr) {
        GTEST_SKIP() << "no small disk named in SMALL_DISK";
    }
    const std::string file = std::string(disk) + "/keystream.txt";
    ASSERT_TRUE(MakeEmptyFile(file)) << file;
    const ProgramRun run = Keyspool({"k", "100000"}, {.stdoutPath = file});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string said = "Keyspool: write error: ";
    ASSERT_TRUE(run.err.starts_with(said)) << run.err;
    if (UnderWine() && run.err == said + "Invalid argument" + nl) {
        GTEST_SKIP() << "wine's msvcrt turns a WriteFile that wrote in part into EINVAL, from a "
                        "GetLastError of 0, where Microsoft's documents ENOSPC for a full disk: the "
                        "Windows branch of this test runs only on native Windows";
    }
    EXPECT_TRUE(run.err == said + DiskFullReason() + nl || (onWindows && run.err == said + "No space left on device" + nl))
        << run.err;
}

TEST(Keyspool, StopsWhenTheReaderLeaves)
{
    // With SIGPIPE ignored (POSIX) or none at all (Windows), the write fails: reported, not
    // carried on through 4294967295 bytes.
    ProgramSetup reader;
    reader.ignoreSigpipe = true;
    reader.readLimit = 32;
    reader.deadlineSeconds = 20;
    const ProgramRun run = Keyspool({"k", "-1"}, reader);
    EXPECT_FALSE(run.timedOut);
    const std::vector<std::string> reasons = ReaderGoneReasons();
    EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(),
                            [&](const std::string& reason) { return run.err == "Keyspool: write error: " + reason + nl; }))
        << run.err;
    EXPECT_EQ(run.exitStatus, 1);
}

} // namespace
