/*
 * Asks Windows for the running module's file name, growing the buffer until the name fits.
 */
#include "app/ui/executable_path.h"

#include <windows.h>

#include <string>

namespace tavlo {

std::filesystem::path executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::filesystem::current_path() / "tavlo.exe";
        }
        // A length equal to the buffer size means the name was cut short, so the buffer doubles
        // (260, then 520, and so on) and the call is repeated. A length of zero falls back to
        // tavlo.exe in the current directory.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tavlo
