// The test program of the Windows layers, run under Wine by scripts/test-windows.
//   tavlo_windows_tests [filter]      runs the cases whose name contains filter
//   tavlo_windows_tests --prog-ids    prints the test ProgIDs and CLSIDs to register
//   tavlo_windows_tests --idle <s>    waits s seconds (stands in for an Office process)
//   tavlo_windows_tests --serve-office <report> [-Embedding]
//                                     the local server that CoCreateInstance starts
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "office_server.h"
#include "test_environment.h"
#include "test_runner.h"

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--prog-ids") {
        tavlo::wintest::print_prog_ids();
        return 0;
    }
    if (first == "--serve-office" && argc > 2) {
        int wide_count = 0;
        LPWSTR* wide_arguments = CommandLineToArgvW(GetCommandLineW(), &wide_count);
        const std::wstring report = wide_count > 2 ? wide_arguments[2] : L"";
        LocalFree(wide_arguments);
        return tavlo::wintest::serve_office(report);
    }
    if (first == "--idle" && argc > 2) {
        Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    // The cases run in this thread's single-threaded apartment, as the worker's calls do.
    if (FAILED(CoInitialize(nullptr))) {
        return 2;
    }
    const int status = tavlo::wintest::run_cases(first);
    CoUninitialize();
    return status;
}
