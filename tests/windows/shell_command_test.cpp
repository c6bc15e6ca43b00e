// The command shell as the worker uses it: raw output bytes, exit status, no standard
// error, a shell that cannot start; "tasklist" output in code page 936 decoded by the
// worker; the repair's "taskkill" lines ending a process named like WPS Presentation's.
#include "app/backend/services/automation/com/shell_command_win.h"

#include <windows.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/backend/services/automation/com/com_host_win.h"
#include "app/backend/services/automation/com/unique_handle_win.h"
#include "app/backend/services/wps_service/wps_worker.h"
#include "support/fake_worker_clock.h"
#include "test_environment.h"
#include "test_runner.h"

namespace tavlo::wintest {
namespace {

using automation::AutomationError;

std::filesystem::path write_file(const TempDirectory& directory, const std::wstring& name,
                                 const std::string& bytes) {
    const auto path = std::filesystem::path(directory.path()) / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string narrow(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST_CASE(shell_commands_give_raw_output_and_exit_status) {
    struct Case {
        const char* command;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {"echo hello", "hello\r\n", 0},
        {"exit 3", "", 3},
        {"echo oops 1>&2", "", 0},  // standard error goes nowhere
    };
    for (const auto& test : cases) {
        const auto result = com::run_shell_command(test.command);
        CHECK_EQ(result.standard_output, test.output);
        CHECK_EQ(result.exit_status, test.status);
    }
}

TEST_CASE(shell_output_bytes_pass_through_unchanged) {
    TempDirectory directory;
    std::string bytes;
    for (int i = 1; i < 256; ++i) {
        if (i != 0x1A) {  // "type" stops at Ctrl-Z
            bytes += static_cast<char>(i);
        }
    }
    const auto path = write_file(directory, L"bytes.bin", bytes);
    const auto result = com::run_shell_command("type \"" + narrow(path) + "\"");
    CHECK_EQ(result.exit_status, 0);
    CHECK(result.standard_output == bytes);
}

TEST_CASE(a_shell_that_cannot_start_throws_with_the_system_message) {
    std::array<wchar_t, MAX_PATH> saved{};
    const DWORD length = GetEnvironmentVariableW(L"ComSpec", saved.data(), MAX_PATH);
    SetEnvironmentVariableW(L"ComSpec", L"C:\\no\\such\\directory\\cmd.exe");
    std::string text;
    try {
        com::run_shell_command("tasklist");
    } catch (const AutomationError& error) {
        text = error.what();
    }
    SetEnvironmentVariableW(L"ComSpec", length > 0 ? saved.data() : nullptr);
    CHECK_EQ(text.rfind("Cannot run \"tasklist\": ", 0), std::size_t{0});
    CHECK(text.find("(0x00000003)") != std::string::npos ||  // path not found
          text.find("(0x00000002)") != std::string::npos);   // file not found
}

TEST_CASE(the_real_tasklist_runs) {
    // Wine's tasklist lists nothing; Windows' lists at least this program.
    const auto result = com::run_shell_command("tasklist");
    CHECK_EQ(result.exit_status, 0);
}

// The real host, with "tasklist" answered by printing a file through the same shell, so
// the worker decodes exactly the bytes a Chinese Windows writes.
class TasklistFromFile final : public automation::Host {
  public:
    explicit TasklistFromFile(std::string command) : command_(std::move(command)) {}
    void initialize_thread() override { inner_.initialize_thread(); }
    void uninitialize_thread() override { inner_.uninitialize_thread(); }
    automation::ObjectPtr get_active_object(std::string_view id) override {
        return inner_.get_active_object(id);
    }
    automation::ObjectPtr create_object(std::string_view id) override {
        return inner_.create_object(id);
    }
    automation::ShellResult run_command(std::string_view line) override {
        return inner_.run_command(line == "tasklist" ? std::string_view(command_) : line);
    }

  private:
    com::ComHost inner_;
    std::string command_;
};

TEST_CASE(tasklist_output_in_code_page_936_is_searched_for_office) {
    // "映像名称" (image name) and "会话名" (session name) in GBK, then the rows.
    const std::string header =
        "\xD3\xB3\xCF\xF1\xC3\xFB\xB3\xC6  PID \xBB\xE1\xBB\xB0\xC3\xFB\r\n"
        "========================= ========\r\n"
        "System Idle Process          0 Services\r\n";
    struct Case {
        const char* name;
        std::string rows;
        const char* exit;  // appended to the command line
        bool expected;
    };
    const Case cases[] = {
        {"WPS listed", "WPP.EXE                   4242 Console\r\n", "", true},
        {"PowerPoint listed", "POWERPNT.EXE              77 Console\r\n", "", true},
        {"only the WPS writer", "wps.exe                   12 Console\r\n", "", false},
        // A two-byte character whose trail byte is 'w' does not make "wpp.exe".
        {"trail byte w", "\xB0wpp.exe                  5 Console\r\n", "", false},
        // Bytes that decode to nothing are dropped, closing up the text around them.
        {"bad bytes dropped", "\x80WPP\xFF.EXE 9\r\n", "", true},
        {"failed run", "WPP.EXE                   4242 Console\r\n", " & exit 1", false},
    };
    for (const auto& test : cases) {
        TempDirectory directory;
        const auto path = write_file(directory, L"tasklist.txt", header + test.rows);
        CommandQueue queue;
        WPSWorker worker(
            queue, [](OutgoingMessage) {},
            std::make_shared<TasklistFromFile>("type \"" + narrow(path) + "\"" + test.exit),
            std::make_shared<testing::FakeWorkerClock>(), [](std::string_view) {});
        if (worker.is_process_running() != test.expected) {
            fail(__FILE__, __LINE__, std::string(test.name) + ": wrong answer");
        }
        worker.cleanup();
    }
}

TEST_CASE(repair_runs_the_taskkill_lines_and_ends_an_office_process) {
    // A copy of this program named wpp.exe, idling as WPS Presentation would.
    TempDirectory directory;
    std::array<wchar_t, 32768> self{};
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    const auto office_exe = std::filesystem::path(directory.path()) / L"wpp.exe";
    std::filesystem::copy_file(self.data(), office_exe);
    std::wstring command_line = L"\"" + office_exe.wstring() + L"\" --idle 60";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    CHECK(CreateProcessW(office_exe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                         CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process));
    const com::UniqueHandle process_handle(process.hProcess);
    const com::UniqueHandle thread_handle(process.hThread);

    CommandQueue queue;
    std::vector<OutgoingMessage> reports;
    std::vector<std::string> lines;
    WPSWorker worker(
        queue, [&](OutgoingMessage message) { reports.push_back(std::move(message)); },
        std::make_shared<com::ComHost>(), std::make_shared<testing::FakeWorkerClock>(),
        [&](std::string_view line) { lines.emplace_back(line); });
    worker.repair_environment();
    worker.cleanup();

    const bool ended = WaitForSingleObject(process_handle.get(), 10000) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process_handle.get(), 0);
    }
    CHECK(ended);  // long before its 60 s were up
    CHECK(lines == std::vector<std::string>{"Executing repair: killing Office processes..."});
    CHECK_EQ(reports.size(), std::size_t{1});
    CHECK_EQ(std::string(reports.at(0).at("status").as_string()), std::string("no_office_running"));
}

}  // namespace
}  // namespace tavlo::wintest
