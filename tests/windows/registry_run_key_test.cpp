// The Run key layer against the registry (Wine's, in a throw-away prefix): write, read,
// delete, delete again; failures with the system's message; and the autostart switch on
// the real Run value "Tavlo".
#include "app/ui/registry_run_key_win.h"

#include <string>

#include "app/ui/autostart.h"
#include "test_environment.h"
#include "test_runner.h"

namespace tavlo::wintest {
namespace {

using registry::RegistryError;
using registry::RegistryRunKey;

// A scratch key of its own, so these cases never touch a real user's Run key.
constexpr std::wstring_view kScratchPath = L"Software\\TavloTests\\Run";

// Creates the scratch key before a case and deletes the whole Software\TavloTests tree afterwards,
// so each case starts without a Tavlo value. Return codes are not checked.
struct ScratchKey {
    ScratchKey() {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(kScratchPath).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegCloseKey(key);
    }
    ~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TavloTests"); }
};

// The path contains a space and non-ASCII characters, which exercises both the quoting and
// wide-character storage.
const std::wstring kProgramPath = L"C:\\Program Files\\Tavlo \x6F14\x793A\\tavlo.exe";

TEST_CASE(run_key_value_is_written_read_and_deleted) {
    const ScratchKey scratch;
    RegistryRunKey key(RegistryRunKey::Access::full, kScratchPath);
    CHECK(!key.has_value(L"Tavlo"));
    CHECK(!key.read_text(L"Tavlo").has_value());

    // quoted_command wraps the path in double quotes, as the read-back check below expects.
    key.write_text(L"Tavlo", registry::quoted_command(kProgramPath));
    CHECK(key.has_value(L"Tavlo"));
    CHECK(key.read_text(L"Tavlo") == L"\"" + kProgramPath + L"\"");
    // Replacing keeps one value with the new data.
    key.write_text(L"Tavlo", L"\"C:\\elsewhere\\tavlo.exe\"");
    CHECK(key.read_text(L"Tavlo") == std::wstring(L"\"C:\\elsewhere\\tavlo.exe\""));

    // A second handle opened read-only sees values written through the full-access one.
    const RegistryRunKey reader(RegistryRunKey::Access::read, kScratchPath);
    CHECK(reader.has_value(L"Tavlo"));

    key.delete_value(L"Tavlo");
    CHECK(!key.has_value(L"Tavlo"));
    key.delete_value(L"Tavlo");  // already gone: no failure
    CHECK(!reader.has_value(L"Tavlo"));
}

// The value is written as REG_DWORD straight through the Win32 API. has_value reports it, but
// read_text throws because the value is not text.
TEST_CASE(run_key_value_of_any_type_counts_as_present) {
    const ScratchKey scratch;
    RegistryRunKey key(RegistryRunKey::Access::full, kScratchPath);
    HKEY raw = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, std::wstring(kScratchPath).c_str(), 0, KEY_SET_VALUE, &raw);
    const DWORD number = 7;
    RegSetValueExW(raw, L"Tavlo", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof(number));
    RegCloseKey(raw);
    CHECK(key.has_value(L"Tavlo"));
    CHECK_THROWS_WITH(key.read_text(L"Tavlo"), RegistryError, "Cannot read the value \"Tavlo\": ");
}

// Opening an absent key throws with ERROR_FILE_NOT_FOUND. The message starts with the full key
// path and carries the error number.
TEST_CASE(registry_failures_carry_the_system_message) {
    const ScratchKey scratch;
    try {
        RegistryRunKey missing(RegistryRunKey::Access::read, L"Software\\TavloTests\\Absent");
        fail(__FILE__, __LINE__, "opened a key that does not exist");
    } catch (const RegistryError& error) {
        CHECK_EQ(error.code(), LSTATUS{ERROR_FILE_NOT_FOUND});
        const std::string text = error.what();
        CHECK_EQ(text.rfind("Cannot open HKEY_CURRENT_USER\\Software\\TavloTests\\Absent: ", 0),
                 std::size_t{0});
        CHECK(text.find("(error 2)") != std::string::npos);
        // The system's own wording must appear rather than a fallback text.
        CHECK(text.find("Unknown error") == std::string::npos);
    }
    // A key opened for reading refuses writes and deletes.
    RegistryRunKey reader(RegistryRunKey::Access::read, kScratchPath);
    CHECK_THROWS_WITH(reader.write_text(L"Tavlo", L"x"), RegistryError,
                      "Cannot write the value \"Tavlo\": ");
    // Error 5 is ERROR_ACCESS_DENIED, which a key opened only for reading gives on both writes and
    // deletes.
    CHECK_THROWS_WITH(reader.write_text(L"Tavlo", L"x"), RegistryError, "(error 5)");
    CHECK_THROWS_WITH(reader.delete_value(L"Tavlo"), RegistryError, "(error 5)");
}

// Works on the default Run key, so it runs only under Wine. It disables first so the case starts
// from a known state.
TEST_CASE(autostart_switch_uses_the_run_value_tavlo) {
    if (!running_under_wine()) {
        throw CaseSkipped("changes the real user's Run key; runs under Wine only");
    }
    autostart::disable();
    CHECK(!autostart::is_enabled());
    autostart::enable(std::filesystem::path(kProgramPath));
    CHECK(autostart::is_enabled());
    {
        const RegistryRunKey key(RegistryRunKey::Access::read);
        CHECK(key.read_text(L"Tavlo") == L"\"" + kProgramPath + L"\"");
    }
    autostart::disable();
    CHECK(!autostart::is_enabled());
    autostart::disable();  // absent: no failure
    CHECK(!autostart::is_enabled());
}

TEST_CASE(autostart_without_a_run_key_reads_off_and_fails_to_switch) {
    if (!running_under_wine()) {
        throw CaseSkipped("removes the real user's Run key; runs under Wine only");
    }
    const std::wstring run(registry::kRunKeyPath);
    // Deleting the tree and then the key itself leaves the Run key absent. Reading then gives off,
    // while enabling and disabling throw.
    RegDeleteTreeW(HKEY_CURRENT_USER, run.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, run.c_str());
    CHECK(!autostart::is_enabled());
    CHECK_THROWS_WITH(autostart::enable(std::filesystem::path(kProgramPath)),
                      autostart::AutostartError,
                      "Cannot open HKEY_CURRENT_USER\\Software\\Microsoft");
    CHECK_THROWS_WITH(autostart::disable(), autostart::AutostartError, "(error 2)");
    HKEY key = nullptr;
    // The Run key is created again so later cases find it.
    RegCreateKeyExW(HKEY_CURRENT_USER, run.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegCloseKey(key);
}

}  // namespace
}  // namespace tavlo::wintest
