/*
 * Shared helpers for the Windows tests. A fixed table maps the test ProgIDs to CLSIDs.
 * RunningObject and LocalServerRegistration register those classes with COM, either in the running
 * object table or as a local server started from a command line, and each destructor undoes its
 * registration. The file also tells Wine from Windows, finds this executable's path, and makes
 * temporary directories that are removed on destruction.
 */
#include "test_environment.h"

#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tavlo::wintest {

// Built once on first use and shared by test_clsid and print_prog_ids.
const std::vector<TestProgId>& test_prog_ids() {
    static const std::vector<TestProgId> ids = {
        {L"Kwpp.Application",
         {0x6f1d2a10, 0x5c3b, 0x4e71, {0x9a, 0x21, 0x3d, 0x6b, 0x0e, 0x41, 0x7a, 0x01}}},
        {L"Wpp.Application",
         {0x6f1d2a10, 0x5c3b, 0x4e71, {0x9a, 0x21, 0x3d, 0x6b, 0x0e, 0x41, 0x7a, 0x02}}},
        {L"PowerPoint.Application",
         {0x6f1d2a10, 0x5c3b, 0x4e71, {0x9a, 0x21, 0x3d, 0x6b, 0x0e, 0x41, 0x7a, 0x03}}},
        {L"Tavlo.TestProbe",
         {0x6f1d2a10, 0x5c3b, 0x4e71, {0x9a, 0x21, 0x3d, 0x6b, 0x0e, 0x41, 0x7a, 0x04}}},
    };
    return ids;
}

// Matching is exact and case-sensitive. An unknown ProgID throws invalid_argument instead of
// yielding some CLSID.
CLSID test_clsid(std::wstring_view prog_id) {
    for (const auto& entry : test_prog_ids()) {
        if (entry.prog_id == prog_id) {
            return entry.clsid;
        }
    }
    throw std::invalid_argument("not a test ProgID");
}

// Wine's ntdll exports wine_get_version and Windows' does not, so finding the export identifies
// Wine.
bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The 64-character buffer holds the braced string form of a GUID. Each line holds a ProgID and its
// CLSID, and the output is flushed so a reading process gets it at once.
void print_prog_ids() {
    for (const auto& entry : test_prog_ids()) {
        wchar_t text[64] = {};
        StringFromGUID2(entry.clsid, text, 64);
        std::printf("%ls %ls\n", entry.prog_id.c_str(), text);
    }
    std::fflush(stdout);
}

RunningObject::RunningObject(IUnknown* object, std::wstring_view prog_id) {
    const CLSID clsid = test_clsid(prog_id);
    // ACTIVEOBJECT_STRONG makes the running object table hold a reference, so the object stays
    // reachable until the destructor revokes it.
    const HRESULT result = RegisterActiveObject(object, clsid, ACTIVEOBJECT_STRONG, &cookie_);
    if (FAILED(result)) {
        char code[16] = {};
        // The failing HRESULT is shown in hexadecimal; E_FAIL becomes 0x80004005.
        std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
        throw std::runtime_error(std::string("RegisterActiveObject failed: ") + code);
    }
}

RunningObject::~RunningObject() {
    RevokeActiveObject(cookie_, nullptr);
}

// The command line becomes the default value of CLSID\{clsid}\LocalServer32 under
// HKEY_CLASSES_ROOT, which is where COM looks to start an out-of-process server.
LocalServerRegistration::LocalServerRegistration(std::wstring_view prog_id,
                                                 const std::wstring& command_line) {
    wchar_t clsid[64] = {};
    StringFromGUID2(test_clsid(prog_id), clsid, 64);
    class_key_ = std::wstring(L"CLSID\\") + clsid;
    HKEY key = nullptr;
    const std::wstring server_key = class_key_ + L"\\LocalServer32";
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, server_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot register the local server");
    }
    // The byte count includes the terminating null, as REG_SZ data requires.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command_line.c_str()),
                   static_cast<DWORD>((command_line.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// RegDeleteTreeW clears the subkeys and values, then RegDeleteKeyW removes the class key itself.
LocalServerRegistration::~LocalServerRegistration() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key_.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, class_key_.c_str());
}

std::wstring this_program() {
    std::wstring path(32768, L'\0');
    // GetModuleFileNameW returns the number of characters copied, so resize trims the buffer to
    // the path. 32768 covers the longest extended-length path.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

TempDirectory::TempDirectory() {
    // The process id keeps concurrent test processes apart and the counter keeps directories
    // within one process apart; the second directory in process 812 is tavlo_wintest_812_2.
    static std::atomic<int> counter{0};
    const auto parent = std::filesystem::temp_directory_path();
    const auto directory = parent / (L"tavlo_wintest_" + std::to_wstring(GetCurrentProcessId()) +
                                     L"_" + std::to_wstring(++counter));
    std::filesystem::create_directories(directory);
    path_ = directory.wstring();
}

// Removal errors are ignored so that a file still held open cannot make the destructor throw.
TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavlo::wintest
