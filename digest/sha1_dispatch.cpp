// The one choice of compression path: the hardware path of this architecture where the CPU has
// its instructions, else on x86-64 the AVX2 path where the CPU and the operating system allow it,
// else the portable path.
#include "sha1_paths.h"

#include <atomic>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(DIGEST_PORTABLE_ONLY)
#include <cpuid.h>
#elif defined(__aarch64__) && !defined(DIGEST_PORTABLE_ONLY)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

CompressPath HardwarePath()
{
#if defined(DIGEST_PORTABLE_ONLY)
    return {"hardware", nullptr, "built with DIGEST_PORTABLE_ONLY"};
#elif defined(__x86_64__) || defined(__i386__)
    constexpr const char* name = "x86 SHA extensions";
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSSE3) == 0 || (ecx & bit_SSE4_1) == 0) {
        return {name, nullptr, "the CPU lacks SSSE3 or SSE4.1"};
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_SHA) == 0) {
        return {name, nullptr, "the CPU lacks the SHA extensions (no sha_ni in /proc/cpuinfo)"};
    }
    return {name, CompressBlocksX86, nullptr};
#elif defined(__aarch64__)
    constexpr const char* name = "ARMv8 SHA1 instructions";
    if ((getauxval(AT_HWCAP) & HWCAP_SHA1) == 0) {
        return {name, nullptr, "the CPU lacks the SHA1 instructions (no HWCAP_SHA1)"};
    }
    return {name, CompressBlocksArm, nullptr};
#else
    return {"hardware", nullptr, "no hardware path for this architecture"};
#endif
}

CompressPath Avx2Path()
{
#if defined(DIGEST_PORTABLE_ONLY)
    return {"AVX2", nullptr, "built with DIGEST_PORTABLE_ONLY"};
#elif defined(__x86_64__)
    constexpr const char* name = "x86-64 AVX2 with BMI1 and BMI2";
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_AVX) == 0) {
        return {name, nullptr, "the CPU lacks AVX"};
    }
    // The YMM registers are usable only where the operating system saves them on a switch:
    // OSXSAVE set, and XCR0 with both the SSE and the AVX state.
    if ((ecx & bit_OSXSAVE) == 0) {
        return {name, nullptr, "the operating system does not enable XSAVE (no OSXSAVE)"};
    }
    unsigned xcr0 = 0, xcr0High = 0;
    asm("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 6) != 6) {
        return {name, nullptr, "the operating system does not save the YMM registers (XCR0)"};
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_AVX2) == 0) {
        return {name, nullptr, "the CPU lacks AVX2"};
    }
    if ((ebx & bit_BMI) == 0 || (ebx & bit_BMI2) == 0) {
        return {name, nullptr, "the CPU lacks BMI1 or BMI2"};
    }
    return {name, CompressBlocksAvx2, nullptr};
#else
    return {"AVX2", nullptr, "no AVX2 path for this architecture"};
#endif
}

CompressBlocks ChosenCompress()
{
    // Constant-initialised, so no guard is needed; racing first calls would choose alike.
    static std::atomic<CompressBlocks> chosen{nullptr};
    CompressBlocks compress = chosen.load(std::memory_order_relaxed);
    if (compress == nullptr) {
        compress = HardwarePath().compress;
        if (compress == nullptr) {
            compress = Avx2Path().compress;
        }
        if (compress == nullptr) {
            compress = CompressBlocksPortable;
        }
        chosen.store(compress, std::memory_order_relaxed);
    }
    return compress;
}
