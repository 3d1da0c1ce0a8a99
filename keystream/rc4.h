// RC4 keystream (the published key schedule and generator) over a plain, caller-owned state.
#pragma once

#include <stdint.h>

struct KeystreamState {
    uint32_t i;        // RC4 index i, 0..255 between calls
    uint32_t j;        // RC4 index j, 0..255 between calls
    uint8_t S[256];    // the permutation
};

// Writes the whole state from the key alone (what it held is ignored): runs the key schedule
// over the first min(keyLength, 256) key bytes, then generates and discards dropCount keystream
// bytes, so the next byte filled is keystream byte dropCount. Every key byte counts, zero
// bytes included. An empty key (keyLength 0) is not read: S then starts as the identity
// permutation and the discard runs as usual.
void KeystreamSetup(KeystreamState& state, const void* key, uint32_t keyLength, uint32_t dropCount);

// Writes the next count keystream bytes to out[0..count) and nothing else, and moves the state
// on past them: successive fills continue one stream. A count of 0 touches nothing.
void KeystreamFill(KeystreamState& state, uint8_t* out, uint32_t count);
