// Keyspool KEY NUMBYTES [DROPN]: NUMBYTES bytes of the RC4 keystream of KEY's bytes, after the
// first DROPN, as lowercase hex and a line break.
#include "console.h"
#include "hex_text.h"
#include "rc4.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t OutputChunkSize = 1024;
constexpr uint32_t ChunksPerWrite = 64;
constexpr size_t BatchTextSize = 2 * OutputChunkSize * ChunksPerWrite; // 128 KiB a write

const char usage[] = "Syntax\n   Keyspool <Key> <NumBytes> [DropN]\n";

// Reads a count as atoi does (leading white space, one sign, the digits up to the first other
// character; no digits give 0) and takes it modulo 2^32, so -1 stands for 4294967295. atoi is
// undefined outside the int range; strtoll's value, which saturates past the 64-bit range,
// modulo 2^32 is its defined form, and what glibc's atoi gives on 64-bit Linux.
uint32_t CountFrom(const char* text)
{
    return static_cast<uint32_t>(static_cast<unsigned long long>(strtoll(text, nullptr, 10)));
}

int WriteError()
{
    fprintf(stderr, "Keyspool: write error: %s\n", WriteFailure());
    return 1;
}

// The usage text, checked as the keystream is: exit's own flush would drop its failure unsaid.
int Usage()
{
    if (printf("%s", usage) < 0 || fflush(stdout) != 0 || ferror(stdout)) {
        return WriteError();
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    KeystreamState state;
    memset(&state, 0, sizeof state);
    // The arguments before their count: where the system converts them, a converted one can
    // change the count.
    if (!ArgumentsAsTyped(argc, argv)) {
        return 1;
    }
    if (argc != 3 && argc != 4) {
        return Usage();
    }
    const uint32_t numBytes = CountFrom(argv[2]);
    const uint32_t dropN = argc == 4 ? CountFrom(argv[3]) : 0;
    const auto keyLength = static_cast<uint32_t>(strlen(argv[1]));
    if (keyLength == 0) {
        // RC4's key schedule needs at least one key byte.
        return Usage();
    }
    KeystreamSetup(state, argv[1], keyLength, dropN);

    // Each chunk's text goes into one buffer of ChunksPerWrite chunks, the closing line break
    // after the last, and the buffer goes out whole when full: fewer, larger writes. stdout is
    // unbuffered, so that each batch is one write and is not first copied into stdio's buffer.
    // A failed write stops the run at once: with a full disk or a departed reader, the rest of a
    // long stream would be wasted work.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // Aligned, so that none of the fill's 8-byte stores straddles a cache line.
    alignas(64) uint8_t buffer[OutputChunkSize];
    alignas(64) char text[BatchTextSize + 1]; // and the closing line break
    size_t held = 0;
    uint32_t remaining = numBytes;
    do {
        const uint32_t chunk = remaining < OutputChunkSize ? remaining : OutputChunkSize;
        KeystreamFill(state, buffer, chunk);
        HexText(buffer, chunk, text + held);
        held += 2 * chunk;
        remaining -= chunk;
        if (remaining == 0) {
            text[held++] = '\n';
        }
        if (held >= BatchTextSize || remaining == 0) {
            if (fwrite(text, 1, held, stdout) != held || ferror(stdout)) {
                return WriteError();
            }
            held = 0;
        }
    } while (remaining != 0);
    return 0;
}
