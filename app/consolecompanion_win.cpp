// soramine.com, the console companion of soramine.exe on Windows.
//
// soramine.exe is a program of the GUI subsystem, so that a start from the
// Start menu opens no console window. A console does not wait for such a
// program, and shows nothing it writes: typed in a console, the command line
// would return at once, its output and its exit status lost. cmd and
// PowerShell prefer "soramine.com" to "soramine.exe" when "soramine" is
// typed (PATHEXT lists .COM first), so this console program, installed
// beside the executable, runs it with the same arguments, waits for it and
// ends with its exit status.
//
// The executable writes its text as UTF-8. Written to a file or a pipe the
// bytes pass through as they are (the companion hands it those handles
// themselves); a console is given UTF-16 through WriteConsoleW, which shows
// Japanese whatever the console's code page, so the executable's output to a
// console comes through a pipe of the companion's.
//
// Not AttachConsole in soramine.exe: a GUI program attached to the console
// it was started from still does not make cmd wait for it, so its output
// lands in the middle of the next prompt and %ERRORLEVEL% is not its status.
//
// Plain Win32 and the C++ library only: no Qt, so the companion starts in a
// moment and loads nothing of the program.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD kFailed = 1;

// Where the text of the companion's own failure goes: UTF-16 to a console,
// UTF-8 to anything else.
void writeText(HANDLE handle, std::wstring_view text)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (::GetConsoleMode(handle, &mode)) {
        ::WriteConsoleW(handle, text.data(), DWORD(text.size()), &written, nullptr);
        return;
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    ::WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

// The system's own sentence for an error code, without its line break.
std::wstring systemReason(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring reason = length ? std::wstring(text, length) : L"エラー " + std::to_wstring(error);
    if (text)
        ::LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    return reason;
}

// The path of this companion with .exe in place of its extension.
std::wstring programBeside()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return std::wstring();
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const size_t dot = path.find_last_of(L'.');
            const size_t slash = path.find_last_of(L"\\/");
            if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
                path.erase(dot);
            return path + L".exe";
        }
        if (buffer.size() >= 32768)
            return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

// Everything after the program's name on the command line, as the system
// keeps it, so each argument reaches the executable exactly as typed. The
// name is cut by the rule the C runtime reads argv[0] by: up to the closing
// quote when it starts with one, else up to the first blank.
std::wstring_view argumentsAfterName(std::wstring_view line)
{
    size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        i = line.find(L'"', 1);
        i = i == std::wstring_view::npos ? line.size() : i + 1;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t')
            ++i;
    }
    return line.substr(i);
}

// The length of the longest start of bytes that ends on a whole UTF-8
// sequence: a read may end inside a character, whose rest comes with the
// next read.
size_t wholeUtf8Prefix(const std::string &bytes)
{
    const size_t size = bytes.size();
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

// Copies what the executable writes to one pipe onto a console, as UTF-16.
struct TConsoleRelay
{
    HANDLE Pipe = nullptr;    // the companion's end, read until the program closes its own
    HANDLE Console = nullptr; // the companion's own standard output or error
    HANDLE Thread = nullptr;
};

DWORD WINAPI relayToConsole(void *parameter)
{
    auto &relay = *static_cast<TConsoleRelay *>(parameter);
    std::string pending;
    char buffer[4096];
    DWORD read = 0;
    const auto flush = [&relay](const std::string &bytes) {
        if (bytes.empty())
            return;
        // The system's decoder: a stray byte shows as U+FFFD.
        const int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
        std::wstring text(size_t(size > 0 ? size : 0), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), text.data(), size);
        DWORD written = 0;
        ::WriteConsoleW(relay.Console, text.data(), DWORD(text.size()), &written, nullptr);
    };
    while (::ReadFile(relay.Pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        pending.append(buffer, read);
        const size_t whole = wholeUtf8Prefix(pending);
        flush(pending.substr(0, whole));
        pending.erase(0, whole);
    }
    flush(pending);
    return 0;
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

HANDLE inheritable(HANDLE handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

// The handle the executable writes one stream to: the companion's own, or,
// for a console, the write end of a pipe whose read end a relay turns into
// UTF-16.
HANDLE streamFor(HANDLE own, TConsoleRelay &relay)
{
    if (!isConsole(own))
        return inheritable(own);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &attributes, 0))
        return inheritable(own);
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    relay.Pipe = read;
    relay.Console = own;
    return write;
}

// The executable runs until it ends by itself: Ctrl+C, Ctrl+Break or closing
// the console end it (its saves leave the old file whole and their temporary
// file is swept up by the next save), and the companion then reports its
// status.
HANDLE runningProgram = nullptr;

BOOL WINAPI endProgram(DWORD)
{
    if (runningProgram)
        ::TerminateProcess(runningProgram, kFailed);
    return TRUE;
}

} // namespace

int main()
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring program = programBeside();
    std::wstring commandLine = L"\"" + program + L"\"";
    commandLine += argumentsAfterName(::GetCommandLineW());

    TConsoleRelay output;
    TConsoleRelay errors;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(::GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = streamFor(::GetStdHandle(STD_OUTPUT_HANDLE), output);
    startup.hStdError = streamFor(error, errors);

    ::SetConsoleCtrlHandler(endProgram, TRUE);
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    const DWORD startError = ::GetLastError();
    // The program holds its own copies of the pipes' write ends: the relays
    // read until the program closes them.
    for (TConsoleRelay *relay : {&output, &errors}) {
        if (!relay->Pipe)
            continue;
        ::CloseHandle(relay == &output ? startup.hStdOutput : startup.hStdError);
        if (started)
            relay->Thread = ::CreateThread(nullptr, 0, relayToConsole, relay, 0, nullptr);
    }
    if (!started) {
        writeText(error, L"soramine: " + program + L" を起動できません (" + systemReason(startError) + L")\n");
        return int(kFailed);
    }
    runningProgram = process.hProcess;
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = kFailed;
    ::GetExitCodeProcess(process.hProcess, &status);
    for (TConsoleRelay *relay : {&output, &errors}) {
        if (relay->Thread) {
            ::WaitForSingleObject(relay->Thread, INFINITE);
            ::CloseHandle(relay->Thread);
        }
        if (relay->Pipe)
            ::CloseHandle(relay->Pipe);
    }
    return int(status);
}
