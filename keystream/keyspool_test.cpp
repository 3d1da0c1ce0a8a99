// Keyspool run as a user runs it: standard output, standard error and exit status, exactly.
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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
}

TEST(Keyspool, KnownKeystreams)
{
    // RFC 6229, section 2, offsets 0 and 4096; the text key from Python's ctypes over
    // libcrypto's RC4_set_key and RC4 with the 10 bytes "0102030405".
    ExpectRun(Keyspool({key40, "16"}), "b2396305f03dc027ccc3524a0a1118a8" + nl, "", 0);
    ExpectRun(Keyspool({key40, "16", "4096"}), "ff25b58995996707e51fbdf08b34d875" + nl, "", 0);
    ExpectRun(Keyspool({"0102030405", "16"}), "8acb08be23d97069711f7b447b92ba10" + nl, "", 0);
}

TEST(Keyspool, ZeroBytesPrintOnlyTheLineBreak)
{
    ExpectRun(Keyspool({"k", "0"}), nl, "", 0);
    ExpectRun(Keyspool({"k", "0", "5"}), nl, "", 0);
}

TEST(Keyspool, ChunksLeaveNoTrace)
{
    const std::string longer = Digits({"k", "3000", "7"});
    ASSERT_EQ(longer.size(), 6000u);
    for (std::size_t count : {1u, 1023u, 1024u, 1025u, 2048u, 2049u}) {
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
    const std::string first12 = Digits({"k", "12"});
    const struct {
        const char* numBytes;
        std::string expected;
    } counts[] = {
        {"abc", ""}, {"", ""}, {"-0", ""}, {"4294967296", ""},
        {"12abc", first12}, {"  +7", first12.substr(0, 14)}, {"\t12", first12},
    };
    for (const auto& c : counts) {
        ExpectRun(Keyspool({"k", c.numBytes}), c.expected + nl, "", 0);
    }

    const std::string from1 = Digits({"k", "11", "1"});
    const struct {
        const char* dropN;
        std::string expected;
    } drops[] = {
        {"0", first12}, {"xyz", first12}, {"", first12}, {"4294967296", first12}, {"-4294967295", from1},
    };
    for (const auto& d : drops) {
        EXPECT_EQ(Digits({"k", "12", d.dropN}).substr(0, 22), d.expected.substr(0, 22)) << d.dropN;
    }
}

TEST(Keyspool, NegativeCountAsksForNearlyFourGibibytes)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGPIPE: a reader that leaves is a write error (StopsWhenTheReaderLeaves)";
#else
    // The reader takes 32 digits and leaves; the default SIGPIPE then ends the run quietly.
    ProgramSetup reader;
    reader.readLimit = 32;
    const ProgramRun run = Keyspool({"k", "-1"}, reader);
    EXPECT_EQ(run.out.substr(0, 32), "6fe2a051c7cfa68e9b66e4bef6c04143");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.signal, SIGPIPE);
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
