// Windows hands a program its arguments as UTF-16 and main's argv in the ANSI code page, made with
// best-fit look-alikes and '?' for the characters the code page lacks; and the C runtime turns
// most failed writes into errno EINVAL, while _doserrno keeps the system's own error.
#include "console.h"

#include <windows.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The C runtime's own split of the command line into wide arguments: the same parse that gave argv.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expandWildcards, int* startInfo);

// mingw-w64's start-up reads this: 0, so that "*" and "?" reach the program as typed, whatever
// the runtime's default.
extern "C" {
int _dowildcard = 0;
}

namespace {

// True when the wide argument converts to the code page exactly (no look-alike, no default
// character, no lone surrogate) and the result is the narrow argument.
bool SameText(const wchar_t* wide, const char* narrow, UINT codePage)
{
    static char converted[4 * 32768]; // a command line holds at most 32767 UTF-16 units
    BOOL lossy = FALSE;
    const bool utf8 = codePage == CP_UTF8; // which takes neither flag nor default character
    const int length = WideCharToMultiByte(codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide, -1,
                                           converted, sizeof converted, nullptr, utf8 ? nullptr : &lossy);
    return length > 0 && !lossy && strcmp(converted, narrow) == 0;
}

} // namespace

bool ArgumentsAsTyped(int argc, char** argv)
{
    int wideCount = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    int startInfo = 0;
    const UINT codePage = GetACP();
    if (__wgetmainargs(&wideCount, &wide, &environment, 0, &startInfo) != 0 || wideCount != argc) {
        fprintf(stderr, "Keyspool: the command line cannot be passed exactly in code page %u\n", codePage);
        return false;
    }
    for (int k = 1; k < argc; ++k) {
        if (!SameText(wide[k], argv[k], codePage)) {
            fprintf(stderr, "Keyspool: argument %d holds text that code page %u cannot carry exactly\n", k,
                         codePage);
            return false;
        }
    }
    return true;
}

const char* WriteFailure()
{
    // In the console's output code page, which is how the console shows standard error: the ANSI
    // code page of FormatMessageA would turn accented words into other letters there.
    static char text[512];
    wchar_t wide[256];
    const DWORD error = static_cast<DWORD>(_doserrno);
    const UINT consolePage = GetConsoleOutputCP();
    if (error == 0
        || FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, wide,
                          sizeof wide / sizeof wide[0], nullptr) == 0
        || WideCharToMultiByte(consolePage != 0 ? consolePage : GetACP(), 0, wide, -1, text, sizeof text, nullptr,
                               nullptr) == 0) {
        return strerror(errno);
    }
    text[strcspn(text, "\r\n")] = '\0';
    return text;
}
