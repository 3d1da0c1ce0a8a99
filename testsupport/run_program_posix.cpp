/*
 * Runs a program in a forked child and collects its output and its end in the parent. The child
 * points its standard output and error at pipes, or output at a file, and then executes the
 * program, through an emulator when one is configured. The parent polls both pipes until each has
 * closed or the deadline passes, and only then waits for the child and records its exit status or
 * signal. Reading both pipes in one loop matters, since a child blocked on a full pipe that nobody
 * reads would never finish.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

extern char** environ;

const SystemTexts systemTexts = {"\n", "/dev/full"};

// The strerror texts of ENOSPC and EPIPE, fixed: musl's and glibc's are the same words (both
// libraries' libc.a hold them), so they hold whichever C library the programs link.
std::string DiskFullReason() { return "No space left on device"; }
std::vector<std::string> ReaderGoneReasons() { return {"Broken pipe"}; }

bool CanWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool MakeEmptyFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && close(fd) == 0;
}

bool UnderWine() { return false; }

namespace {

// The command that runs a program of the target on this machine, empty when it runs natively.
std::vector<std::string> EmulatorCommand()
{
    std::vector<std::string> words;
#ifdef PROGRAM_EMULATOR
    const std::string list = PROGRAM_EMULATOR;
    // Splits at each space. "a -b" has length 4 and gives the words at 0..1 and 2..4; start then
    // becomes 5 and the loop ends. Where no space is left, min turns npos into the end of the
    // text.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(' ', start), list.size());
        words.push_back(list.substr(start, end - start));
        start = end + 1;
    }
#endif
    return words;
}

// Runs in the child and never returns. Failures leave by _exit, which skips the exit handlers and
// stdio buffers copied from the parent; the parent sees them as exit status 127.
[[noreturn]] void ExecChild(const std::string& path, const std::vector<std::string>& argv,
                            const ProgramSetup& setup, int outPipe[2], int errPipe[2])
{
    int outFd = outPipe[1];
    if (!setup.stdoutPath.empty()) {
        // Opened without O_CREAT, so the file must already exist; MakeEmptyFile can provide it.
        outFd = open(setup.stdoutPath.c_str(), O_WRONLY);
        if (outFd < 0) {
            _exit(127);
        }
    }
    // The descriptors made by dup2 do not inherit close-on-exec, so they survive into the program
    // while the pipes' original ends close.
    dup2(outFd, STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    // Explicit either way: an ignored SIGPIPE would otherwise be inherited from whatever ran the tests.
    signal(SIGPIPE, setup.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    // The pointers borrow the strings in argv, which outlive the exec call. An empty argv leaves
    // just the terminating null.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::vector<std::string> emulator = EmulatorCommand();
    if (emulator.empty()) {
        execve(path.c_str(), args.data(), environ);
        _exit(127);
    }
    // The emulator's words, then the program and its arguments after argv[0], which the
    // emulator sets to the program's path itself.
    std::vector<char*> emulated;
    for (const std::string& word : emulator) {
        emulated.push_back(const_cast<char*>(word.c_str()));
    }
    emulated.push_back(const_cast<char*>(path.c_str()));
    if (!args.empty() && args.front() != nullptr) {
        // Drops argv[0] and copies the rest with its terminating null: {"prog", "-x"} becomes the
        // emulator's words, path, "-x", null.
        emulated.insert(emulated.end(), args.begin() + 1, args.end());
    } else {
        emulated.push_back(nullptr);
    }
    execvpe(emulated.front(), emulated.data(), environ);
    _exit(127);
}

} // namespace

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& argv,
                      const ProgramSetup& setup)
{
    ProgramRun run;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        std::abort();
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::abort();
    }
    if (pid == 0) {
        ExecChild(path, argv, setup, outPipe, errPipe);
    }
    // The parent must give up its write ends, or the reads would never report end of file and each
    // run would last until the deadline.
    close(outPipe[1]);
    close(errPipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(setup.deadlineSeconds);
    // poll skips entries with a negative descriptor, so -1 marks a stream as finished and the loop
    // ends when both are.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // Worked out afresh each round, so that steady output cannot extend the deadline. Less
        // than a millisecond left rounds to 0 and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            run.timedOut = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            // A hang-up without data also sets revents; the read then returns 0 and the stream is
            // closed below.
            if (fds[k].fd < 0 || fds[k].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(got));
            }
            // Checked after the whole read is appended, so out can end up longer than the limit.
            // Closing the read end makes the program's later writes find no reader.
            const bool limitReached = k == 0 && setup.readLimit != 0 && run.out.size() >= setup.readLimit;
            if (got <= 0 || limitReached) {
                close(fds[k].fd);
                fds[k].fd = -1;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }

    int status = 0;
    // Also reaps the child after a timeout; a child ended by that kill has signal SIGKILL and
    // keeps exitStatus at -1.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}
