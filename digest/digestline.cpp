// Digestline STRING: the SHA-1 digest of the argument's bytes, as 40 lowercase hex digits.
#include "console.h"
#include "sha1.h"

#include <stdio.h>
#include <string.h>

namespace {

int WriteError()
{
    fprintf(stderr, "Digestline: write error: %s\n", WriteFailure());
    return 1;
}

// A full disk or a closed descriptor must not pass for success: the flush brings out what
// buffering would otherwise hide until exit, and the stream's error flag what a C runtime reports
// nowhere else (Windows' msvcrt, whose fflush can return 0).
bool Flushed() { return fflush(stdout) == 0 && !ferror(stdout); }

} // namespace

int main(int argc, char** argv)
{
    // The arguments before their count: where the system converts them, a converted one can
    // change the count.
    if (!ArgumentsAsTyped(argc, argv)) {
        return 1;
    }
    if (argc != 2) {
        if (printf("Syntax\n   Digestline <String>\n") < 0 || !Flushed()) {
            return WriteError();
        }
        return 1;
    }

    DigestContext context;
    uint8_t digest[20];
    DigestStart(context);
    DigestAbsorb(context, argv[1], static_cast<uint32_t>(strlen(argv[1])));
    DigestFinish(context, digest);

    for (uint8_t byte : digest) {
        if (printf("%2.2x", byte) < 0) {
            return WriteError();
        }
    }
    if (printf("\n") < 0 || !Flushed()) {
        return WriteError();
    }
    return 0;
}
