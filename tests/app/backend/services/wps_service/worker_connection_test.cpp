#include "app/backend/services/wps_service/wps_worker.h"

#include "worker_fixture.h"

namespace tavlo::testing {
namespace {

using standin::kKwppProgId;
using standin::kPowerPointProgId;
using standin::StandinOffice;
using Lines = std::vector<std::string>;

class WorkerConnection : public WorkerFixture {
  protected:
    void use_empty_office() { make_worker(StandinOffice::create_empty()); }
};

TEST_F(WorkerConnection, NothingRunningAndNothingInstalled) {
    use_empty_office();
    // With nothing running, connecting tries to start WPS; as nothing is installed the start fails
    // before any 3 s wait.
    worker->connect_wps();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Starting new WPS instance...");
    // rfind with position 0 equals 0 only when the line starts with the prefix; the error text
    // follows it.
    EXPECT_EQ(lines[1].rfind("Failed to start WPS: ", 0), 0u) << lines[1];
    EXPECT_TRUE(clock->sleeps.empty());
    EXPECT_FALSE(worker->has_application());

    // With no application, a check reports no_office_running with app_type Unknown.
    worker->check_connection();
    EXPECT_EQ(
        to_json_text(last_report()),
        R"({"type":"update","status":"no_office_running","current_index":0,"total_count":0,"image":"","app_type":"Unknown"})");

    // A listed process without an automation object is a failed connection, whatever the
    // case of its image name.
    for (const char* image : {"wpp.exe", "POWERPNT.EXE"}) {
        office->set_process_listed(image, true);
        worker->check_connection();
        EXPECT_EQ(last_report().at("status"), "connection_failed") << image;
        office->set_process_listed(image, false);
    }
}

TEST_F(WorkerConnection, StartsWpsWhenInstalledAndWaitsForAPresentation) {
    use_empty_office();
    office->set_installed(true);
    worker->connect_wps();
    EXPECT_EQ(lines, Lines{"Starting new WPS instance..."});
    // A successful start is followed by one 3.0 s sleep, recorded on the fake clock instead of
    // being waited out.
    EXPECT_EQ(clock->sleeps, std::vector<double>{3.0});
    EXPECT_TRUE(office->visible(kKwppProgId));
    EXPECT_EQ(worker->app_type(), "WPS");
    EXPECT_TRUE(reports.empty()) << "the next check reports the state";

    // Two checks, to show the no_ppt report is sent again each time, not only on change.
    worker->check_connection();
    worker->check_connection();
    EXPECT_EQ(
        to_json_text(last_report()),
        R"({"type":"update","status":"no_ppt","current_index":0,"total_count":0,"image":"","app_type":"WPS"})");
    EXPECT_EQ(reports.size(), 2u) << "every check repeats it";

    // The next check reports the new presentation as stopped, titled by its file name without
    // extension and counted by its slides.
    office->open_presentation(kKwppProgId, "Lesson.pptx", 3);
    worker->check_connection();
    EXPECT_EQ(last_report().at("status"), "stopped");
    EXPECT_EQ(last_report().at("title"), "Lesson");
    EXPECT_EQ(last_report().at("total_count"), 3);
}

TEST_F(WorkerConnection, ProgIdOrderDecidesWhichApplicationIsUsed) {
    struct Case {
        std::vector<std::string_view> running;
        std::string found_line;
        std::string app_type;
    };
    // PowerPoint is launched before Kwpp in the first case, yet Kwpp is chosen, so preference
    // order, not launch order, decides; Wpp alone also counts as WPS.
    const Case cases[] = {
        {{kPowerPointProgId, kKwppProgId}, "Connected to Kwpp.Application", "WPS"},
        {{"Wpp.Application"}, "Connected to Wpp.Application", "WPS"},
        {{kPowerPointProgId}, "Connected to PowerPoint.Application", "PowerPoint"},
    };
    for (const auto& c : cases) {
        // A fresh office and worker per case, and forget_output at the end, keep one case's output
        // out of the next.
        make_worker(StandinOffice::create_empty());
        for (auto prog_id : c.running) {
            office->launch(prog_id);
        }
        worker->connect_wps();
        EXPECT_EQ(lines, Lines{c.found_line});
        EXPECT_EQ(worker->app_type(), c.app_type);
        forget_output();
    }
}

TEST_F(WorkerConnection, ApplicationClosedWhileConnected) {
    // The default office has Kwpp running with Demo.pptx open.
    worker->connect_wps();
    EXPECT_EQ(lines, (Lines{"Connected to Kwpp.Application", "Active Presentation: Demo.pptx"}));
    forget_output();

    office->quit(kKwppProgId);
    worker->check_connection();
    EXPECT_EQ(lines, Lines{"Lost connection to application"});
    // Losing the application also resets app_type to Unknown and drops the presentation.
    EXPECT_EQ(last_report().at("status"), "no_office_running");
    EXPECT_EQ(worker->app_type(), "Unknown");
    EXPECT_FALSE(worker->has_presentation());
}

TEST_F(WorkerConnection, ApplicationClosedAndReopenedBetweenChecks) {
    worker->connect_wps();
    forget_output();
    office->quit(kKwppProgId);
    // Relaunched before the check, so one check both notices the dead connection and reconnects,
    // reporting no_ppt because the new instance has nothing open.
    office->launch(kKwppProgId);
    worker->check_connection();
    EXPECT_EQ(lines, (Lines{"Lost connection to application", "Reconnected to Kwpp.Application"}));
    EXPECT_EQ(last_report().at("status"), "no_ppt");

    office->open_presentation(kKwppProgId, "Next.pptx", 2);
    worker->check_connection();
    EXPECT_EQ(last_report().at("title"), "Next");
}

TEST_F(WorkerConnection, ActivePresentationFailingDropsTheApplicationSilently) {
    // Every ActivePresentation read fails until clear_failures.
    office->fail_member("ActivePresentation", "The object is busy");
    worker->connect_wps();
    EXPECT_EQ(lines.back(), "Connection failed: The object is busy");
    forget_output();

    // This check drops the application without printing or reporting anything.
    worker->check_connection();
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(worker->has_application());

    office->clear_failures();
    // With failures cleared, the check reconnects and reports Demo as stopped.
    worker->check_connection();
    EXPECT_EQ(lines, Lines{"Reconnected to Kwpp.Application"});
    EXPECT_EQ(last_report().at("status"), "stopped");
}

TEST_F(WorkerConnection, RepairKillsOfficeAndReportsWhatIsLeft) {
    worker->connect_wps();
    forget_output();
    worker->repair_environment();
    EXPECT_EQ(lines, Lines{"Executing repair: killing Office processes..."});
    const auto commands = office->commands_run();
    // Only the last four commands are compared; others may come before them.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(commands.end() - 4, commands.end()),
              (std::vector<std::string>{"taskkill /F /IM wpp.exe", "taskkill /F /IM wps.exe",
                                        "taskkill /F /IM powerpnt.exe", "tasklist"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(last_report().at("status"), "no_office_running");
    EXPECT_FALSE(worker->has_application());
    // last_index keeps the value it had before the repair.
    EXPECT_EQ(worker->last_index(), 1) << "the preview memory survives a repair";
}

TEST_F(WorkerConnection, CommandsThatCannotRunCountAsNoProcess) {
    use_empty_office();
    office->set_process_listed("wpp.exe", true);
    // No command runs, so the listed wpp.exe is never seen and the report is no_office_running
    // rather than connection_failed.
    office->set_commands_runnable(false);
    worker->repair_environment();
    EXPECT_EQ(lines, Lines{"Executing repair: killing Office processes..."});
    EXPECT_EQ(statuses(), Lines{"no_office_running"});
}

}  // namespace
}  // namespace tavlo::testing
