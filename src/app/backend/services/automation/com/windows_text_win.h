#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Text at the edge of the Windows API: UTF-8 inside the program, UTF-16 outside.
namespace tavlo::windows_text {

// Ill-formed input (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);

// The system's message for a Win32 error code or an HRESULT, without the trailing line
// break; empty when the system has no message for it.
std::string system_message(DWORD code);
std::string system_message(HRESULT result);

// "0x80070005": how codes appear in every failure text.
std::string hex_code(DWORD code);

}  // namespace tavlo::windows_text
