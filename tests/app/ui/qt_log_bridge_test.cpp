#include "app/ui/qt_log_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QLoggingCategory>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/backend/server/debug_log.h"

namespace {

Q_LOGGING_CATEGORY(tavlo_test_category, "tavlo.test")

TEST(QtLogBridgeTest, QtMessagesBecomeRecordsUnderTheirCategory) {
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("qt_log_bridge_" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(path);
    ASSERT_TRUE(tavlo::debug_log::open(path));
    tavlo::install_qt_message_handler();

    qWarning("plain warning");
    qCWarning(tavlo_test_category) << "category warning";
    qCritical("critical\nsecond line");
    qInstallMessageHandler(nullptr);

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const std::vector<std::string> expected = {
        "default - WARNING - plain warning",
        "tavlo.test - WARNING - category warning",
        "default - CRITICAL - critical",
        "second line",
    };
    ASSERT_EQ(lines.size(), expected.size());
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - .*)");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], stamp)) << lines[i];
        EXPECT_EQ(lines[i].substr(26), expected[i]);
    }
    EXPECT_EQ(lines[3], expected[3]);
    std::filesystem::remove(path);
}

}  // namespace
