/*
 * Tests the debug log module: record format and local-time stamps, multi-line messages, reopening
 * and failed opening, and line integrity under concurrent writers. It also covers the default
 * path, output before any open, and the layout of failure reports including nested causes. Each
 * fixture test opens its own file named by process id and test name, so tests never share a file.
 * Records are timestamp, logger name, level and message joined by " - ".
 */
#include "app/backend/server/debug_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/throw_exception.hpp>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace log = tavlo::debug_log;

namespace {

// A timestamp with milliseconds after a comma, then the separator. That is 10+1+8+1+3+3 = 26
// characters, which is why records are compared from substr(26).
const std::string prefix_pattern = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - )";

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep paths apart when the temporary directory is shared.
        path_ = fs::path(::testing::TempDir()) /
                ("debug_log_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        // Removing first means every line read back came from this test.
        fs::remove(path_);
        // Each test writes to a file, so a failed open stops the test here.
        ASSERT_TRUE(log::open(path_));
    }
    void TearDown() override { fs::remove(path_); }

    fs::path path_;
};

TEST_F(DebugLogTest, RecordsCarryTimestampLoggerLevelAndMessage) {
    log::info("ServerThread starting...");
    log::warning("Server thread did not stop in time.");
    log::error("Failed to regenerate certs: boom");
    log::critical("fatal - with the separator inside");
    // write takes an explicit level and logger name; the four helpers above all log as root.
    log::write(log::Level::Debug, "from Qt", "qt.qpa.xcb");

    const std::vector<std::string> expected = {
        "root - INFO - ServerThread starting...",
        "root - WARNING - Server thread did not stop in time.",
        "root - ERROR - Failed to regenerate certs: boom",
        "root - CRITICAL - fatal - with the separator inside",
        "qt.qpa.xcb - DEBUG - from Qt",
    };
    const auto lines = read_lines(path_);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(prefix_pattern + ".*"))) << lines[i];
        // A separator inside the message stays as written.
        EXPECT_EQ(lines[i].substr(26), expected[i]);
    }
    EXPECT_EQ(log::current_path(), path_);
}

// The timestamp is local time: under a zone eight hours east of UTC the hour moves with it.
TEST_F(DebugLogTest, TimestampIsLocalTime) {
    // TZ is restored before any assertion, so a failure below cannot leave the zone changed for
    // later tests.
    const char* old_zone = std::getenv("TZ");
    const std::string saved = old_zone != nullptr ? old_zone : "";
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // Reading the clock on both sides covers a record written just as the second changes.
    const std::time_t before = std::time(nullptr);
    log::info("zone");
    const std::time_t after = std::time(nullptr);
    if (old_zone != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();

    const auto lines = read_lines(path_);
    ASSERT_EQ(lines.size(), 1u);
    // CST-8 is POSIX syntax for eight hours east of UTC. Adding 8*3600 seconds and formatting as
    // UTC gives the expected local stamp; 00:30 UTC becomes 08:30.
    auto format = [](std::time_t t) {
        std::time_t shifted = t + 8 * 3600;
        std::tm utc{};
        ::gmtime_r(&shifted, &utc);
        char text[32] = {};
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
        return std::string(text);
    };
    // The first 19 characters are the date and time without milliseconds.
    const std::string stamp = lines[0].substr(0, 19);
    EXPECT_TRUE(stamp == format(before) || stamp == format(after)) << lines[0];
}

// Only the first line of a failure report carries the record prefix.
TEST_F(DebugLogTest, MultiLineMessageContinuesWithoutPrefix) {
    const std::runtime_error failure("port in use");
    log::error("Server thread error: " + log::failure_report(failure));

    // The report is a header, a trace placeholder, and the kind with its message. Only the first
    // carries the prefix, so the whole record takes three lines.
    const auto lines = read_lines(path_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(prefix_pattern + "root - ERROR - Server thread error: Traceback.*")));
    EXPECT_EQ(lines[1], "  (call trace not available)");
    EXPECT_EQ(lines[2], "std::runtime_error: port in use");
}

TEST_F(DebugLogTest, AppendsAcrossOpensAndKeepsEarlierContent) {
    log::info("first run");
    // Reopening the same path appends rather than truncating.
    ASSERT_TRUE(log::open(path_));
    log::info("second run");
    const auto lines = read_lines(path_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("first run"), std::string::npos);
    EXPECT_NE(lines[1].find("second run"), std::string::npos);
}

TEST_F(DebugLogTest, FailedOpenKeepsWritingWhereItWas) {
    // A directory that does not exist makes open fail; the earlier file stays current and takes
    // the next record.
    EXPECT_FALSE(log::open(path_.parent_path() / "no such dir" / "x.log"));
    log::info("still here");
    EXPECT_EQ(read_lines(path_).size(), 1u);
    EXPECT_EQ(log::current_path(), path_);
}

// Records from many threads, and console lines written through another descriptor of the
// same file, never mix within a line.
TEST_F(DebugLogTest, ConcurrentWritersNeverMixLines) {
    constexpr int thread_count = 6;
    constexpr int records_per_thread = 300;
    // A second descriptor opened with O_APPEND, as a console redirected into the log would be.
    const int console_fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(console_fd, 0);

    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([t] {
            // Payload lengths run 500, 1200 up to 4000 bytes by thread, each of one letter. A line
            // that mixed two writers would show two letters or a wrong length.
            const std::string payload(500 + 700 * t, static_cast<char>('a' + t));
            for (int i = 0; i < records_per_thread; ++i) {
                log::info(payload);
            }
        });
    }
    threads.emplace_back([console_fd] {
        // 3000 bytes after the word console, written in one call per line.
        const std::string line = "console " + std::string(3000, 'z') + "\n";
        for (int i = 0; i < records_per_thread; ++i) {
            ASSERT_EQ(::write(console_fd, line.data(), line.size()),
                      static_cast<ssize_t>(line.size()));
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    ::close(console_fd);

    // The backreference \2* demands that the whole message repeats its first letter.
    const std::regex record(prefix_pattern + "root - INFO - (([a-z])\\2*)");
    std::vector<int> counts(thread_count, 0);
    int console_lines = 0;
    for (const auto& line : read_lines(path_)) {
        std::smatch match;
        if (line == "console " + std::string(3000, 'z')) {
            ++console_lines;
        } else if (std::regex_match(line, match, record)) {
            // The letter maps back to its thread, whose expected length is then checked.
            const int t = match[2].str()[0] - 'a';
            ASSERT_LT(t, thread_count);
            ASSERT_EQ(match[1].length(), 500 + 700 * t);
            ++counts[t];
        } else {
            FAIL() << "mixed line: " << line.substr(0, 120);
        }
    }
    // Every line was accounted for above, so these counts also show that no record was lost.
    EXPECT_EQ(console_lines, records_per_thread);
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_EQ(counts[t], records_per_thread) << "thread " << t;
    }
}

TEST(DebugLogPathTest, DefaultPathIsInHomeDirectory) {
    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home != nullptr ? old_home : "";
    ::setenv("HOME", "/home/presenter", 1);
    EXPECT_EQ(log::default_path(), fs::path("/home/presenter/tavlo_debug.log"));
    ::setenv("HOME", saved.c_str(), 1);
}

// Before the file is opened, records go to standard error. A fresh process shows it, as this
// one has opened files already.
TEST(DebugLogStderrTest, RecordsBeforeOpenGoToStandardError) {
    // The threadsafe style runs the statement in a freshly started copy of the test binary, where
    // the log has not been opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit leaves without exit handlers. The pattern must match all of standard error: one record
    // line and nothing else.
    EXPECT_EXIT(
        {
            log::warning("before open");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} - root - WARNING - "
        "before open\n$");
}

// One failure-report case: a name used as the test suffix, a function producing the report, and
// one regex per expected line.
struct ReportCase {
    const char* name;
    std::string (*report)();
    std::vector<std::string> lines;  // a pattern for each line
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const ReportCase& report_case, std::ostream* out) {
    *out << report_case.name;
}

// Throwing with a source location wraps the exception in boost::wrapexcept, which carries file,
// line and function for the report's File line.
[[noreturn]] void throw_located() {
    boost::throw_exception(std::invalid_argument("bad port"), BOOST_CURRENT_LOCATION);
}

// Returns an empty report when the thrower does not throw.
std::string report_of(void (*thrower)()) {
    try {
        thrower();
    } catch (const std::exception& failure) {
        return log::failure_report(failure);
    }
    return {};
}

class FailureReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FailureReportTest, ListsTraceThenKindAndMessage) {
    std::istringstream report(GetParam().report());
    std::vector<std::string> lines;
    for (std::string line; std::getline(report, line);) {
        lines.push_back(line);
    }
    // Line counts are checked first, so the regex loop compares matching positions.
    ASSERT_EQ(lines.size(), GetParam().lines.size()) << report.str();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(GetParam().lines[i])))
            << lines[i] << " !~ " << GetParam().lines[i];
    }
}

// Each instantiation is named after its case, such as Kinds/FailureReportTest.Plain. An empty
// message leaves the last line as the bare type name with no colon.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureReportTest,
    ::testing::Values(
        ReportCase{"Plain",
                   [] { return log::failure_report(std::runtime_error("boom")); },
                   {"Traceback \\(most recent call last\\):", "  \\(call trace not available\\)",
                    "std::runtime_error: boom"}},
        ReportCase{"EmptyMessage",
                   [] { return log::failure_report(std::runtime_error("")); },
                   {"Traceback \\(most recent call last\\):", "  \\(call trace not available\\)",
                    "std::runtime_error"}},
        ReportCase{"ThrowLocation",
                   [] { return report_of(throw_located); },
                   {"Traceback \\(most recent call last\\):",
                    "  File \".*debug_log_test\\.cpp\", line \\d+, in .*throw_located.*",
                    "boost::wrapexcept<std::invalid_argument>: bad port"}},
        ReportCase{"NestedCause",
                   [] {
                       // The outer error wraps the inner one. The report lists the inner cause
                       // first, then the outer, separated by the direct-cause banner.
                       return report_of([] {
                           try {
                               throw std::out_of_range("inner");
                           } catch (...) {
                               std::throw_with_nested(std::runtime_error("outer"));
                           }
                       });
                   },
                   {"Traceback \\(most recent call last\\):", "  \\(call trace not available\\)",
                    "std::out_of_range: inner", "",
                    "The above exception was the direct cause of the following exception:", "",
                    "Traceback \\(most recent call last\\):", "  \\(call trace not available\\)",
                    "std::_Nested_exception<std::runtime_error>: outer"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
