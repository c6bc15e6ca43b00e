/*
 * Keeps a list of test cases and runs them in the order they were registered. TEST_CASE adds each
 * case through register_case during static initialization. A failed check calls fail, which throws
 * CheckFailed with the file and line. run_cases prints RUN before each case and PASS, FAIL or SKIP
 * after it. Any exception counts as a failure except CaseSkipped, which counts as a skip.
 */
#include "test_runner.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace tavlo::wintest {

namespace {

struct Case {
    std::string name;
    std::function<void()> body;
};

// A function-local static, so the vector exists before any file's static registration calls
// register_case, whatever order the files are initialized in.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

}  // namespace

// The return value exists only so TEST_CASE can store it in a static bool; that makes this call
// run at static initialization.
bool register_case(std::string_view name, std::function<void()> body) {
    cases().push_back({std::string(name), std::move(body)});
    return true;
}

void fail(const char* file, int line, const std::string& message) {
    throw CheckFailed(std::string(file) + ":" + std::to_string(line) + ": " + message);
}

int run_cases(std::string_view filter) {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const auto& test : cases()) {
        // An empty filter runs every case. Otherwise the filter is a plain substring match on the
        // name: "reconnect" picks worker_notices_a_lost_application_and_reconnects.
        if (!filter.empty() && test.name.find(filter) == std::string::npos) {
            continue;
        }
        // Announced before it runs, so that a case that never returns is named in the output.
        std::printf("RUN  %s\n", test.name.c_str());
        std::fflush(stdout);
        std::string failure;
        try {
            test.body();
        } catch (const CaseSkipped& reason) {
            ++skipped;
            std::printf("SKIP %s: %s\n", test.name.c_str(), reason.what());
            // The case's SKIP line is flushed by the next RUN flush or by the final one.
            continue;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown exception";
        }
        if (failure.empty()) {
            ++passed;
            std::printf("PASS %s\n", test.name.c_str());
        } else {
            ++failed;
            std::printf("FAIL %s\n    %s\n", test.name.c_str(), failure.c_str());
        }
        std::fflush(stdout);
    }
    if (skipped > 0) {
        std::printf("%d skipped\n", skipped);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    // Returns 0 only when nothing failed and at least one case passed, so a filter that matches
    // nothing, or only skipped cases, gives 1.
    return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace tavlo::wintest
