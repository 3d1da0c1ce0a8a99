#include "rc4.h"

namespace {

// One step of the published generator on the record's bytes, for short fills where copying S
// would cost more than it saves.
uint8_t ByteStep(uint8_t* S, uint32_t& i, uint32_t& j)
{
    i = (i + 1) & 255;
    const uint8_t Si = S[i];
    j = (j + Si) & 255;
    const uint8_t Sj = S[j];
    S[i] = Sj;
    S[j] = Si;
    return S[(Si + Sj) & 255];
}

// The fast loop runs on a local 32-bit copy of S (byte-sized loads and stores into one array
// stall each other; words do not, and the copy's address never escapes, so stores to out
// cannot alias it) and carries two values from step to step:
//   Si  S[i + 1], read ahead: each step loads the next S[i] before its own two stores, so that
//       no load has to wait for, or bet against, the store just before it. When the store to
//       S[j] lands on i + 1, the value read ahead is stale and the stored one is taken instead.
//   j   the next step's j, its S[i] already added: the chain from step to step is one addition,
//       chosen from two made ahead. Unreduced; only its low 8 bits are used.
// i itself is known ahead for every step, so it is passed in. S is passed as the array it is, not
// as a pointer: g++ then addresses it straight from the stack frame, with no second base register.
struct Ahead {
    uint32_t j;
    uint32_t Si;
};

Ahead Start(const uint32_t (&S)[256], uint32_t i, uint32_t j)
{
    const uint32_t Si = S[(i + 1) & 255];
    return {j + Si, Si};
}

// The keystream step at index i (already advanced), with next = (i + 1) mod 256, returning its
// output byte. Inlined at every optimisation level: the unrolled loops rely on it.
[[gnu::always_inline]] inline uint8_t Step(uint32_t (&S)[256], uint32_t i, uint32_t next, Ahead& ahead)
{
    const uint32_t Si = ahead.Si;
    const uint32_t j = ahead.j & 255;
    const uint32_t nextSi = S[next];
    const uint32_t Sj = S[j];
    S[i] = Sj;
    S[j] = Si;
    const bool hit = j == next;
    ahead.Si = hit ? Si : nextSi;
    ahead.j = hit ? ahead.j + Si : ahead.j + nextSi;
    return static_cast<uint8_t>(S[(Si + Sj) & 255]);
}

// Eight steps from index i + 1 on, their output bytes in stream order from the low byte up. Where
// i + 9 stays below 256 no index wraps, and every index is i plus a constant: no masking.
[[gnu::always_inline]] inline uint64_t EightSteps(uint32_t (&S)[256], uint32_t i, Ahead& ahead)
{
    uint64_t eight = 0;
    if (i < 256 - 9) {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; ++k) {
            eight |= static_cast<uint64_t>(Step(S, i + 1 + k, i + 2 + k, ahead)) << (8 * k);
        }
    } else {
        // One or two blocks in 32; left rolled, which leaves the registers to the common case.
#pragma GCC unroll 1
        for (uint32_t k = 0; k < 8; ++k) {
            eight |= static_cast<uint64_t>(Step(S, (i + 1 + k) & 255, (i + 2 + k) & 255, ahead)) << (8 * k);
        }
    }
    return eight;
}

// The exact j of the last step taken.
uint32_t Finish(const Ahead& ahead) { return (ahead.j - ahead.Si) & 255; }

void enc64le(uint8_t* dst, uint64_t x)
{
#pragma GCC unroll 8
    for (unsigned k = 0; k < 8; ++k) {
        dst[k] = static_cast<uint8_t>(x >> (8 * k));
    }
}

void Widen(uint32_t* words, const uint8_t* bytes)
{
    for (uint32_t n = 0; n < 256; ++n) {
        words[n] = bytes[n];
    }
}

void Narrow(uint8_t* bytes, const uint32_t* words)
{
    for (uint32_t n = 0; n < 256; ++n) {
        bytes[n] = static_cast<uint8_t>(words[n]);
    }
}

// Below this many bytes the copy of S into 32-bit words costs more than it saves.
constexpr uint32_t wideFillThreshold = 64;

} // namespace

void KeystreamSetup(KeystreamState& state, const void* key, uint32_t keyLength, uint32_t dropCount)
{
    uint32_t S[256];
    for (uint32_t n = 0; n < 256; ++n) {
        S[n] = n;
    }
    if (keyLength != 0) {
        const auto* K = static_cast<const uint8_t*>(key);
        uint32_t j = 0;
        uint32_t k = 0; // n mod keyLength, kept without a division
        for (uint32_t n = 0; n < 256; ++n) {
            j = (j + S[n] + K[k]) & 255;
            const uint32_t Sn = S[n];
            S[n] = S[j];
            S[j] = Sn;
            if (++k == keyLength) {
                k = 0;
            }
        }
    }

    // The discard: the fill's steps, unrolled alike, their output unused.
    uint32_t i = 0;
    Ahead ahead = Start(S, 0, 0);
    for (uint32_t n = dropCount / 8; n != 0; --n) {
        EightSteps(S, i, ahead);
        i = (i + 8) & 255;
    }
    for (uint32_t n = dropCount % 8; n != 0; --n) {
        i = (i + 1) & 255;
        Step(S, i, (i + 1) & 255, ahead);
    }
    state.i = i;
    state.j = Finish(ahead);
    Narrow(state.S, S);
}

void KeystreamFill(KeystreamState& state, uint8_t* out, uint32_t count)
{
    if (count == 0) {
        return;
    }
    uint32_t i = state.i;
    if (count < wideFillThreshold) {
        uint32_t j = state.j;
        for (uint32_t p = 0; p < count; ++p) {
            out[p] = ByteStep(state.S, i, j);
        }
        state.i = i;
        state.j = j;
        return;
    }

    uint32_t S[256];
    Widen(S, state.S);
    Ahead ahead = Start(S, i, state.j);
    for (; count >= 8; count -= 8, out += 8) {
        // Eight output bytes go out in one store: stores bound this loop more than arithmetic.
        enc64le(out, EightSteps(S, i, ahead));
        i = (i + 8) & 255;
    }
    for (uint32_t p = 0; p < count; ++p) {
        i = (i + 1) & 255;
        out[p] = Step(S, i, (i + 1) & 255, ahead);
    }
    state.i = i;
    state.j = Finish(ahead);
    Narrow(state.S, S);
}
