// Digestline run as a user runs it: standard output, standard error and exit status, exactly.
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string nl = systemTexts.lineBreak;
const std::string usage = "Syntax" + nl + "   Digestline <String>" + nl;

ProgramRun Digestline(const std::vector<std::string>& args, const ProgramSetup& setup = {})
{
    std::vector<std::string> argv = {"Digestline"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(DIGESTLINE_PATH, argv, setup);
}

void ExpectRun(const ProgramRun& run, const std::string& out, const std::string& err, int status)
{
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.exitStatus, status);
}

std::string ByteRange(int first, int last)
{
    std::string bytes;
    for (int value = first; value <= last; ++value) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

TEST(Digestline, UsageForAnyOtherArgumentCount)
{
    ExpectRun(Digestline({}), usage, "", 1);
    ExpectRun(Digestline({"a", "b"}), usage, "", 1);
    ExpectRun(Digestline({"a", "b", "c"}), usage, "", 1);
    // An empty argument vector: current Linux delivers argc 1 with an empty argv[0], older
    // kernels argc 0. Either is a count without the argument, so the usage text.
    ExpectRun(RunProgram(DIGESTLINE_PATH, {}), usage, "", 1);
}

TEST(Digestline, DigestsTheArgumentLiterally)
{
    // Digests from Python's hashlib.sha1 of the same bytes.
    const struct {
        std::string argument;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"*", "df58248c414f342c81e056b40bee12d17a08bf61"},
        {"?", "5bab61eb53176449e25c2c82f172b82cb13ffb9d"},
        {" ", "b858cb282617fb0956d960215c8e84d1ccf909c6"},
        {"  lead", "7707bc2c05c74445f1d36da8b0851ddbfd9867e0"},
        {"trail  ", "391cd6e904b70871513173003bba0b2c66cf9e1c"},
        {"in side", "9cf8ff04a34d1302659f1e616f2a9df045f4bfc6"},
        {"tab\there\nnewline", "65242404409ebed50f667a3da6dec97e9ab880e8"},
    };
    for (const auto& c : cases) {
        ExpectRun(Digestline({c.argument}), c.digest + nl, "", 0);
    }
}

TEST(Digestline, HighBytesAsTheyArrive)
{
    if (onWindows) {
        GTEST_SKIP() << "Windows passes arguments as text, not bytes: see ArgumentsInTheCodePage";
    }
    // hashlib.sha1(bytes(range(0x80, 0x100))).
    ExpectRun(Digestline({ByteRange(0x80, 0xff)}), "87f0c35852e65ad707f37c05fb03dc6e68aa4fbf\n", "", 0);
}

TEST(Digestline, ArgumentsInTheCodePage)
{
    if (!onWindows) {
        GTEST_SKIP() << "only Windows converts arguments to a code page";
    }
    // The tests run in code page 1252: hashlib.sha1 of the code-page bytes, "é" 0xe9, "€" 0x80.
    ExpectRun(Digestline({"é"}), "1599e9fa41ec68c80230491902786bee889f5bcb" + nl, "", 0);
    ExpectRun(Digestline({"€"}), "c78ebd3c85a39a596d9f5cfd2b8d240bc1b9c125" + nl, "", 0);
    ExpectRun(Digestline({"é€"}), "dd859db5b7c237e6cb63165be80409324d614c51" + nl, "", 0);
    // Text that 1252 lacks would arrive as a look-alike ("O" for omega) or "?": refused. The last
    // two are a character outside the BMP and a lone high surrogate (0xd800).
    const std::string refused = "Digestline: argument 1 holds text that code page 1252 cannot carry exactly" + nl;
    for (const std::string text : {"日本", "Ω", "\xf0\x9f\x98\x80", "\xed\xa0\x80"}) {
        ExpectRun(Digestline({text}), "", refused, 1);
    }
    // Checked before the count, since a fullwidth quote or space (U+FF02, U+3000) that the code
    // page turns into its plain form could split the line into other arguments. Wine splits the
    // line into wide arguments first, so that split cannot be shown here; a wrong count beside a
    // refused argument shows the order.
    ExpectRun(Digestline({"Ω", "x"}), "", refused, 1);
}

TEST(Digestline, ArgumentsInTheUtf8CodePage)
{
#ifndef DIGESTLINE_UTF8_PATH
    GTEST_SKIP() << "only Windows converts arguments to a code page";
#else
    // A copy given code page 65001 by its manifest digests the UTF-8 bytes of any text:
    // hashlib.sha1("日本é€😀".encode()).
    ExpectRun(RunProgram(DIGESTLINE_UTF8_PATH, {"Digestline", "日本é€😀"}),
              "18c409ebc0746f77c6ac9188bc336771751bf2ca" + nl, "", 0);
    // A lone high surrogate (0xd800) has no UTF-8 form.
    ExpectRun(RunProgram(DIGESTLINE_UTF8_PATH, {"Digestline", "\xed\xa0\x80"}), "",
              "Digestline: argument 1 holds text that code page 65001 cannot carry exactly" + nl, 1);
#endif
}

TEST(Digestline, LongestArgumentThatFits)
{
    if (onWindows) {
        // A command line holds 32767 UTF-16 units with its terminator: "Digestline ", then 32755.
        // hashlib.sha1(b"a" * 32755).
        ExpectRun(Digestline({std::string(32755, 'a')}), "05fcf9a4bc05f51eb3b26bd81bc4edb848030287" + nl, "", 0);
        return;
    }
    // Linux: 131071 bytes, byte k = k mod 255 + 1; hashlib.sha1 of the same.
    std::string argument;
    for (int k = 0; k < 131071; ++k) {
        argument += static_cast<char>(k % 255 + 1);
    }
    ExpectRun(Digestline({argument}), "92ade894a4696ac64112f399b6c2e413336a9196\n", "", 0);
}

TEST(Digestline, ReportsWriteError)
{
    if (!CanWrite(systemTexts.fullDevice)) {
        GTEST_SKIP() << "no " << systemTexts.fullDevice << " here";
    }
    const std::string full = "Digestline: write error: " + DiskFullReason() + nl;
    ExpectRun(Digestline({"abc"}, {.stdoutPath = systemTexts.fullDevice}), "", full, 1);
    // The usage text too: left to exit's flush, its failure would go unsaid.
    ExpectRun(Digestline({}, {.stdoutPath = systemTexts.fullDevice}), "", full, 1);
}

} // namespace
