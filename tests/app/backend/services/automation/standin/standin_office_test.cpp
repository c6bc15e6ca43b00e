#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/backend/services/automation/standin/standin_office.h"
#include "standin_test_helpers.h"

namespace tavlo::standin {
namespace {

using automation::ObjectPtr;
using automation::Value;
using namespace testing;

constexpr char kDead[] = "The RPC server is unavailable.";

class StandinOfficeTest : public ::testing::Test {
  protected:
    std::shared_ptr<StandinOffice> office = StandinOffice::create_default();
    ObjectPtr presentation = active_presentation(*office);
};

TEST_F(StandinOfficeTest, DefaultIsRunningWpsWithDemoDeckOnSlideOneAndNoShow) {
    const auto app = office->get_active_object("Kwpp.Application");
    EXPECT_EQ(automation::as_text(app->get("Name")), "WPS Presentation");
    EXPECT_EQ(get_integer(get_object(app, "Presentations"), "Count"), 1);
    EXPECT_EQ(automation::as_text(presentation->get("Name")), "Demo.pptx");
    EXPECT_EQ(get_integer(get_object(presentation, "Slides"), "Count"), 5);
    EXPECT_EQ(selected_index(presentation), 1);
    EXPECT_EQ(office->selected_slide(kKwppProgId), 1);
    EXPECT_EQ(office->show_position(kKwppProgId), std::nullopt);
    EXPECT_NE(error_of([&] { presentation->get("SlideShowWindow"); }), "(no error)");

    EXPECT_EQ(error_of([&] { office->get_active_object(kWppProgId); }), "Operation unavailable");
    EXPECT_EQ(error_of([&] { office->get_active_object(kPowerPointProgId); }),
              "Operation unavailable");
    EXPECT_EQ(error_of([&] { office->get_active_object("Excel.Application"); }),
              "Invalid class string");
}

TEST_F(StandinOfficeTest, ShowViewExistsOnlyWhileAShowRuns) {
    get_object(presentation, "SlideShowSettings")->call("Run");
    const auto view = show_view(presentation);
    EXPECT_EQ(get_integer(view, "CurrentShowPosition"), 1);
    EXPECT_EQ(office->show_position(kKwppProgId), 1);

    view->call("Exit");
    EXPECT_EQ(office->show_position(kKwppProgId), std::nullopt);
    EXPECT_NE(error_of([&] { presentation->get("SlideShowWindow"); }), "(no error)");
    // A view kept from the ended show is gone too, even once a new show runs.
    get_object(presentation, "SlideShowSettings")->call("Run");
    EXPECT_NE(error_of([&] { view->get("CurrentShowPosition"); }), "(no error)");
    EXPECT_EQ(get_integer(show_view(presentation), "CurrentShowPosition"), 1);
}

TEST_F(StandinOfficeTest, ShowNavigationPastTheEndsBehavesLikePowerPoint) {
    get_object(presentation, "SlideShowSettings")->call("Run");
    auto view = show_view(presentation);

    view->call("Previous");  // stays on the first slide
    EXPECT_EQ(get_integer(view, "CurrentShowPosition"), 1);

    view->call("GotoSlide", {std::int64_t{5}});
    view->call("Next");  // the black screen after the last slide
    EXPECT_EQ(get_integer(view, "CurrentShowPosition"), 6);
    view->call("Previous");
    EXPECT_EQ(get_integer(view, "CurrentShowPosition"), 5);
    view->call("Next");
    view->call("Next");  // the show ends
    EXPECT_EQ(office->show_position(kKwppProgId), std::nullopt);
    EXPECT_NE(error_of([&] { presentation->get("SlideShowWindow"); }), "(no error)");

    get_object(presentation, "SlideShowSettings")->call("Run");
    view = show_view(presentation);
    for (const std::int64_t index : {0, 6, -1}) {
        EXPECT_NE(error_of([&] { view->call("GotoSlide", {index}); }), "(no error)") << index;
    }
    EXPECT_EQ(error_of([&] { view->call("GotoSlide", {std::int64_t{9}}); }),
              "SlideShowView.GotoSlide : Integer out of range. 9 is not in the valid range of 1 "
              "to 5.");
    EXPECT_EQ(get_integer(view, "CurrentShowPosition"), 1);
}

TEST_F(StandinOfficeTest, SelectMovesTheEditingSelectionAndTheShowLeavesItAlone) {
    const auto slides = get_object(presentation, "Slides");
    item(slides, std::int64_t{3})->call("Select");
    EXPECT_EQ(selected_index(presentation), 3);
    EXPECT_EQ(office->selected_slide(kKwppProgId), 3);

    get_object(presentation, "SlideShowSettings")->call("Run");
    show_view(presentation)->call("GotoSlide", {std::int64_t{5}});
    EXPECT_EQ(selected_index(presentation), 3);
    show_view(presentation)->call("Exit");
    EXPECT_EQ(selected_index(presentation), 3);

    EXPECT_EQ(get_integer(item(slides, std::int64_t{4}), "SlideIndex"), 4);
    // Slides(2) and Windows(1) in one read, as COM applies the arguments to Item.
    EXPECT_EQ(get_integer(object_of(presentation->get("Slides", {std::string("2")})), "SlideIndex"),
              2);
    const auto window = object_of(presentation->get("Windows", {std::int64_t{1}}));
    EXPECT_EQ(get_integer(get_object(get_object(window, "Selection"), "SlideRange"), "SlideIndex"),
              3);
    EXPECT_EQ(error_of([&] { presentation->get("Slides", {std::int64_t{7}}); }),
              "Slides.Item : Integer out of range. 7 is not in the valid range of 1 to 5.");
    EXPECT_EQ(error_of([&] { item(slides, std::int64_t{6}); }),
              "Slides.Item : Integer out of range. 6 is not in the valid range of 1 to 5.");

    office->remove_editing_window(kKwppProgId);
    EXPECT_NE(error_of([&] { selected_index(presentation); }), "(no error)");
    EXPECT_NE(error_of([&] { item(slides, std::int64_t{2})->call("Select"); }), "(no error)");
}

TEST_F(StandinOfficeTest, ShowMovedFromThePcIsWhatTheViewReports) {
    office->start_show_on_pc(kKwppProgId, 2);
    EXPECT_EQ(get_integer(show_view(presentation), "CurrentShowPosition"), 2);
    office->move_show_on_pc(kKwppProgId, 4);
    EXPECT_EQ(get_integer(show_view(presentation), "CurrentShowPosition"), 4);
    office->end_show_on_pc(kKwppProgId);
    EXPECT_NE(error_of([&] { show_view(presentation); }), "(no error)");
}

TEST_F(StandinOfficeTest, DeadApplicationFailsEveryCallOfEveryObject) {
    const auto app = office->get_active_object(kKwppProgId);
    const auto slides = get_object(presentation, "Slides");
    const auto slide = item(slides, std::int64_t{2});
    get_object(presentation, "SlideShowSettings")->call("Run");
    const auto view = show_view(presentation);

    office->quit(kKwppProgId);
    EXPECT_EQ(error_of([&] { app->get("Name"); }), kDead);
    EXPECT_EQ(error_of([&] { app->put("Visible", true); }), kDead);
    EXPECT_EQ(error_of([&] { presentation->get("Name"); }), kDead);
    EXPECT_EQ(error_of([&] { slides->get("Count"); }), kDead);
    EXPECT_EQ(error_of([&] { slide->call("Select"); }), kDead);
    EXPECT_EQ(error_of([&] { view->call("Next"); }), kDead);
    EXPECT_EQ(error_of([&] { office->get_active_object(kKwppProgId); }), "Operation unavailable");

    // Started again, it is a new instance: the old objects stay dead.
    office->launch(kKwppProgId);
    EXPECT_EQ(automation::as_text(office->get_active_object(kKwppProgId)->get("Name")),
              "WPS Presentation");
    EXPECT_EQ(error_of([&] { app->get("Name"); }), kDead);
    EXPECT_EQ(
        get_integer(get_object(office->get_active_object(kKwppProgId), "Presentations"), "Count"),
        0);
}

TEST_F(StandinOfficeTest, UnregisteredApplicationIsListedButNotReachable) {
    const auto app = office->get_active_object(kKwppProgId);
    office->unregister(kKwppProgId);
    EXPECT_EQ(error_of([&] { office->get_active_object(kKwppProgId); }), "Operation unavailable");
    EXPECT_NE(office->run_command("tasklist").standard_output.find("wpp.exe"), std::string::npos);
    EXPECT_EQ(automation::as_text(app->get("Name")), "WPS Presentation");
}

TEST(StandinOfficeCreateTest, CreateObjectStartsAnInvisibleWpsOnlyWhenInstalled) {
    const auto office = StandinOffice::create_empty();
    EXPECT_EQ(error_of([&] { office->get_active_object(kKwppProgId); }), "Operation unavailable");
    EXPECT_EQ(error_of([&] { office->create_object(kKwppProgId); }), "Invalid class string");
    EXPECT_EQ(office->run_command("tasklist").standard_output.find("wpp.exe"), std::string::npos);

    office->set_installed(true);
    EXPECT_EQ(error_of([&] { office->create_object(kPowerPointProgId); }), "Invalid class string");
    const auto app = office->create_object(kKwppProgId);
    EXPECT_FALSE(office->visible(kKwppProgId));
    app->put("Visible", true);
    EXPECT_TRUE(office->visible(kKwppProgId));
    EXPECT_NE(office->run_command("tasklist").standard_output.find("wpp.exe"), std::string::npos);
    EXPECT_EQ(
        get_integer(get_object(office->get_active_object(kKwppProgId), "Presentations"), "Count"),
        0);
    EXPECT_EQ(error_of([&] { app->get("ActivePresentation"); }),
              "Application.ActivePresentation : Invalid request. There is no active "
              "presentation.");

    office->open_presentation(kKwppProgId, "Talk.pptx", 3);
    const auto presentation = get_object(app, "ActivePresentation");
    EXPECT_EQ(automation::as_text(presentation->get("Name")), "Talk.pptx");
    EXPECT_EQ(get_integer(get_object(presentation, "Slides"), "Count"), 3);
    EXPECT_EQ(selected_index(presentation), 1);
}

TEST_F(StandinOfficeTest, SlidesKeepTheirIdentityWhenOthersAreAddedOrRemoved) {
    const auto slides = get_object(presentation, "Slides");
    const auto fifth = item(slides, std::int64_t{5});
    const auto first = item(slides, std::int64_t{1});
    office->select_slide(kKwppProgId, 4);

    office->add_slide(kKwppProgId);
    EXPECT_EQ(get_integer(slides, "Count"), 6);
    office->remove_slide(kKwppProgId, 1);
    EXPECT_EQ(get_integer(slides, "Count"), 5);
    EXPECT_EQ(get_integer(fifth, "SlideIndex"), 4);
    EXPECT_EQ(selected_index(presentation), 3);  // the same slide, one place earlier
    EXPECT_EQ(error_of([&] { first->get("SlideIndex"); }),
              "Slide.SlideIndex : Object does not exist.");
}

TEST_F(StandinOfficeTest, ClosedPresentationFailsAndLeavesNoActiveOne) {
    office->close_presentation(kKwppProgId);
    EXPECT_EQ(error_of([&] { presentation->get("Name"); }),
              "Presentation.Name : Object does not exist.");
    const auto app = office->get_active_object(kKwppProgId);
    EXPECT_EQ(get_integer(get_object(app, "Presentations"), "Count"), 0);
    EXPECT_NE(error_of([&] { app->get("ActivePresentation"); }), "(no error)");
    EXPECT_EQ(office->selected_slide(kKwppProgId), 0);
}

TEST_F(StandinOfficeTest, ScriptedFailuresAndUnknownMembers) {
    office->fail_member("Name", "Call was rejected by callee.");
    EXPECT_EQ(error_of([&] { office->get_active_object(kKwppProgId)->get("Name"); }),
              "Call was rejected by callee.");
    EXPECT_EQ(error_of([&] { presentation->get("name"); }), "Call was rejected by callee.");
    office->clear_failures();
    EXPECT_EQ(automation::as_text(presentation->get("Name")), "Demo.pptx");

    EXPECT_EQ(error_of([&] { presentation->get("Nonsense"); }), "Unknown name.");
    EXPECT_EQ(error_of([&] { presentation->call("Name"); }), "Member not found.");
    EXPECT_EQ(error_of([&] { presentation->put("Name", std::string("x")); }), "Member not found.");
    EXPECT_EQ(error_of([&] { get_object(presentation, "Slides")->call("Item"); }),
              "Invalid number of parameters.");
}

TEST_F(StandinOfficeTest, HostCountsThreadSetUpAndObservesEveryAccess) {
    office->initialize_thread();
    office->uninitialize_thread();
    office->set_initialize_fails(true);
    EXPECT_NE(error_of([&] { office->initialize_thread(); }), "(no error)");
    EXPECT_EQ(office->initialize_count(), 2);
    EXPECT_EQ(office->uninitialize_count(), 1);

    std::vector<std::string> members;
    office->set_call_observer([&](std::string_view member) { members.emplace_back(member); });
    selected_index(presentation);
    EXPECT_EQ(members, (std::vector<std::string>{"Windows", "Item", "Selection", "SlideRange",
                                                 "SlideIndex"}));
}

// Objects are called from the worker thread while tests script from theirs.
TEST_F(StandinOfficeTest, ScriptingWhileAnotherThreadDrivesTheShow) {
    office->start_show_on_pc(kKwppProgId, 1);
    std::atomic<bool> done = false;
    std::thread worker([&] {
        while (!done) {
            try {
                const auto view = show_view(presentation);
                view->call("Next");
                get_integer(view, "CurrentShowPosition");
                item(get_object(presentation, "Slides"), std::int64_t{1})->call("Select");
            } catch (const automation::AutomationError&) {
                // The show may have just ended; the scripting side starts it again.
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        office->add_slide(kKwppProgId);
        office->remove_slide(kKwppProgId, 2);
        if (!office->show_position(kKwppProgId)) {
            office->start_show_on_pc(kKwppProgId, 1);
        }
    }
    done = true;
    worker.join();
    EXPECT_EQ(get_integer(get_object(presentation, "Slides"), "Count"), 5);
}

}  // namespace
}  // namespace tavlo::standin
