// POSIX systems hand a program its arguments as the bytes they are, and say why a write failed
// in errno.
#include "console.h"

#include <errno.h>
#include <string.h>

bool ArgumentsAsTyped(int, char**) { return true; }

const char* WriteFailure() { return strerror(errno); }
