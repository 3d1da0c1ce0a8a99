// The SHA-1 compression paths and the choice among them: internal to the engine and its tests.
#pragma once

#include "sha1.h"

#include <stdint.h>

// The constants of FIPS 180-4, 4.2.1: step t adds K[t / 20].
inline constexpr uint32_t K[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

// ROTL^n of FIPS 180-4, 3.2, by a constant count, which every compiler turns into one rotation.
template <int n>
[[gnu::always_inline]] constexpr uint32_t Rotl(uint32_t x)
{
    return x << n | x >> (32 - n);
}

// Applies the compression function of FIPS 180-4, 6.1.2, to blockCount consecutive 64-byte
// blocks at blocks (any byte address, read only), updating H in place. Every path gives the
// same H for the same blocks.
using CompressBlocks = void (*)(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount);

void CompressBlocksPortable(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount);

// Which paths this build holds: the x86 SHA extensions on x86, AVX2 on x86-64, the ARMv8 SHA1
// instructions on aarch64; none with DIGEST_PORTABLE_ONLY. Each may run only on a CPU that
// HardwarePath or Avx2Path has found to have its instructions.
#if !defined(DIGEST_PORTABLE_ONLY) && (defined(__x86_64__) || defined(__i386__))
#define SHA1_X86_PATHS 1
void CompressBlocksX86(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount);
#if defined(__x86_64__)
#define SHA1_AVX2_PATH 1
// AVX2 with BMI1 and BMI2, for x86-64 CPUs without the SHA extensions.
void CompressBlocksAvx2(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount);
#endif
#elif !defined(DIGEST_PORTABLE_ONLY) && defined(__aarch64__)
#define SHA1_ARM_PATH 1
void CompressBlocksArm(uint32_t H[5], const uint8_t* blocks, uint32_t blockCount);
#endif

// A path that this build may hold: compress is null when it cannot run here, and whyNot says why.
struct CompressPath {
    const char* name;
    CompressBlocks compress;
    const char* whyNot;
};

// What the choice reads of the CPU and the operating system. On x86: CPUID leaf 1's ECX, leaf 7
// (subleaf 0)'s EBX, 0 where the CPU has no leaf 7, and XCR0, 0 without OSXSAVE. On aarch64 with
// getauxval: AT_HWCAP. Elsewhere nothing.
struct CpuFeatures {
#if defined(SHA1_X86_PATHS)
    uint32_t leaf1Ecx;
    uint32_t leaf7Ebx;
    uint64_t xcr0;
#elif defined(SHA1_ARM_PATH)
    unsigned long hwcap;
#endif
};

// Asks the CPU and the operating system: on x86 three CPUIDs (the highest leaf, leaf 1, leaf 7),
// each of which a hypervisor may trap, and XGETBV where OSXSAVE allows it. The only asking the
// choice does; alone in sha1_cpu.cpp, so that sha1_ask_test can link its own and count the calls.
CpuFeatures ReadCpuFeatures();

// The hardware path of this architecture (x86 SHA extensions, ARMv8 SHA1 instructions) on a CPU
// with these features, or the reason there is none: not built, no such path for the target or
// the system, or the CPU lacks the instructions.
CompressPath HardwarePathFor(const CpuFeatures& features);

// The x86-64 path with AVX2, BMI1 and BMI2, or the reason it cannot run: not built, not x86-64,
// the CPU lacks an extension, or the operating system does not save the YMM registers.
CompressPath Avx2PathFor(const CpuFeatures& features);

// The same for the CPU this runs on.
CompressPath HardwarePath();
CompressPath Avx2Path();

// The fastest path for these features: the hardware one where it can run, else the AVX2 one,
// else the portable one.
CompressBlocks ChooseCompress(const CpuFeatures& features);

// Whether a call that compresses blockCount blocks should first find the fastest path, rather
// than take the portable one: only where the time it saves can pay for asking the CPU.
bool WorthDetecting(uint64_t blockCount);

// The path for a call that compresses blockCount blocks: the one chosen for this CPU, found on
// the first call for which WorthDetecting holds and kept for the process; before that, the
// portable one.
CompressBlocks CompressFor(uint64_t blockCount);

// DigestAbsorb and DigestFinish on a given path, for the tests to run each path in turn.
void DigestAbsorbWith(CompressBlocks compress, DigestContext& context, const void* data, uint32_t length);
void DigestFinishWith(CompressBlocks compress, DigestContext& context, uint8_t digest[20]);
