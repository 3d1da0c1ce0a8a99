// RunProgram on Windows: CreateProcessW with pipes for standard output and error, each read by a
// thread of its own, and a deadline after which the program is ended.
#include "run_program.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>

// Under wine, Linux's /dev/full.
const SystemTexts systemTexts = {"\r\n", "Z:\\dev\\full"};

namespace {

// The system's messages for the errors the tests provoke, as fixed texts, so that a slip in the
// programs' own lookup cannot pass: Microsoft's, in English (its System Error Codes), and wine's
// (wine 8's FormatMessage). On a Windows in another language the command tests expect English.
struct ErrorText {
    DWORD error;
    const char* windows;
    const char* wine;
};
constexpr ErrorText errorTexts[] = {
    {ERROR_DISK_FULL, "There is not enough space on the disk.", "Disk full."},
    {ERROR_NO_DATA, "The pipe is being closed.", "Pipe closed."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended.", "Broken pipe."},
};

std::string SystemMessage(DWORD error)
{
    for (const ErrorText& text : errorTexts) {
        if (text.error == error) {
            return UnderWine() ? text.wine : text.windows;
        }
    }
    std::abort();
}

// UTF-8 to UTF-16, with a surrogate code point in its three-byte form taken as that lone unit, so
// that a test can pass text that no valid UTF-16 string holds.
std::wstring Wide(const std::string& text)
{
    std::wstring wide;
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        const std::size_t more = lead < 0x80 ? 0 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : 3;
        std::uint32_t point = more == 0 ? lead : lead & (0x3fu >> more);
        for (std::size_t m = 1; m <= more && k + m < text.size(); ++m) {
            point = point << 6 | (static_cast<unsigned char>(text[k + m]) & 0x3fu);
        }
        k += 1 + more;
        if (point >= 0x10000) {
            point -= 0x10000;
            wide += static_cast<wchar_t>(0xd800 + (point >> 10));
            wide += static_cast<wchar_t>(0xdc00 + (point & 0x3ff));
        } else {
            wide += static_cast<wchar_t>(point);
        }
    }
    return wide;
}

// One argument as the C runtime's parser reads it back: quoted where it is empty or holds white
// space or a quote, backslashes doubled only where a quote follows them.
std::wstring Quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

std::wstring WindowsPath(const std::string& path)
{
    std::wstring wide = Wide(path);
    if (!wide.empty() && wide[0] == L'/') {
        wide = L"Z:" + wide;
    }
    for (wchar_t& c : wide) {
        c = c == L'/' ? L'\\' : c;
    }
    return wide;
}

// Reads the pipe to its end, or until limit bytes (when not 0), and closes it.
void Drain(HANDLE pipe, std::string& sink, std::size_t limit)
{
    char buffer[65536];
    DWORD got = 0;
    while ((limit == 0 || sink.size() < limit) && ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        sink.append(buffer, got);
    }
    CloseHandle(pipe);
}

} // namespace

std::string DiskFullReason() { return SystemMessage(ERROR_DISK_FULL); }
// A write to a pipe whose reader has gone fails with ERROR_NO_DATA ("the pipe is being closed"),
// or with ERROR_BROKEN_PIPE where the pipe has already been torn down.
std::vector<std::string> ReaderGoneReasons() { return {SystemMessage(ERROR_NO_DATA), SystemMessage(ERROR_BROKEN_PIPE)}; }

bool CanWrite(const std::string& path)
{
    HANDLE file = CreateFileW(WindowsPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

bool MakeEmptyFile(const std::string& path)
{
    HANDLE file = CreateFileW(WindowsPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

// wine's ntdll exports its version; Windows' does not.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& argv, const ProgramSetup& setup)
{
    ProgramRun run;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherited, 0) || !CreatePipe(&errRead, &errWrite, &inherited, 0)) {
        std::abort();
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE output = outWrite;
    if (!setup.stdoutPath.empty()) {
        output = CreateFileW(WindowsPath(setup.stdoutPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherited, OPEN_EXISTING, 0, nullptr);
        if (output == INVALID_HANDLE_VALUE) {
            run.err = "cannot open " + setup.stdoutPath;
            return run;
        }
    }

    std::wstring commandLine;
    for (const std::string& argument : argv) {
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process = {};
    const std::wstring program = WindowsPath(path);
    // A busy wine now and then fails a start with ERROR_INTERNAL_ERROR (1359), an error of its
    // own: that error alone is tried again, a few times.
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process);
        startError = started ? 0 : GetLastError();
        if (startError != ERROR_INTERNAL_ERROR) {
            break;
        }
        Sleep(100);
    }
    // The program holds its own copies now; the reader threads see the end when it exits.
    CloseHandle(input);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (output != outWrite) {
        CloseHandle(output);
    }
    std::thread outReader(Drain, outRead, std::ref(run.out), setup.readLimit);
    std::thread errReader(Drain, errRead, std::ref(run.err), std::size_t{0});
    if (started) {
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(setup.deadlineSeconds) * 1000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            run.timedOut = true;
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitStatus = run.timedOut ? -1 : static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    outReader.join();
    errReader.join();
    if (!started) {
        run.err += "CreateProcessW failed: error " + std::to_string(startError);
    }
    return run;
}
