#include <string>

#include <gtest/gtest.h>

#include "app/backend/services/automation/standin/standin_office.h"
#include "standin_test_helpers.h"

namespace tavlo::standin {
namespace {

using namespace testing;

bool lists(StandinOffice& office, std::string_view image_name) {
    const auto result = office.run_command("tasklist");
    EXPECT_EQ(result.exit_status, 0);
    return result.standard_output.find("\r\n" + std::string(image_name) + " ") != std::string::npos;
}

TEST(StandinShellTest, TasklistPrintsTheWindowsTableOfSimulatedProcesses) {
    const auto office = StandinOffice::create_default();
    office->launch(kPowerPointProgId);
    const std::string text = office->run_command("tasklist").standard_output;
    EXPECT_TRUE(text.starts_with(
        "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
        "========================= ======== ================ =========== ============\r\n"))
        << text;
    EXPECT_TRUE(lists(*office, "wpp.exe"));
    EXPECT_TRUE(lists(*office, "POWERPNT.EXE"));
    EXPECT_FALSE(lists(*office, "wps.exe"));

    office->set_process_listed("wps.exe", true);
    EXPECT_TRUE(lists(*office, "wps.exe"));
    office->set_process_listed("wps.exe", false);
    EXPECT_FALSE(lists(*office, "wps.exe"));
}

TEST(StandinShellTest, TaskkillEndsEveryProcessOfTheImageAndItsApplication) {
    const auto office = StandinOffice::create_default();
    const auto app = office->get_active_object(kKwppProgId);
    office->launch(kWppProgId);  // a second wpp.exe

    const auto killed = office->run_command("taskkill /F /IM WPP.EXE");
    EXPECT_EQ(killed.exit_status, 0);
    EXPECT_NE(killed.standard_output.find("SUCCESS: The process \"wpp.exe\" with PID "),
              std::string::npos);
    EXPECT_FALSE(lists(*office, "wpp.exe"));
    EXPECT_EQ(error_of([&] { app->get("Name"); }), "The RPC server is unavailable.");
    EXPECT_EQ(error_of([&] { office->get_active_object(kWppProgId); }), "Operation unavailable");

    const auto again = office->run_command("taskkill /F /IM wpp.exe");
    EXPECT_EQ(again.exit_status, 128);
    EXPECT_EQ(again.standard_output, "ERROR: The process \"wpp.exe\" not found.\r\n");

    office->set_process_listed("wps.exe", true);
    EXPECT_EQ(office->run_command("taskkill /F /IM wps.exe").exit_status, 0);
    EXPECT_FALSE(lists(*office, "wps.exe"));
}

TEST(StandinShellTest, OtherCommandsFailAndUnrunnableCommandsThrow) {
    const auto office = StandinOffice::create_empty();
    EXPECT_EQ(office->run_command("dir C:\\").exit_status, 1);
    office->set_commands_runnable(false);
    EXPECT_NE(error_of([&] { office->run_command("tasklist"); }), "(no error)");
    EXPECT_EQ(office->commands_run(), (std::vector<std::string>{"dir C:\\", "tasklist"}));
}

}  // namespace
}  // namespace tavlo::standin
