// keystream_only NUMBYTES: the RC4 engine alone filling NUMBYTES bytes in 1024-byte chunks, as
// Keyspool does, with nothing formatted or written: the floor for the whole program's time.
#include "rc4.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: keystream_only NUMBYTES\n");
        return 2;
    }
    const uint8_t key[5] = {1, 2, 3, 4, 5};
    KeystreamState state;
    KeystreamSetup(state, key, sizeof key, 0);
    alignas(64) uint8_t buffer[1024]; // as Keyspool aligns its own
    uint8_t sum = 0;
    for (auto remaining = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)); remaining != 0;) {
        const uint32_t chunk = remaining < 1024 ? remaining : 1024;
        KeystreamFill(state, buffer, chunk);
        sum = static_cast<uint8_t>(sum ^ buffer[chunk - 1]);
        remaining -= chunk;
    }
    printf("%02x\n", sum); // keeps the fills from being optimised away
    return 0;
}
