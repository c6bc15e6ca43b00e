/*
 * Wraps one HKEY_CURRENT_USER key in an object that opens it in the constructor and closes it in
 * the destructor. Each read, write and delete turns a Win32 status into a RegistryError that
 * carries the code and the system's text. A missing value is a normal outcome, not an error:
 * has_value() returns false, read_text() returns nullopt and delete_value() does nothing.
 */
#include "app/ui/registry_run_key_win.h"

#include <limits>

#include "app/backend/services/automation/com/windows_text_win.h"

namespace tavlo::registry {

namespace {

// Builds messages such as "Cannot open HKEY_CURRENT_USER\...: <system text> (error 2)". When the
// system has no text for the code, "Unknown error" takes its place.
std::string describe(std::string_view operation, LSTATUS code) {
    std::string message = windows_text::system_message(static_cast<DWORD>(code));
    if (message.empty()) {
        message = "Unknown error";
    }
    return std::string(operation) + ": " + message + " (error " + std::to_string(code) + ")";
}

// Quotes the value name in UTF-8, so an empty or spaced name stays visible in the message.
std::string value_label(std::wstring_view name) {
    return "\"" + windows_text::wide_to_utf8(name) + "\"";
}

}  // namespace

RegistryError::RegistryError(std::string_view operation, LSTATUS code)
    : std::runtime_error(describe(operation, code)), code_(code) {}

// Access::read opens with KEY_READ and Access::full with KEY_ALL_ACCESS. A failure throws from the
// constructor, so no object exists and the destructor never closes the handle.
RegistryRunKey::RegistryRunKey(Access access, std::wstring_view path) {
    const std::wstring subkey(path);
    const REGSAM rights = access == Access::read ? KEY_READ : KEY_ALL_ACCESS;
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, rights, &key_);
    if (status != ERROR_SUCCESS) {
        key_ = nullptr;
        throw RegistryError("Cannot open HKEY_CURRENT_USER\\" + windows_text::wide_to_utf8(path),
                            status);
    }
}

RegistryRunKey::~RegistryRunKey() {
    RegCloseKey(key_);
}

// All output pointers are null, so the call only checks that the value exists, whatever its type
// or size.
bool RegistryRunKey::has_value(std::wstring_view name) const {
    const std::wstring value_name(name);
    const LSTATUS status =
        RegQueryValueExW(key_, value_name.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_FILE_NOT_FOUND) {
        return false;
    }
    if (status != ERROR_SUCCESS) {
        throw RegistryError("Cannot read the value " + value_label(name), status);
    }
    return true;
}

std::optional<std::wstring> RegistryRunKey::read_text(std::wstring_view name) const {
    const std::wstring value_name(name);
    // Accepts REG_SZ and REG_EXPAND_SZ and keeps any %VAR% in the text unexpanded.
    constexpr DWORD kTextTypes = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    // The first call gets the size, the second reads the data; the loop starts again if the value
    // grew between the two calls.
    for (;;) {
        DWORD size_bytes = 0;
        LSTATUS status = RegGetValueW(key_, nullptr, value_name.c_str(), kTextTypes, nullptr,
                                      nullptr, &size_bytes);
        if (status == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        if (status != ERROR_SUCCESS) {
            throw RegistryError("Cannot read the value " + value_label(name), status);
        }
        // One wide character more than reported, so the result fits even if the stored data lacks
        // its terminator. For "abc" stored with its terminator: 8 bytes gives a 5-character
        // buffer.
        std::wstring text(size_bytes / sizeof(wchar_t) + 1, L'\0');
        size_bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(key_, nullptr, value_name.c_str(), kTextTypes, nullptr, text.data(),
                              &size_bytes);
        if (status == ERROR_MORE_DATA) {
            continue;  // It grew between the two reads.
        }
        // The value can also be deleted between the two calls.
        if (status == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        if (status != ERROR_SUCCESS) {
            throw RegistryError("Cannot read the value " + value_label(name), status);
        }
        // Trims to the bytes actually written, then drops every trailing NUL. For the "abc"
        // example, 8 bytes gives 4 characters, and removing the terminator leaves "abc".
        text.resize(size_bytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        return text;
    }
}

void RegistryRunKey::write_text(std::wstring_view name, std::wstring_view text) {
    const std::wstring value_name(name);
    const std::wstring data(text);
    // For "abc": (3 + 1) · 2 = 8 bytes.
    const std::size_t size_bytes = (data.size() + 1) * sizeof(wchar_t);  // with its terminator
    // RegSetValueExW takes its size as a DWORD, so larger text is refused here rather than cut
    // short by the cast.
    if (size_bytes > std::numeric_limits<DWORD>::max()) {
        throw RegistryError("Cannot write the value " + value_label(name), ERROR_INVALID_PARAMETER);
    }
    const LSTATUS status =
        RegSetValueExW(key_, value_name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(size_bytes));
    if (status != ERROR_SUCCESS) {
        throw RegistryError("Cannot write the value " + value_label(name), status);
    }
}

void RegistryRunKey::delete_value(std::wstring_view name) {
    const std::wstring value_name(name);
    const LSTATUS status = RegDeleteValueW(key_, value_name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        throw RegistryError("Cannot delete the value " + value_label(name), status);
    }
}

// Copies the path and turns forward slashes into backslashes, so "C:/Apps/app.exe" becomes
// "\"C:\Apps\app.exe\"". The quotes keep a path with spaces in one piece when the command line is
// parsed.
std::wstring quoted_command(const std::filesystem::path& executable) {
    return L"\"" + std::filesystem::path(executable).make_preferred().wstring() + L"\"";
}

}  // namespace tavlo::registry
