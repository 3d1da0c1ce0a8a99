// When the public functions ask the CPU, counted on any machine: this program defines
// ReadCpuFeatures, so the linker leaves the library's (sha1_cpu.cpp) out, and every question the
// choice of path asks comes here. It answers with no features: the portable path, which runs
// everywhere.
#include "sha1.h"
#include "sha1_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {
int reads = 0;
}

CpuFeatures ReadCpuFeatures()
{
    ++reads;
    return CpuFeatures{};
}

namespace {

// One message through DigestStart, DigestAbsorb (pending bytes, then length more in one call) and
// DigestFinish, and how many times the process has asked the CPU once it is digested.
struct Step {
    std::uint32_t pending, length;
    int readsAfter;
};

// In this order, in one process, which asks at most once and keeps what it chose. Messages of 'x'.
#if defined(SHA1_X86_PATHS)
// A call of 256 blocks (16 KiB) or more asks; the pending bytes count towards the blocks.
const Step steps[] = {
    {0, 0, 0},         // the empty message: the padding alone
    {0, 3, 0},         // "abc"-sized, as Digestline digests a short argument
    {0, 16383, 0},     // 255 whole blocks in one call
    {63, 16320, 0},    // 255 with the pending bytes
    {1, 16383, 1},     // 256 with the pending byte: asks
    {0, 131071, 1},    // the longest argument Linux passes: already chosen
    {0, 3, 1},
};
#else
// Nothing to trap (getauxval reads memory, or there is nothing to read): the first call asks.
const Step steps[] = {
    {0, 3, 1},
    {0, 131071, 1},
    {0, 0, 1},
};
#endif

TEST(Sha1DispatchCounted, AsksTheCpuOnceAndOnlyForALargeCall)
{
    for (const Step& step : steps) {
        const std::string message(step.pending + step.length, 'x');
        DigestContext context;
        std::uint8_t digest[20];
        DigestStart(context);
        DigestAbsorb(context, message.data(), step.pending);
        DigestAbsorb(context, message.data() + step.pending, step.length);
        DigestFinish(context, digest);
        EXPECT_EQ(reads, step.readsAfter) << step.pending << " + " << step.length << " bytes";
    }
}

} // namespace
