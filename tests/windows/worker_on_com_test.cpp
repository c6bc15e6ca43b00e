// The control worker driving the fake office through the real COM backend: connection,
// ProgID order, loss and reconnection, previews, slide pictures and navigation, with the
// worker's time on a fake clock so no real wait happens.
#include "app/backend/services/wps_service/wps_worker.h"

#include <windows.h>

#include <boost/beast/core/detail/base64.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/server/slide_image_future.h"
#include "app/backend/services/automation/com/com_host_win.h"
#include "fake_office.h"
#include "support/fake_worker_clock.h"
#include "test_environment.h"
#include "test_runner.h"

namespace tavlo::wintest {
namespace {

// Builds the data URL the worker should put in a report's image field. encoded_size gives the
// padded length, and the resize trims the string to what encode actually wrote.
std::string data_url_of(const std::string& bytes) {
    namespace base64 = boost::beast::detail::base64;
    std::string encoded(base64::encoded_size(bytes.size()), '\0');
    encoded.resize(base64::encode(encoded.data(), bytes.data(), bytes.size()));
    return "data:image/jpeg;base64," + encoded;
}

// The fields of a report that the checks compare, in the report's own key order.
std::string summary(const OutgoingMessage& report) {
    std::string text;
    // Iterating the report keeps its own key order, which the expected strings built by preview
    // depend on.
    for (const auto& [key, value] : report) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::string(key) + '=';
        if (value.is_string()) {
            const std::string_view string = value.get_string();
            // Pictures collapse to <picture> so that summaries compare text only; the image bytes
            // are checked separately against data_url_of.
            text += string.starts_with("data:") ? "<picture>" : std::string(string);
        } else if (value.is_int64()) {
            text += std::to_string(value.get_int64());
        } else {
            // Any other JSON kind shows as ?, so a change in a field's type shows up as a
            // mismatch.
            text += "?";
        }
    }
    return text;
}

// The expected summary of an update report for the presentation titled Demo. For example,
// preview(2, 5, "playing", "WPS") gives "type=update current_index=2 total_count=5 image=<picture>
// status=playing app_type=WPS title=Demo".
std::string preview(int index, int count, const char* status, const char* app_type) {
    return "type=update current_index=" + std::to_string(index) +
           " total_count=" + std::to_string(count) + " image=<picture> status=" + status +
           " app_type=" + app_type + " title=Demo";
}

// One worker on this thread with the real COM host, its reports and console lines kept.
struct WorkerRun {
    // The report and line callbacks capture this, so a WorkerRun has to stay in place while its
    // worker runs. queue, reports, lines and clock are declared before worker, so they are built
    // before the worker is given them.
    explicit WorkerRun(std::shared_ptr<automation::Host> host = std::make_shared<com::ComHost>())
        : worker(
              queue, [this](OutgoingMessage message) { reports.push_back(std::move(message)); },
              std::move(host), clock, [this](std::string_view line) { lines.emplace_back(line); }) {
    }

    // Runs the worker loop until the fake clock has passed `seconds`, on this thread or,
    // as the program does, on the worker's own thread.
    void run_for(double seconds, bool own_thread = false) {
        // Chains onto any hook a test installed earlier, as the reconnection case does, so that
        // hook still runs on every idle wait.
        auto previous = clock->on_idle_wait;
        clock->on_idle_wait = [this, seconds, previous](double now) {
            if (previous) {
                previous(now);
            }
            if (clock->elapsed() >= seconds) {
                // Stop arrives as an ordinary command behind anything already queued. The loop
                // therefore ends only after the fake clock passes seconds at an idle wait.
                queue.put(WorkerCommand::with_action("stop"));
            }
        };
        // start followed by join exercises the worker's own thread; run uses the apartment that
        // main opened on this thread.
        if (own_thread) {
            worker.start();
            worker.join();
        } else {
            worker.run();
        }
    }

    std::vector<std::string> report_summaries() const {
        std::vector<std::string> all;
        for (const auto& report : reports) {
            all.push_back(summary(report));
        }
        return all;
    }

    CommandQueue queue;
    std::vector<OutgoingMessage> reports;
    std::vector<std::string> lines;
    // Shared with the worker, so the test can read sleeps and elapsed time and install hooks after
    // the worker is built.
    std::shared_ptr<testing::FakeWorkerClock> clock = std::make_shared<testing::FakeWorkerClock>();
    WPSWorker worker;
};

TEST_CASE(worker_connects_previews_navigates_and_serves_slide_pictures) {
    FakeOffice office;
    // Listed in the running object table under Kwpp.Application, so the worker attaches to it
    // instead of starting anything.
    const RunningObject registration(office.application(), L"Kwpp.Application");
    // The reference count before any worker exists; it is compared at the end to show the worker
    // released everything it acquired.
    const ULONG baseline = office.references();
    const auto picture = std::make_shared<SlideImageFuture>();
    const auto out_of_range = std::make_shared<SlideImageFuture>();
    {
        WorkerRun run;
        run.queue.put(WorkerCommand::with_action("get_preview"));
        run.queue.put(WorkerCommand::with_action("next"));  // editing view: select slide 2
        WorkerCommand go = WorkerCommand::with_action("goto");
        go.message["index"] = 4;
        run.queue.put(std::move(go));
        run.queue.put(WorkerCommand::with_action("start_show"));
        run.queue.put(WorkerCommand::with_action("next"));
        run.queue.put(WorkerCommand::with_action("next"));
        run.queue.put(WorkerCommand::with_action("prev"));
        run.queue.put(WorkerCommand::with_action("end_show"));
        run.queue.put(WorkerCommand::slide_image_request(3, picture));
        run.queue.put(WorkerCommand::slide_image_request(3, picture));  // already settled
        // Slide 6 of a five-slide deck should be refused through the future, not thrown.
        run.queue.put(WorkerCommand::slide_image_request(6, out_of_range));
        // Every command is queued before the loop starts; stop joins the queue only once the fake
        // clock passes 0.05 s.
        run.run_for(0.05);

        const std::vector<std::string> expected_lines = {
            "Connected to Kwpp.Application",
            "Active Presentation: Demo.pptx",
        };
        // The third line only has to start with the error prefix: rfind at position 0 returns 0
        // exactly when it does.
        CHECK_EQ(run.lines.size(), std::size_t{3});
        CHECK_EQ(run.lines[0], expected_lines[0]);
        CHECK_EQ(run.lines[1], expected_lines[1]);
        CHECK_EQ(run.lines[2].rfind("Error processing command: ", 0), std::size_t{0});

        // Nine updates: the one sent on connecting plus one for each of the eight navigation
        // commands. The slide picture requests add no update.
        const std::vector<std::string> expected = {
            preview(1, 5, "stopped", "WPS"),  // connect
            preview(1, 5, "stopped", "WPS"),  // get_preview
            preview(2, 5, "stopped", "WPS"),  // next in the editing view
            preview(4, 5, "stopped", "WPS"),  // goto: no show, so the slide is selected
            preview(1, 5, "playing", "WPS"),  // start_show
            preview(2, 5, "playing", "WPS"), preview(3, 5, "playing", "WPS"),
            preview(2, 5, "playing", "WPS"),  // prev
            preview(4, 5, "stopped", "WPS"),  // end_show: back to the selected slide
        };
        const auto summaries = run.report_summaries();
        CHECK_EQ(summaries.size(), expected.size());
        for (std::size_t i = 0; i < expected.size() && i < summaries.size(); ++i) {
            CHECK_EQ(summaries[i], expected[i]);
        }
        // Report 3 follows goto 4 and report 5 follows the first next in the show, at slide 2.
        // Each image must be fake_jpeg of the index that report names.
        CHECK_EQ(std::string(run.reports[3].at("image").as_string()), data_url_of(fake_jpeg(4)));
        CHECK_EQ(std::string(run.reports[5].at("image").as_string()), data_url_of(fake_jpeg(2)));
        // 0.2 s after each step, 0.5 s after the start of the show, none after goto.
        const std::vector<double> expected_sleeps = {0.2, 0.5, 0.2, 0.2, 0.2, 0.2};
        // Compared exactly, so any extra or missing wait fails the case. The trace is: next 0.2,
        // goto none, start_show 0.5, next 0.2, next 0.2, prev 0.2, end_show 0.2.
        CHECK(run.clock->sleeps == expected_sleeps);

        // wait_for(0) does not block, so each future must already be settled when run_for returns.
        const auto result = picture->wait_for(std::chrono::milliseconds(0));
        CHECK(result.has_value() && result->ok);
        CHECK_EQ(result->bytes, fake_jpeg(3));
        const auto refused = out_of_range->wait_for(std::chrono::milliseconds(0));
        CHECK(refused.has_value() && !refused->ok);
        // The out-of-range request fails with this error text.
        CHECK_EQ(refused->error, std::string("Index out of bounds"));
        // Slide 3 was exported once: the second request read the file.
        int slide_3_exports = 0;
        for (const auto& path : office.state.exported_paths) {
            slide_3_exports += path.ends_with(L"slide_3.jpg") ? 1 : 0;
        }
        CHECK_EQ(slide_3_exports, 1);
    }
    // The worker let go of every object it reached.
    CHECK_EQ(office.references(), baseline);
}

TEST_CASE(worker_takes_wps_before_powerpoint_and_names_the_type) {
    struct Case {
        bool wps_running;
        std::string expected_line;
        const char* expected_type;
    };
    // Both fakes exist in each case and only the WPS registration varies. The first case shows
    // that Kwpp.Application wins even while PowerPoint.Application also runs.
    const Case cases[] = {
        {true, "Connected to Kwpp.Application", "WPS"},
        {false, "Connected to PowerPoint.Application", "PowerPoint"},
    };
    for (const auto& test : cases) {
        FakeOffice wps;
        FakeOffice powerpoint;
        // Gives the PowerPoint fake its own application name; the WPS fake keeps the default.
        powerpoint.state.application_name = L"Microsoft PowerPoint";
        const RunningObject powerpoint_running(powerpoint.application(), L"PowerPoint.Application");
        // Held through a unique_ptr so the registration can be optional yet still end with this
        // iteration.
        std::unique_ptr<RunningObject> wps_running;
        if (test.wps_running) {
            wps_running = std::make_unique<RunningObject>(wps.application(), L"Kwpp.Application");
        }
        WorkerRun run;
        run.run_for(0.05);
        CHECK(!run.lines.empty());
        CHECK_EQ(run.lines[0], test.expected_line);
        // at(0) throws std::out_of_range when there were no reports, and run_cases records that as
        // a failure.
        CHECK_EQ(run.report_summaries().at(0), preview(1, 5, "stopped", test.expected_type));
    }
}

TEST_CASE(worker_notices_a_lost_application_and_reconnects) {
    FakeOffice office;
    auto registration = std::make_unique<RunningObject>(office.application(), L"Kwpp.Application");
    WorkerRun run;
    // Replaces any hook instead of chaining it; run_for later chains its stop hook onto this one.
    // From 1.0 s of fake time the object is marked dead and leaves the table. From 3.0 s it is
    // alive again under a new registration.
    run.clock->on_idle_wait = [&](double) {
        const double elapsed = run.clock->elapsed();
        if (elapsed >= 1.0 && elapsed < 1.05) {
            office.state.alive = false;  // the application quits
            // Destroying the RunningObject ends its table entry, so a reconnect cannot find the
            // old registration.
            registration.reset();
        }
        if (elapsed >= 3.0 && elapsed < 3.05) {
            office.state.alive = true;  // and is started again
            registration =
                std::make_unique<RunningObject>(office.application(), L"Kwpp.Application");
        }
    };
    run.run_for(4.5);
    const std::vector<std::string> expected_lines = {
        "Connected to Kwpp.Application",
        "Active Presentation: Demo.pptx",
        "Lost connection to application",
        "Reconnected to Kwpp.Application",
    };
    CHECK(run.lines == expected_lines);
    const auto summaries = run.report_summaries();
    // Three updates: the first connection, the no-office report once the loss is noticed, and the
    // reconnection.
    CHECK_EQ(summaries.size(), std::size_t{3});
    CHECK_EQ(summaries.at(0), preview(1, 5, "stopped", "WPS"));
    // No application: "tasklist" ran through the shell and listed no Office process.
    CHECK_EQ(summaries.at(1), std::string("type=update status=no_office_running current_index=0 "
                                          "total_count=0 image= app_type=Unknown"));
    CHECK_EQ(summaries.at(2), preview(1, 5, "stopped", "WPS"));
}

TEST_CASE(worker_reports_no_presentation_and_a_failed_start) {
    {
        FakeOffice office;
        // An application with no open presentation. The worker connects, but prints no Active
        // Presentation line and reports no_ppt.
        office.state.presentation_count = 0;
        const RunningObject registration(office.application(), L"Kwpp.Application");
        WorkerRun run;
        run.run_for(2.5);
        CHECK(run.lines == std::vector<std::string>{"Connected to Kwpp.Application"});
        CHECK(run.report_summaries() ==
              std::vector<std::string>{"type=update status=no_ppt current_index=0 total_count=0 "
                                       "image= app_type=WPS"});
    }
    {
        // Nothing running and no server registered to start.
        WorkerRun run;
        run.run_for(2.5);
        CHECK_EQ(run.lines.size(), std::size_t{2});
        CHECK_EQ(run.lines.at(0), std::string("Starting new WPS instance..."));
        // Nothing runs and no class is registered, so the start fails with REGDB_E_CLASSNOTREG.
        // The worker prints its message and its hex code.
        CHECK_EQ(run.lines.at(1), std::string("Failed to start WPS: Kwpp.Application: Class not "
                                              "registered (0x80040154)"));
        CHECK(run.report_summaries() ==
              std::vector<std::string>{"type=update status=no_office_running current_index=0 "
                                       "total_count=0 image= app_type=Unknown"});
    }
}

// Declared ahead so the case below can call it in its loop. It runs one worker and then reads the
// server's report file.
void check_start_through_local_server(const std::filesystem::path& report, bool own_thread);

TEST_CASE(worker_starts_wps_through_its_local_server_when_none_runs) {
    // This case writes to HKEY_CLASSES_ROOT, so it runs only under Wine.
    if (!running_under_wine()) {
        throw CaseSkipped("registers a server for Kwpp.Application; runs under Wine only");
    }
    // The real path of an installed WPS Presentation: CoCreateInstance starts this program
    // as a separate process, and every call after that crosses processes.
    for (const bool own_thread : {false, true}) {
        TempDirectory directory;
        const std::filesystem::path report =
            std::filesystem::path(directory.path()) / L"server.txt";
        // The server command line carries the quoted report path. The registration outlives the
        // check because it is destroyed only at the end of the iteration.
        const LocalServerRegistration server(
            L"Kwpp.Application",
            L"\"" + this_program() + L"\" --serve-office \"" + report.wstring() + L"\"");
        check_start_through_local_server(report, own_thread);
    }
}

void check_start_through_local_server(const std::filesystem::path& report, bool own_thread) {
    {
        WorkerRun run;
        run.run_for(0.05, own_thread);
        const std::vector<std::string> expected_lines = {"Starting new WPS instance...",
                                                         "Active Presentation: Demo.pptx"};
        CHECK(run.lines == expected_lines);
        // A single 3.0 s wait after starting the instance, and no other wait.
        CHECK(run.clock->sleeps == std::vector<double>{3.0});
        CHECK(run.report_summaries() == std::vector<std::string>{preview(1, 5, "stopped", "WPS")});
        CHECK_EQ(std::string(run.reports.at(0).at("image").as_string()), data_url_of(fake_jpeg(1)));
    }
    // The server saw Visible set, and once the worker was gone no reference was left.
    std::string line;
    // The server process writes its report in real time, after the worker has released it. So this
    // polls every 50 ms, up to 400 times, which is about 20 s.
    for (int attempt = 0; attempt < 400 && line.empty(); ++attempt) {
        Sleep(50);
        // The file is reopened on every attempt so that a file created later is seen; a missing
        // file leaves line empty.
        std::ifstream file(report);
        std::getline(file, line);
    }
    CHECK_EQ(line, std::string("visible=1 references=0"));
}

}  // namespace
}  // namespace tavlo::wintest
