/*
 * Runs a command line under the command shell and collects its standard output. A pipe carries the
 * child's output back, and the null device serves as its input and its error output. The parent
 * reads until the pipe closes, then waits for the exit status. Every handle is owned by a
 * UniqueHandle, so each one is closed even when a step throws.
 */
#include "app/backend/services/automation/com/shell_command_win.h"

#include <windows.h>

#include <array>
#include <string>

#include "app/backend/services/automation/com/unique_handle_win.h"
#include "app/backend/services/automation/com/windows_text_win.h"

namespace tavlo::com {

namespace {

// Builds the error text as "what: system message (hex code)" from a Win32 error number.
[[noreturn]] void fail(std::string_view what, DWORD error) {
    throw automation::AutomationError(std::string(what) + ": " +
                                      windows_text::system_message(error) + " (" +
                                      windows_text::hex_code(error) + ")");
}

std::wstring command_shell() {
    std::array<wchar_t, MAX_PATH> buffer{};
    DWORD length =
        GetEnvironmentVariableW(L"ComSpec", buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to or above the buffer size means the value did not fit, so the next fallback
    // is used rather than a truncated path.
    if (length > 0 && length < buffer.size()) {
        return std::wstring(buffer.data(), length);
    }
    length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length > 0 && length < buffer.size()) {
        return std::wstring(buffer.data(), length) + L"\\cmd.exe";
    }
    return L"cmd.exe";
}

UniqueHandle open_null_device(DWORD access) {
    // These handles are inheritable so the child can use them as its standard input and standard
    // error.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle device(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device) {
        fail("Cannot open the null device", GetLastError());
    }
    return device;
}

}  // namespace

automation::ShellResult run_shell_command(std::string_view command_line) {
    // Only the child's end of the pipe is inheritable, so the read below ends when the
    // child (and anything it started) closes its output.
    UniqueHandle read_end;
    UniqueHandle write_end;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(read_end.receive(), write_end.receive(), &inherit, 0)) {
        fail("Cannot create a pipe", GetLastError());
    }
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle null_input = open_null_device(GENERIC_READ);
    UniqueHandle null_error = open_null_device(GENERIC_WRITE);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input.get();
    startup.hStdOutput = write_end.get();
    startup.hStdError = null_error.get();

    const std::wstring shell = command_shell();
    // The shell path is quoted in case it contains spaces. The command text follows /c as it
    // stands, so the shell parses it as typed.
    std::wstring arguments = L"\"" + shell + L"\" /c " + windows_text::utf8_to_wide(command_line);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(shell.c_str(), arguments.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        fail("Cannot run \"" + std::string(command_line) + "\"", GetLastError());
    }
    const UniqueHandle process_handle(process.hProcess);
    const UniqueHandle thread_handle(process.hThread);
    // The parent's copies of the child's ends must close here. If write_end stayed open, ReadFile
    // would never see the pipe end and the loop would not finish.
    write_end.reset();
    null_input.reset();
    null_error.reset();

    automation::ShellResult result;
    std::array<char, 4096> chunk{};
    DWORD received = 0;
    // Once every writer has closed, ReadFile fails with a broken pipe, which ends the loop. Output
    // of any size is appended in steps of up to 4096 bytes.
    while (ReadFile(read_end.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &received,
                    nullptr) &&
           received > 0) {
        result.standard_output.append(chunk.data(), received);
    }
    // The wait comes after the pipe is drained, so a child that fills the pipe buffer cannot leave
    // both processes blocked.
    WaitForSingleObject(process_handle.get(), INFINITE);
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process_handle.get(), &exit_code)) {
        fail("Cannot read the exit status of \"" + std::string(command_line) + "\"",
             GetLastError());
    }
    result.exit_status = static_cast<int>(exit_code);
    return result;
}

}  // namespace tavlo::com
