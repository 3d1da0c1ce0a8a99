// The one choice of compression path: the hardware path of this architecture where the CPU has
// its instructions, else on x86-64 the AVX2 path where the CPU and the operating system allow it,
// else the portable path; asked of the CPU (sha1_cpu.cpp) only once a call is large enough to pay
// for asking.
#include "sha1_paths.h"

#if defined(SHA1_X86_PATHS)
#include <cpuid.h>
#elif defined(SHA1_ARM_PATH) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

// The blocks from which a faster path wins back what finding it costs. On x86 that is three
// CPUIDs, and on a virtual machine the hypervisor traps each, at a cost of microseconds, against
// nanoseconds a block that a faster path saves; the count lies within the break-evens measured
// (doc/maintainers.md), where either misjudgement costs little. getauxval only reads memory.
#if defined(SHA1_X86_PATHS)
constexpr uint64_t detectionCostInBlocks = 256;
#else
constexpr uint64_t detectionCostInBlocks = 0;
#endif

} // namespace

CompressPath HardwarePathFor([[maybe_unused]] const CpuFeatures& features)
{
#if defined(DIGEST_PORTABLE_ONLY)
    return {"hardware", nullptr, "built with DIGEST_PORTABLE_ONLY"};
#elif defined(SHA1_X86_PATHS)
    constexpr const char* name = "x86 SHA extensions";
    if ((features.leaf1Ecx & bit_SSSE3) == 0 || (features.leaf1Ecx & bit_SSE4_1) == 0) {
        return {name, nullptr, "the CPU lacks SSSE3 or SSE4.1"};
    }
    if ((features.leaf7Ebx & bit_SHA) == 0) {
        return {name, nullptr, "the CPU lacks the SHA extensions (no sha_ni in /proc/cpuinfo)"};
    }
    return {name, CompressBlocksX86, nullptr};
#elif defined(SHA1_ARM_PATH) && defined(__linux__)
    constexpr const char* name = "ARMv8 SHA1 instructions";
    if ((features.hwcap & HWCAP_SHA1) == 0) {
        return {name, nullptr, "the CPU lacks the SHA1 instructions (no HWCAP_SHA1)"};
    }
    return {name, CompressBlocksArm, nullptr};
#elif defined(SHA1_ARM_PATH)
    return {"ARMv8 SHA1 instructions", nullptr, "no way to ask this system for the CPU's features (getauxval)"};
#else
    return {"hardware", nullptr, "no hardware path for this architecture"};
#endif
}

CompressPath Avx2PathFor([[maybe_unused]] const CpuFeatures& features)
{
#if defined(DIGEST_PORTABLE_ONLY)
    return {"AVX2", nullptr, "built with DIGEST_PORTABLE_ONLY"};
#elif defined(SHA1_AVX2_PATH)
    constexpr const char* name = "x86-64 AVX2 with BMI1 and BMI2";
    if ((features.leaf1Ecx & bit_AVX) == 0) {
        return {name, nullptr, "the CPU lacks AVX"};
    }
    // The YMM registers are usable only where the operating system saves them on a switch:
    // OSXSAVE set, and XCR0 with both the SSE and the AVX state.
    if ((features.leaf1Ecx & bit_OSXSAVE) == 0) {
        return {name, nullptr, "the operating system does not enable XSAVE (no OSXSAVE)"};
    }
    if ((features.xcr0 & 6) != 6) {
        return {name, nullptr, "the operating system does not save the YMM registers (XCR0)"};
    }
    if ((features.leaf7Ebx & bit_AVX2) == 0) {
        return {name, nullptr, "the CPU lacks AVX2"};
    }
    if ((features.leaf7Ebx & bit_BMI) == 0 || (features.leaf7Ebx & bit_BMI2) == 0) {
        return {name, nullptr, "the CPU lacks BMI1 or BMI2"};
    }
    return {name, CompressBlocksAvx2, nullptr};
#else
    return {"AVX2", nullptr, "no AVX2 path for this architecture"};
#endif
}

CompressPath HardwarePath() { return HardwarePathFor(ReadCpuFeatures()); }

CompressPath Avx2Path() { return Avx2PathFor(ReadCpuFeatures()); }

CompressBlocks ChooseCompress(const CpuFeatures& features)
{
    if (const CompressBlocks hardware = HardwarePathFor(features).compress) {
        return hardware;
    }
    if (const CompressBlocks avx2 = Avx2PathFor(features).compress) {
        return avx2;
    }
    return CompressBlocksPortable;
}

bool WorthDetecting(uint64_t blockCount) { return blockCount >= detectionCostInBlocks; }

CompressBlocks CompressFor(uint64_t blockCount)
{
    // Constant-initialised, so no guard is needed; racing first choices would choose alike.
    static CompressBlocks chosen = nullptr;
    CompressBlocks compress = __atomic_load_n(&chosen, __ATOMIC_RELAXED);
    if (compress == nullptr) {
        if (!WorthDetecting(blockCount)) {
            return CompressBlocksPortable;
        }
        compress = ChooseCompress(ReadCpuFeatures());
        __atomic_store_n(&chosen, compress, __ATOMIC_RELAXED);
    }
    return compress;
}
