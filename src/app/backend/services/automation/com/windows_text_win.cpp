/*
 * Converts text between the program's UTF-8 and the UTF-16 the Windows API takes, and turns error
 * codes into readable text. Each conversion calls the same API function twice: first with no
 * buffer, to learn the needed length, then to fill a string of exactly that size. system_message
 * asks the system for its message and trims the trailing line break; hex_code formats a code for
 * failure texts.
 */
#include "app/backend/services/automation/com/windows_text_win.h"

#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace tavlo::windows_text {

namespace {

// The Windows text functions take lengths as int, so a size above INT_MAX is refused with
// std::length_error rather than being passed on narrowed.
int checked_length(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("text too long for the Windows API");
    }
    return static_cast<int>(size);
}

}  // namespace

std::wstring utf8_to_wide(std::string_view text) {
    // An empty input returns at once, so the conversion is never called with a zero length.
    if (text.empty()) {
        return {};
    }
    const int length = checked_length(text.size());
    // The explicit length, rather than -1, means the input needs no terminating null and the
    // result holds none, so the string is sized to exactly wide_length characters.
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wide_length);
    return wide;
}

std::string wide_to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = checked_length(text.size());
    const int narrow_length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(narrow_length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), narrow_length, nullptr,
                        nullptr);
    return narrow;
}

std::string system_message(DWORD code) {
    std::array<wchar_t, 1024> buffer{};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    // When the code has no message FormatMessageW returns 0; the zero-filled buffer then gives an
    // empty view and an empty result.
    std::wstring_view message(buffer.data(), length);
    // Trailing CR, LF and spaces are stripped, so "Access is denied.\r\n" loses its last two
    // characters.
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    return wide_to_utf8(message);
}

std::string system_message(HRESULT result) {
    // A wrapped Win32 error is looked up by its own code, which every system knows.
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) {
        std::string message = system_message(static_cast<DWORD>(HRESULT_CODE(result)));
        if (!message.empty()) {
            return message;
        }
    }
    // Other HRESULTs, and wrapped Win32 errors the system has no text for, are looked up by the
    // whole 32-bit value.
    return system_message(static_cast<DWORD>(result));
}

std::string hex_code(DWORD code) {
    std::array<char, 16> text{};
    // %08lX pads to eight upper-case hex digits, so 5 becomes "0x00000005"; 16 bytes hold those 10
    // characters and the terminator.
    std::snprintf(text.data(), text.size(), "0x%08lX", static_cast<unsigned long>(code));
    return text.data();
}

}  // namespace tavlo::windows_text
