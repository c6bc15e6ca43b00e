/*
 * Tests the worker's run loop on the fake clock. Malformed commands end in an error line without
 * stopping the loop. Periodic checks and syncs run strictly after their intervals and never
 * interrupt a running command. A stop ends the loop with cleanup. A last test runs the worker on a
 * real thread with the real clock.
 */
#include "app/backend/services/wps_service/wps_worker.h"

#include "worker_fixture.h"

#include <algorithm>
#include <filesystem>

namespace tavlo::testing {
namespace {

using standin::kKwppProgId;
using standin::StandinOffice;

bool has_line_starting(const std::vector<std::string>& lines, std::string_view prefix) {
    // True when any line starts with prefix.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

struct BadCommand {
    const char* json;
    const char* expected_line_prefix;  // empty: the worker prints nothing for it
};

class WorkerBadInput : public WorkerFixture, public ::testing::WithParamInterface<BadCommand> {};

// Nothing a phone can put on the command queue ends the worker: each record ends in its
// operation's error line or the loop's, and the next command is still carried out.
TEST_P(WorkerBadInput, EndsInAnErrorLineAndTheNextCommandRuns) {
    // The bad record comes first and get_preview second, so a report from get_preview proves the
    // loop carried on.
    run_with({command(GetParam().json), command(R"({"action":"get_preview"})")});

    // The first two lines are skipped; only what the two queued commands print is checked.
    std::vector<std::string> after_connect(lines.begin() + 2, lines.end());
    const std::string expected = GetParam().expected_line_prefix;
    if (expected.empty()) {
        EXPECT_TRUE(after_connect.empty()) << after_connect.front();
    } else {
        ASSERT_EQ(after_connect.size(), 1u);
        EXPECT_EQ(after_connect[0].rfind(expected, 0), 0u) << after_connect[0];
    }
    // At least two reports: one from get_preview and one made before it.
    ASSERT_GE(reports.size(), 2u) << "the get_preview after the bad record was carried out";
    EXPECT_EQ(last_report().at("status"), "stopped");
}

// A missing key is named in quotes, an unknown or non-string action prints nothing, and index
// values that get past the loop fail inside goto instead.
INSTANTIATE_TEST_SUITE_P(
    Records, WorkerBadInput,
    ::testing::Values(
        BadCommand{R"({})", "Error processing command: 'action'"},
        BadCommand{R"({"act":"next"})", "Error processing command: 'action'"},
        BadCommand{R"({"action":"goto"})", "Error processing command: 'index'"},
        BadCommand{R"({"action":"get_slide_image"})", "Error processing command: 'index'"},
        BadCommand{R"({"action":"get_slide_image","index":2})",
                   "Error processing command: 'future'"},
        BadCommand{R"({"action":"get_slide_image","index":2,"future":"x"})",
                   "Error processing command: 'future' is not a one-shot future"},
        BadCommand{R"({"action":"get_slide_image","index":"2","future":1})",
                   "Error processing command: index must be a whole number"},
        BadCommand{R"({"action":"dance"})", ""}, BadCommand{R"({"action":5})", ""},
        BadCommand{R"({"action":null})", ""},
        BadCommand{R"({"action":"goto","index":"abc"})", "Goto slide error: "},
        BadCommand{R"({"action":"goto","index":null})", "Goto slide error: "},
        BadCommand{R"({"action":"goto","index":1e300})", "Goto slide error: "},
        BadCommand{R"({"action":"goto","index":18446744073709551615})", "Goto slide error: "},
        BadCommand{R"({"action":"goto","index":-3})", "Goto slide error: "},
        BadCommand{R"({"action":"goto","index":{}})", "Goto slide error: Type mismatch"},
        BadCommand{R"({"action":"goto","index":[1]})", "Goto slide error: Type mismatch"},
        BadCommand{R"({"action":"goto","index":true,"extra":{"deep":[1,2]}})",
                   "Goto slide error: "}));

TEST_F(WorkerFixture, FirstCheckAndSyncComeStrictlyAfterTheirIntervals) {
    // No application, so each check reports no_office_running.
    make_worker(StandinOffice::create_empty());
    // 6.35 lies past the third check and before a fourth could fall due.
    run_for(6.35);
    // Checks at 2.1, 4.2 and 6.3: exactly 2.0 s after the last one does not count.
    ASSERT_EQ(report_times.size(), 3u);
    EXPECT_DOUBLE_EQ(report_times[0], 2.1);
    EXPECT_DOUBLE_EQ(report_times[1], 4.2);
    EXPECT_DOUBLE_EQ(report_times[2], 6.3);
    EXPECT_EQ(statuses(), (std::vector<std::string>(3, "no_office_running")));
}

TEST_F(WorkerFixture, SyncRunsEverySixTenthsWhileIdle) {
    std::vector<double> show_reads;
    // The observer sees each automation member the worker reads; only SlideShowWindow reads are
    // timed.
    office->set_call_observer([&](std::string_view member) {
        if (member == "SlideShowWindow") {
            show_reads.push_back(clock->elapsed());
        }
    });
    run_for(1.3);
    // The start-up preview reads it at 0; the syncs follow at 0.6 and 1.2.
    ASSERT_GE(show_reads.size(), 3u);
    EXPECT_DOUBLE_EQ(show_reads[0], 0.0);
    EXPECT_DOUBLE_EQ(show_reads[1], 0.6);
    EXPECT_DOUBLE_EQ(show_reads[2], 1.2);
    // Only one report in 1.3 s, so syncs that see no change send nothing.
    EXPECT_EQ(reports.size(), 1u) << "an unchanged state sends no preview";
}

TEST_F(WorkerFixture, ShowMovedOnThePcIsSeenWithinSixTenths) {
    double moved_at = -1;
    // At the first idle from 1.25 the show starts on the PC at slide 3; from 3.0 the hook asks the
    // loop to stop.
    clock->on_idle_wait = [&](double) {
        if (moved_at < 0 && clock->elapsed() >= 1.25) {
            office->start_show_on_pc(kKwppProgId, 3);
            moved_at = clock->elapsed();
        } else if (clock->elapsed() >= 3.0) {
            queue.put(WorkerCommand::with_action("stop"));
        }
    };
    worker->run();
    ASSERT_EQ(reports.size(), 2u) << "the start-up preview and the one for the change";
    EXPECT_EQ(reports[1].at("status"), "playing");
    EXPECT_EQ(reports[1].at("current_index"), 3);
    EXPECT_GT(report_times[1], moved_at);
    // The change must be reported after it happened and within one 0.6 s sync interval; 1e-9
    // absorbs floating-point error.
    EXPECT_LE(report_times[1] - moved_at, 0.6 + 1e-9);
}

TEST_F(WorkerFixture, AFailedCheckRunsAgainAtTheNextIteration) {
    make_worker(StandinOffice::create_empty());
    // The check due at 2.1 fails when it reports; the loop prints the error and tries the check
    // again.
    fail_next_report = "phone queue gone";
    // Stops at 2.25, before another check falls due.
    run_for(2.25);
    EXPECT_TRUE(has_line_starting(lines, "Error processing command: phone queue gone"));
    // No queue wait came between the two, so the retry happens at the same moment.
    ASSERT_EQ(report_times.size(), 1u);
    EXPECT_DOUBLE_EQ(report_times[0], 2.1);
}

TEST_F(WorkerFixture, NoCheckOrSyncInterruptsALongCommand) {
    make_worker(StandinOffice::create_empty());
    bool connect_sent = false;
    clock->on_idle_wait = [&](double) {
        // At 1.0 the office becomes installed and connect is queued; its 3 s start moves the fake
        // clock from 1.0 to 4.0.
        if (!connect_sent && clock->elapsed() >= 1.0) {
            connect_sent = true;
            office->set_installed(true);
            queue.put(command(R"({"action":"connect"})"));
        } else if (clock->elapsed() >= 4.5) {
            queue.put(WorkerCommand::with_action("stop"));
        }
    };
    worker->run();
    // The start's wait is the only sleep; neither a check nor a sync added one.
    EXPECT_EQ(clock->sleeps, std::vector<double>{3.0});
    // The check that fell due at 2.1 waited for the 3 s start and ran right after it.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_DOUBLE_EQ(report_times[0], 4.0);
    // The delayed check already sees the started WPS.
    EXPECT_EQ(reports[0].at("status"), "no_ppt");
    EXPECT_EQ(reports[0].at("app_type"), "WPS");
}

TEST_F(WorkerFixture, StopEndsTheLoopCleansUpAndLeavesLaterCommands) {
    // The temp dir exists before the loop runs and must be gone after stop.
    const auto temp_dir = worker->temp_dir();
    ASSERT_TRUE(std::filesystem::is_directory(temp_dir));
    // The queued stop ends the loop, so the next after it is never taken.
    run_with({command(R"({"action":"stop"})"), command(R"({"action":"next"})")});
    EXPECT_FALSE(std::filesystem::exists(temp_dir));
    // Thread initialisation and uninitialisation each happen exactly once per run.
    EXPECT_EQ(office->initialize_count(), 1);
    EXPECT_EQ(office->uninitialize_count(), 1);
    EXPECT_EQ(queue.size(), 2u) << "\"next\" and the fixture's own stop were never taken";
    // The untaken next left the selection at slide 1.
    EXPECT_EQ(office->selected_slide(kKwppProgId), 1);
}

TEST_F(WorkerFixture, FailedThreadInitialisationEndsAtOnceWithoutCleanup) {
    // When thread initialisation fails, run returns before connecting or cleaning up.
    office->set_initialize_fails(true);
    run_with({});
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(std::filesystem::exists(worker->temp_dir()));
    // Uninitialise is skipped because initialisation failed.
    EXPECT_EQ(office->uninitialize_count(), 0);
    // Called directly, since the loop skipped cleanup.
    worker->cleanup();
}

TEST(WPSWorkerThread, RunsOnItsOwnThreadUntilStopped) {
    CommandQueue queue;
    ThreadSafeQueue<OutgoingMessage> reports;
    // Reports arrive on the worker's own thread, so they go through a thread-safe queue.
    WPSWorker worker(
        queue, [&](OutgoingMessage message) { reports.put(std::move(message)); },
        StandinOffice::create_default(), std::make_shared<RealWorkerClock>(),
        [](std::string_view) {});
    worker.start();
    queue.put(WorkerCommand::with_action("get_preview"));
    // The 30 s limit only stops a hung worker from hanging the test.
    auto first = reports.take_for(std::chrono::seconds(30));
    ASSERT_TRUE(first.has_value());
    queue.put(WorkerCommand::with_action("stop"));
    // join returns once the queued stop has ended the loop.
    worker.join();
    EXPECT_FALSE(std::filesystem::exists(worker.temp_dir()));
}

}  // namespace
}  // namespace tavlo::testing
