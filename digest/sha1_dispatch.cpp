// The one choice of compression path: the hardware path of this architecture where the CPU has
// its instructions, else the portable path.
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

CompressBlocks ChosenCompress()
{
    // Constant-initialised, so no guard is needed; racing first calls would choose alike.
    static std::atomic<CompressBlocks> chosen{nullptr};
    CompressBlocks compress = chosen.load(std::memory_order_relaxed);
    if (compress == nullptr) {
        const CompressPath hardware = HardwarePath();
        compress = hardware.compress != nullptr ? hardware.compress : CompressBlocksPortable;
        chosen.store(compress, std::memory_order_relaxed);
    }
    return compress;
}
