#include "app/backend/services/wps_service/wps_worker.h"

#include "worker_fixture.h"

#include <boost/json/parse.hpp>

namespace tavlo::testing {
namespace {

using standin::kKwppProgId;
using standin::StandinOffice;

struct NavigationCase {
    const char* name;
    std::optional<int> show_at;  // a show running at this slide, else the editing view
    // The slide selected in the editing view before connecting.
    int selected;
    const char* command;
    // Sleeps the fake clock must record during the command, in order.
    std::vector<double> waits;
    // The preview that follows; nullopt when the command ends in error_line instead.
    std::optional<int> reported_index;
    const char* reported_status;
    const char* error_line;
};

class WorkerNavigation : public WorkerFixture,
                         public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(WorkerNavigation, MovesThenWaitsThenPreviews) {
    const auto& c = GetParam();
    // Set before connecting, so the connect sees this state.
    office->select_slide(kKwppProgId, c.selected);
    if (c.show_at) {
        office->start_show_on_pc(kKwppProgId, *c.show_at);
    }
    worker->connect_wps();
    // Connect output is dropped; only the command's own output is checked.
    forget_output();

    // Dispatched straight to the worker's methods, with no queue and no loop.
    const auto command = boost::json::parse(c.command).as_object();
    const std::string_view action = command.at("action").as_string();
    if (action == "next") {
        worker->next_slide();
    } else if (action == "prev") {
        worker->prev_slide();
    } else if (action == "goto") {
        // goto receives the raw JSON value, so a number or a string may arrive.
        worker->goto_slide(command.at("index"));
    } else if (action == "start_show") {
        worker->start_show();
    } else if (action == "end_show") {
        worker->end_show();
    }

    // next, prev and end_show wait 0.2 s and start_show 0.5 s; goto waits for nothing.
    EXPECT_EQ(clock->sleeps, c.waits);
    if (c.reported_index) {
        EXPECT_TRUE(lines.empty()) << lines.front();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(last_report().at("current_index"), *c.reported_index);
        EXPECT_EQ(last_report().at("status"), c.reported_status);
    } else {
        EXPECT_TRUE(reports.empty());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(c.error_line, 0), 0u) << lines[0];
    }
}

// Next on slide 5 stays at 5 and prev on slide 1 stays at 1. start_show opens at slide 1 whatever
// is selected. During a show next and prev move from the show's slide, not the selection: show at
// 2 with selection 1 gives 3. end_show falls back to the selected slide.
INSTANTIATE_TEST_SUITE_P(
    Commands, WorkerNavigation,
    ::testing::Values(
        NavigationCase{"NextInEditingView", {}, 3, R"({"action":"next"})", {0.2}, 4, "stopped", ""},
        NavigationCase{"NextOnLastSlide", {}, 5, R"({"action":"next"})", {0.2}, 5, "stopped", ""},
        NavigationCase{"PrevOnFirstSlide", {}, 1, R"({"action":"prev"})", {0.2}, 1, "stopped", ""},
        NavigationCase{"PrevInEditingView", {}, 3, R"({"action":"prev"})", {0.2}, 2, "stopped", ""},
        NavigationCase{
            "GotoInEditingView", {}, 1, R"({"action":"goto","index":2})", {}, 2, "stopped", ""},
        NavigationCase{
            "GotoTextIndex", {}, 1, R"({"action":"goto","index":"3"})", {}, 3, "stopped", ""},
        NavigationCase{"GotoPastTheEnd",
                       {},
                       1,
                       R"({"action":"goto","index":9})",
                       {},
                       {},
                       "",
                       "Goto slide error: "},
        NavigationCase{"StartShow", {}, 3, R"({"action":"start_show"})", {0.5}, 1, "playing", ""},
        NavigationCase{"NextDuringShow", 2, 1, R"({"action":"next"})", {0.2}, 3, "playing", ""},
        NavigationCase{"PrevDuringShow", 2, 4, R"({"action":"prev"})", {0.2}, 1, "playing", ""},
        NavigationCase{
            "GotoDuringShow", 2, 1, R"({"action":"goto","index":4})", {}, 4, "playing", ""},
        NavigationCase{
            "EndShowDuringShow", 2, 4, R"({"action":"end_show"})", {0.2}, 4, "stopped", ""},
        NavigationCase{"EndShowWithoutShow",
                       {},
                       1,
                       R"({"action":"end_show"})",
                       {},
                       {},
                       "",
                       "End show error: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerFixture, NavigationWithoutPresentationDoesNothingAtAll) {
    // An application is running but has no presentation open.
    make_worker(StandinOffice::create_empty());
    office->launch(kKwppProgId);
    worker->connect_wps();
    forget_output();
    worker->next_slide();
    worker->prev_slide();
    worker->goto_slide(boost::json::value(2));
    worker->start_show();
    worker->end_show();
    worker->sync_slide_state();
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(clock->sleeps.empty());
    // No slide was exported, so no preview was even attempted.
    EXPECT_EQ(office->export_count(), 0);
}

TEST_F(WorkerFixture, SyncPreviewsOnlyWhatChanged) {
    worker->connect_wps();
    forget_output();

    struct Step {
        const char* change;
        std::function<void()> apply;
        bool previews;
    };
    // Steps run in order, each followed by one sync. A preview is expected only when the
    // selection, show, show position or slide count changed. An unreadable position sends nothing.
    const Step steps[] = {
        {"nothing", [] {}, false},
        {"selection moved", [&] { office->select_slide(kKwppProgId, 2); }, true},
        {"show started on the PC", [&] { office->start_show_on_pc(kKwppProgId, 2); }, true},
        {"show moved on the PC", [&] { office->move_show_on_pc(kKwppProgId, 3); }, true},
        {"slide added", [&] { office->add_slide(kKwppProgId); }, true},
        {"show ended on the PC", [&] { office->end_show_on_pc(kKwppProgId); }, true},
        {"position unreadable", [&] { office->remove_editing_window(kKwppProgId); }, false},
    };
    for (const auto& step : steps) {
        step.apply();
        const auto before = reports.size();
        worker->sync_slide_state();
        EXPECT_EQ(reports.size() - before, step.previews ? 1u : 0u) << step.change;
    }
    // The added slide took the count from 5 to 6.
    EXPECT_EQ(worker->last_count(), 6);
}

TEST_F(WorkerFixture, AFailingPreviewIsRetriedAtEverySync) {
    worker->connect_wps();
    // Selection moved to 4 while Export fails, so each sync wants a preview and cannot make one.
    office->select_slide(kKwppProgId, 4);
    office->fail_member("Export", "Export failed");
    forget_output();
    worker->sync_slide_state();
    worker->sync_slide_state();
    // Each sync tries the preview again and prints one error line.
    EXPECT_EQ(lines, (std::vector<std::string>(2, "Preview export error: Export failed")));
    office->clear_failures();
    worker->sync_slide_state();
    // With failures cleared, the next sync finally sends the preview for slide 4.
    EXPECT_EQ(last_report().at("current_index"), 4);
}

}  // namespace
}  // namespace tavlo::testing
