// Asks the CPU and the operating system what the choice of path reads. Alone in its file, so that
// a test can link a ReadCpuFeatures of its own in its place and count the calls.
#include "sha1_paths.h"

#if defined(SHA1_X86_PATHS)
#include <cpuid.h>
#elif defined(SHA1_ARM_PATH) && defined(__linux__)
#include <sys/auxv.h>
#endif

CpuFeatures ReadCpuFeatures()
{
#if defined(SHA1_X86_PATHS)
    CpuFeatures features{0, 0, 0};
    const auto maxLeaf = static_cast<unsigned>(__get_cpuid_max(0, nullptr)); // int in clang's <cpuid.h>
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        features.leaf1Ecx = ecx;
    }
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        features.leaf7Ebx = ebx;
    }
    if ((features.leaf1Ecx & bit_OSXSAVE) != 0) {
        unsigned low = 0, high = 0;
        asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        features.xcr0 = static_cast<uint64_t>(high) << 32 | low;
    }
    return features;
#elif defined(SHA1_ARM_PATH) && defined(__linux__)
    return {getauxval(AT_HWCAP)};
#elif defined(SHA1_ARM_PATH)
    return {0};
#else
    return {};
#endif
}
