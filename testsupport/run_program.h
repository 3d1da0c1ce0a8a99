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
    bool ignoreSigpipe = false;       // start the program with SIGPIPE ignored (else at its default)
    std::size_t readLimit = 0;        // when not 0, close standard output's pipe after this many bytes
    int deadlineSeconds = 60;         // kill the program after this long: a hang guard, not a timing
};

// Executes path with exactly the argument vector argv (argv[0] included) and the caller's
// environment, and waits for it to end. An empty argv is passed to execve as it is: Linux since
// 5.18 then starts the program with argc 1 and an empty argv[0], older kernels and other
// systems with argc 0; a test of it holds on either.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& argv,
                      const ProgramSetup& setup = {});
