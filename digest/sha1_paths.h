// The SHA-1 compression paths and the choice among them: internal to the engine and its tests.
#pragma once

#include "sha1.h"

#include <cstdint>

// Applies the compression function of FIPS 180-4, 6.1.2, to blockCount consecutive 64-byte
// blocks at blocks (any byte address, read only), updating H in place. Every path gives the
// same H for the same blocks.
using CompressBlocks = void (*)(std::uint32_t H[5], const std::uint8_t* blocks, std::uint32_t blockCount);

void CompressBlocksPortable(std::uint32_t H[5], const std::uint8_t* blocks, std::uint32_t blockCount);

// The hardware paths, built where the target has them (not with DIGEST_PORTABLE_ONLY). Each may
// run only on a CPU that HardwarePath has found to have its instructions.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(DIGEST_PORTABLE_ONLY)
void CompressBlocksX86(std::uint32_t H[5], const std::uint8_t* blocks, std::uint32_t blockCount);
#if defined(__x86_64__)
// AVX2 with BMI1 and BMI2, for x86-64 CPUs without the SHA extensions.
void CompressBlocksAvx2(std::uint32_t H[5], const std::uint8_t* blocks, std::uint32_t blockCount);
#endif
#elif defined(__aarch64__) && !defined(DIGEST_PORTABLE_ONLY)
void CompressBlocksArm(std::uint32_t H[5], const std::uint8_t* blocks, std::uint32_t blockCount);
#endif

// A path that this build may hold: compress is null when it cannot run here, and whyNot says why.
struct CompressPath {
    const char* name;
    CompressBlocks compress;
    const char* whyNot;
};

// The hardware path of this architecture (x86 SHA extensions, ARMv8 SHA1 instructions), or the
// reason there is none: not built, no such path for the target, or the CPU lacks the instructions.
CompressPath HardwarePath();

// The x86-64 path with AVX2, BMI1 and BMI2, or the reason it cannot run: not built, not x86-64,
// the CPU lacks an extension, or the operating system does not save the YMM registers.
CompressPath Avx2Path();

// The path DigestAbsorb uses: the hardware one where it can run, else the AVX2 one, else the
// portable one. Chosen on the first call, once per process.
CompressBlocks ChosenCompress();

// DigestAbsorb and DigestFinish on a given path, for the tests to run each path in turn.
void DigestAbsorbWith(CompressBlocks compress, DigestContext& context, const void* data, std::uint32_t length);
void DigestFinishWith(CompressBlocks compress, DigestContext& context, std::uint8_t digest[20]);
