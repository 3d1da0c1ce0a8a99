#include "rc4.h"

namespace {

// One keystream step at the already advanced index i: j moves on, S[i] and S[j] are exchanged,
// and the output byte is S[S[i] + S[j]] read after the exchange. Element is the type S is held in.
// j is kept unreduced (only its low 8 bits are ever used, and 2^32 is a multiple of 256), so its
// chain from step to step is a single addition.
template <typename Element>
std::uint8_t Step(Element* S, std::uint32_t i, std::uint32_t& j)
{
    const std::uint32_t Si = S[i];
    j += Si;
    const std::uint32_t Sj = S[j & 255];
    S[i] = static_cast<Element>(Sj);
    S[j & 255] = static_cast<Element>(Si);
    return static_cast<std::uint8_t>(S[(Si + Sj) & 255]);
}

// Below this many bytes the copy of S into 32-bit words costs more than it saves.
constexpr std::uint32_t wideFillThreshold = 64;

} // namespace

void KeystreamSetup(KeystreamState& state, const void* key, std::uint32_t keyLength, std::uint32_t dropCount)
{
    // In 32-bit words, for the speed of the discard (see KeystreamFill).
    std::uint32_t S[256];
    for (std::uint32_t n = 0; n < 256; ++n) {
        S[n] = n;
    }
    if (keyLength != 0) {
        const auto* K = static_cast<const std::uint8_t*>(key);
        std::uint32_t j = 0;
        std::uint32_t k = 0; // n mod keyLength, kept without a division
        for (std::uint32_t n = 0; n < 256; ++n) {
            j = (j + S[n] + K[k]) & 255;
            const std::uint32_t Sn = S[n];
            S[n] = S[j];
            S[j] = Sn;
            if (++k == keyLength) {
                k = 0;
            }
        }
    }

    std::uint32_t i = 0;
    std::uint32_t j = 0;
    for (std::uint32_t n = 0; n < dropCount; ++n) {
        i = (i + 1) & 255;
        Step(S, i, j);
    }

    state.i = i;
    state.j = j & 255;
    for (std::uint32_t n = 0; n < 256; ++n) {
        state.S[n] = static_cast<std::uint8_t>(S[n]);
    }
}

void KeystreamFill(KeystreamState& state, std::uint8_t* out, std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    std::uint32_t i = state.i;
    std::uint32_t j = state.j;

    if (count < wideFillThreshold) {
        for (std::uint32_t p = 0; p < count; ++p) {
            i = (i + 1) & 255;
            out[p] = Step(state.S, i, j);
        }
    } else {
        // Byte-sized loads and stores into one array stall each other; 32-bit words do not. The
        // copy is local and its address never escapes, so the byte stores to out cannot alias it.
        std::uint32_t S[256];
        for (std::uint32_t n = 0; n < 256; ++n) {
            S[n] = state.S[n];
        }
        for (; count >= 8; count -= 8, out += 8) {
            // i + 1 .. i + 8 are known ahead: only j carries from step to step.
            for (std::uint32_t k = 0; k < 8; ++k) {
                out[k] = Step(S, (i + 1 + k) & 255, j);
            }
            i = (i + 8) & 255;
        }
        for (std::uint32_t p = 0; p < count; ++p) {
            i = (i + 1) & 255;
            out[p] = Step(S, i, j);
        }
        for (std::uint32_t n = 0; n < 256; ++n) {
            state.S[n] = static_cast<std::uint8_t>(S[n]);
        }
    }
    state.i = i;
    state.j = j & 255;
}
