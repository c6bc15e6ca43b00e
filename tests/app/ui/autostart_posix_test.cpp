/*
 * Tests the POSIX autostart helpers. They write, detect and remove a desktop entry named
 * Tavlo.desktop in the autostart directory under XDG_CONFIG_HOME. The fixture points
 * XDG_CONFIG_HOME at a fresh directory for each test, named from the process id and the test name,
 * and sets the variable back afterwards. As a result, enable, is_enabled and disable only touch
 * that directory.
 */
#include "app/ui/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavlo {
namespace {

namespace fs = std::filesystem;

// Each test gets its own configuration home.
class AutostartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        config_ = fs::temp_directory_path() /
                  ("tavlo_autostart_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing the directory first clears anything left by an earlier run with the same
        // process id and test name.
        fs::remove_all(config_);
        fs::create_directories(config_);
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        previous_ = previous ? previous : "";
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
        fs::remove_all(config_);
    }

    // The entry path is built the same way autostart is expected to build it, so these tests can
    // read or plant the file directly.
    fs::path entry() const { return config_ / "autostart" / "Tavlo.desktop"; }
    std::string entry_text() const {
        std::ifstream in(entry());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path config_;
    std::string previous_;
};

TEST_F(AutostartTest, EnableWritesTheQuotedPathAndDisableRemovesIt) {
    EXPECT_FALSE(autostart::is_enabled());
    autostart::enable("/opt/tavlo/tavlo");
    EXPECT_TRUE(autostart::is_enabled());
    const auto text = entry_text();
    // The file must begin with the group header; rfind at position 0 checks only that prefix.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nExec=\"/opt/tavlo/tavlo\"\n"), std::string::npos) << text;

    autostart::disable();
    EXPECT_FALSE(autostart::is_enabled());
    EXPECT_FALSE(fs::exists(entry()));
    // disable on an entry that is already gone must not throw.
    EXPECT_NO_THROW(autostart::disable()) << "removing a missing entry is not a failure";
}

// is_enabled only checks that the file exists; its contents are never parsed.
TEST_F(AutostartTest, AnEntryCountsWhateverItHolds) {
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << "not a desktop entry at all";
    EXPECT_TRUE(autostart::is_enabled());
}

// Each path goes inside double quotes on the Exec line. In the expected text, every quote, dollar
// sign and backtick is preceded by two backslashes, every backslash becomes four, and every
// percent sign is doubled. This is desktop-entry quoting followed by escaping of backslashes.
// enable overwrites the same entry on each round, so each find checks the text written last.
TEST_F(AutostartTest, PathsWithSpecialCharactersStayOneQuotedArgument) {
    struct Case {
        const char* path;
        const char* exec_line;
    };
    const Case cases[] = {
        {"/home/a b/tavlo", "Exec=\"/home/a b/tavlo\""},
        {"/x/\"q\"/tavlo", "Exec=\"/x/\\\\\"q\\\\\"/tavlo\""},
        {"/x/$HOME/`t`", "Exec=\"/x/\\\\$HOME/\\\\`t\\\\`\""},
        {"/x/back\\slash", "Exec=\"/x/back\\\\\\\\slash\""},
        {"/x/100%/tavlo", "Exec=\"/x/100%%/tavlo\""},
    };
    for (const auto& c : cases) {
        autostart::enable(c.path);
        EXPECT_NE(entry_text().find(std::string("\n") + c.exec_line + "\n"), std::string::npos)
            << c.path << "\n"
            << entry_text();
    }
}

// A regular file named autostart blocks the directory. is_enabled then reports false rather than
// throwing, while enable and disable throw AutostartError with a message that mentions autostart.
TEST_F(AutostartTest, FailuresAreReportedWithAMessage) {
    // The autostart directory cannot be made: a file has its name.
    std::ofstream(config_ / "autostart") << "in the way";
    EXPECT_FALSE(autostart::is_enabled());
    try {
        autostart::enable("/opt/tavlo/tavlo");
        FAIL() << "enable should fail";
    } catch (const autostart::AutostartError& e) {
        EXPECT_NE(std::string(e.what()).find("autostart"), std::string::npos) << e.what();
    }
    EXPECT_THROW(autostart::disable(), autostart::AutostartError);
}

}  // namespace
}  // namespace tavlo
