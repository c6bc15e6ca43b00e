#pragma once

#include <windows.h>

#include <objbase.h>

#include <string>
#include <string_view>
#include <vector>

// What the test program shares with scripts/test-windows: the ProgIDs that the script
// enters into Wine's registry, and the running-object registration of the fakes.
namespace tavlo::wintest {

struct TestProgId {
    std::wstring prog_id;
    CLSID clsid;
};

// Kwpp.Application, Wpp.Application, PowerPoint.Application and the probe's own ProgID,
// each with a test CLSID. Wpp.Application is registered but never running.
const std::vector<TestProgId>& test_prog_ids();
CLSID test_clsid(std::wstring_view prog_id);
inline constexpr std::string_view kProbeProgId = "Tavlo.TestProbe";
inline constexpr std::string_view kMissingProgId = "Tavlo.NoSuchApplication";

// Wine's ntdll says so; cases that would touch the real user's settings run only there.
bool running_under_wine();

// "ProgID {CLSID}" lines, one per test ProgID, for the script's "reg add" calls.
void print_prog_ids();

// Puts an object into the running object table under a CLSID, as a running Office does,
// for the life of this registration.
class RunningObject {
  public:
    RunningObject(IUnknown* object, std::wstring_view prog_id);
    ~RunningObject();
    RunningObject(const RunningObject&) = delete;
    RunningObject& operator=(const RunningObject&) = delete;

  private:
    DWORD cookie_ = 0;
};

// Registers `command_line` as the local server of a test ProgID's class under
// HKEY_CLASSES_ROOT, as an installer does, until this object goes.
class LocalServerRegistration {
  public:
    LocalServerRegistration(std::wstring_view prog_id, const std::wstring& command_line);
    ~LocalServerRegistration();
    LocalServerRegistration(const LocalServerRegistration&) = delete;
    LocalServerRegistration& operator=(const LocalServerRegistration&) = delete;

  private:
    std::wstring class_key_;
};

// This program's own path.
std::wstring this_program();

// A fresh directory in the temporary directory, removed with everything in it when the
// object goes.
class TempDirectory {
  public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::wstring& path() const { return path_; }

  private:
    std::wstring path_;
};

}  // namespace tavlo::wintest
