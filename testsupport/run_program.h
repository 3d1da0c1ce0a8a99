// Runs a built program as a user would and captures what it did, for the command tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ProgramRun {
    std::string out;       // all of standard output (up to readLimit, see below)
    std::string err;       // all of standard error
    int exitStatus = -1;   // exit status, or -1 if the program did not exit normally
    int signal = 0;        // the signal that ended it, or 0
    bool timedOut = false; // killed after the deadline
};

struct ProgramSetup {
    std::string stdoutPath;           // when set, standard output goes to this file instead of a pipe
    bool ignoreSigpipe = false;       // POSIX: start with SIGPIPE ignored (else at its default)
    std::size_t readLimit = 0;        // when not 0, close standard output's pipe after this many bytes
    int deadlineSeconds = 60;         // kill the program after this long: a hang guard, not a timing
};

// Executes path with exactly the argument vector argv (argv[0] included) and the caller's
// environment, and waits for it to end. An empty argv is passed to execve as it is: Linux since
// 5.18 then starts the program with argc 1 and an empty argv[0], older kernels and other
// systems with argc 0; a test of it holds on either.
//
// On Windows the arguments are text: each is read as UTF-8 (a lone surrogate may stand in it as
// its three-byte form) and passed as UTF-16 on a command line quoted as the C runtime splits it,
// with an empty one for an empty argv; a path of the build machine (from /) is taken as wine
// sees it, under Z:.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& argv,
                      const ProgramSetup& setup = {});

#ifdef _WIN32
inline constexpr bool onWindows = true;
#else
inline constexpr bool onWindows = false;
#endif

// What a command test expects that differs between the systems.
struct SystemTexts {
    const char* lineBreak;    // as standard output and error write "\n" in text mode
    const char* fullDevice;   // a device that refuses every write with "disk full"
};
extern const SystemTexts systemTexts;

// The system's own words for a write that finds the disk full, and for one to a pipe whose reader
// has closed it (Windows has two errors for that, which one depending on timing): what a program
// should give as the reason.
std::string DiskFullReason();
std::vector<std::string> ReaderGoneReasons();

// Whether path can be opened for writing here.
bool CanWrite(const std::string& path);

// Makes path an empty file, which a ProgramSetup's stdoutPath can then name; false if it cannot.
bool MakeEmptyFile(const std::string& path);

// Whether the tests run under wine, whose C runtime differs from Microsoft's where a test says so.
bool UnderWine();
