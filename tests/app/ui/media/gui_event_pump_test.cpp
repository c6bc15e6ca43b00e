/*
 * Drives the GUI event pump through its queue. Each test puts GuiEvent values into a GuiQueue,
 * calls check_gui_queue once per run, and then checks which of the live player, the image viewer
 * and the drawing overlay are showing and what they show. The pump builds those windows as
 * children of a plain main window on a fixed 1920 x 1080 screen, and some tests count its replies
 * on the ResponseQueue. A parameterised suite pushes sequences of runs through the live-stream
 * gate, which stop_live and client_disconnected close. The other tests cover uploads, image
 * controls, drawing, and events whose JSON values have the wrong type.
 */
#include "app/ui/media/gui_event_pump.h"

#include "app/ui/media/drawing_overlay.h"
#include "app/ui/media/image_viewer.h"
#include "app/ui/media/live_player.h"

#include "media_test_support.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlo {
namespace {

using media_test::as_bytes;
using media_test::centre_colour;
using media_test::encoded_picture;
using media_test::near;

// Builds a live frame from a 64 x 48 picture of one colour, so the colour at the player's centre
// identifies which frame is showing.
GuiEvent frame(QColor colour) {
    return GuiEvent::live_frame(as_bytes(encoded_picture(64, 48, colour)));
}
// Builds an upload whose picture size can be read back from the viewer's pixmap.
GuiEvent upload(int width = 400, int height = 300) {
    return GuiEvent::image_upload(as_bytes(encoded_picture(width, height)), "photo.jpg");
}
GuiEvent event(const char* type) {
    return GuiEvent::of_type(type);
}
// as_object throws unless the parsed text is a JSON object, so callers pass object literals only.
GuiEvent control(const char* json) {
    return GuiEvent::with_message("image_control", boost::json::parse(json).as_object());
}
GuiEvent draw(const char* json) {
    return GuiEvent::with_message("draw", boost::json::parse(json).as_object());
}

class GuiEventPumpTest : public ::testing::Test {
  protected:
    // Puts the events and runs the pump once, as one 20 ms tick would.
    void run(std::vector<GuiEvent> events) {
        // Events are moved into the queue in the order given.
        for (GuiEvent& e : events) {
            gui_queue.put(std::move(e));
        }
        // One call must drain the whole queue, as the size check after it asserts.
        pump.check_gui_queue();
        EXPECT_EQ(gui_queue.size(), 0u);
    }

    // Tests the pointer first, because the pump holds no player until a frame arrives.
    bool player_showing() const { return pump.live_player() && pump.live_player()->isVisible(); }
    bool viewer_showing() const { return pump.viewer() && pump.viewer()->isVisible(); }
    bool overlay_showing() const {
        return pump.drawing_overlay() && pump.drawing_overlay()->isVisible();
    }
    // The shown frame is judged by the colour at the centre of the player's image label.
    QColor shown_frame() const { return centre_colour(pump.live_player()->image_label()); }
    bool overlay_blank() const {
        const QImage canvas = pump.drawing_overlay()->canvas().toImage();
        // Samples every second pixel in each direction. A default 3 px stroke along y = 540 still
        // covers the sampled row 540.
        for (int y = 0; y < canvas.height(); y += 2) {
            for (int x = 0; x < canvas.width(); x += 2) {
                if (canvas.pixelColor(x, y).alpha() != 0) {
                    return false;
                }
            }
        }
        return true;
    }

    // Declared before the pump so that the queues and the main window exist when the pump is built
    // from them. Members are destroyed in reverse order, so they also outlive it.
    GuiQueue gui_queue;
    ResponseQueue response_queue;
    QWidget main_window;
    GuiEventPump pump{
        gui_queue, response_queue, &main_window,
        std::make_shared<FixedScreenGeometry>(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040))};
};

// Live frames and the gate that stops them, as runs of events.
struct LiveCase {
    const char* name;
    // A function rather than stored events, because the parameter is const and run needs fresh
    // events it can move from. Each inner vector is one run.
    std::function<std::vector<std::vector<GuiEvent>>()> runs;
    // Whether the player should be visible after the last run.
    bool player_showing;
    std::optional<QColor> shown;  // the frame the player shows, when showing
    // The expected should_ignore_live after the last run.
    bool ignoring_after;
};

class LiveStreamTest : public GuiEventPumpTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveStreamTest, ShowsOnlyWhatTheGateLetsThrough) {
    const LiveCase& c = GetParam();
    // Each inner vector goes to a separate check_gui_queue call, so the gate's behaviour across
    // runs can be tested.
    for (std::vector<GuiEvent>& events : c.runs()) {
        run(std::move(events));
    }
    EXPECT_EQ(player_showing(), c.player_showing);
    // Colours are compared only when a frame is expected, and the shown colour's name is printed
    // on failure.
    if (c.shown) {
        ASSERT_TRUE(player_showing());
        EXPECT_TRUE(near(shown_frame(), *c.shown)) << shown_frame().name().toStdString();
    }
    EXPECT_EQ(pump.should_ignore_live(), c.ignoring_after);
}

using Runs = std::vector<std::vector<GuiEvent>>;

// Calls each maker in order, so the events are built inside the runs function.
std::vector<GuiEvent> events(std::initializer_list<std::function<GuiEvent()>> makers) {
    std::vector<GuiEvent> list;
    for (const auto& make : makers) {
        list.push_back(make());
    }
    return list;
}

// Returns a maker rather than an event, so it fits the initializer list of std::function.
auto frame_of(Qt::GlobalColor colour) {
    return [colour] { return frame(colour); };
}
auto of(const char* type) {
    return [type] { return event(type); };
}

// The lambda at the end makes each case's name the test's name.
INSTANTIATE_TEST_SUITE_P(
    Runs, LiveStreamTest,
    ::testing::Values(
        LiveCase{"EmptyQueueOpensNothing", [] { return Runs{{}}; }, false, std::nullopt, false},
        LiveCase{"FrameBeforeAnyStartIsShown", [] { return Runs{events({frame_of(Qt::red)})}; },
                 true, QColor(Qt::red), false},
        LiveCase{"FiveFramesShowOnlyTheNewest",
                 [] {
                     // With five frames in one run, only the newest one, blue, is shown.
                     return Runs{
                         events({frame_of(Qt::red), frame_of(Qt::green), frame_of(Qt::yellow),
                                 frame_of(Qt::magenta), frame_of(Qt::blue)})};
                 },
                 true, QColor(Qt::blue), false},
        LiveCase{"FrameStopFrameShowsNothing",
                 [] {
                     // The stop drops the blue frame after it in the same run and the green frame
                     // in the next run.
                     return Runs{events({frame_of(Qt::red), of("stop_live"), frame_of(Qt::blue)}),
                                 events({frame_of(Qt::green)})};
                 },
                 false, std::nullopt, true},
        LiveCase{"StopClosesAShowingPlayer",
                 [] {
                     return Runs{events({frame_of(Qt::red)}), events({of("stop_live")})};
                 },
                 false, std::nullopt, true},
        LiveCase{"StopThenStartInOneRunStillIgnores",
                 [] {
                     // A start in the same run as the stop does not lift the gate, so the red
                     // frame in the next run is still dropped.
                     return Runs{events({of("stop_live"), of("start_live")}),
                                 events({frame_of(Qt::red)})};
                 },
                 false, std::nullopt, true},
        LiveCase{"StartThenStopInOneRunStillIgnores",
                 [] {
                     // The stop at the end of the second run closes the gate again, so the red
                     // frame in the third run is dropped and no player is left.
                     return Runs{events({of("stop_live")}),
                                 events({of("start_live"), frame_of(Qt::red), of("stop_live")}),
                                 events({frame_of(Qt::red)})};
                 },
                 false, std::nullopt, true},
        LiveCase{"StartInALaterRunLetsFramesThroughAtOnce",
                 [] {
                     // The red frame before the start is dropped. The start, in a run after the
                     // stop, lifts the gate at once, so blue is shown.
                     return Runs{events({of("stop_live")}),
                                 events({frame_of(Qt::red), of("start_live"), frame_of(Qt::blue)})};
                 },
                 true, QColor(Qt::blue), false},
        LiveCase{"ClientDisconnectedStopsLikeAStop",
                 [] {
                     // client_disconnected closes the player and the gate just as stop_live does.
                     return Runs{events({frame_of(Qt::red)}), events({of("client_disconnected")}),
                                 events({frame_of(Qt::blue)})};
                 },
                 false, std::nullopt, true},
        LiveCase{"UnknownEventIsIgnored",
                 [] {
                     // An unknown type is skipped, and the frame after it in the same run is still
                     // shown.
                     return Runs{events({of("self_destruct"), frame_of(Qt::red)})};
                 },
                 true, QColor(Qt::red), false}),
    [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

TEST_F(GuiEventPumpTest, LaterFramesReuseTheShowingPlayer) {
    run(events({frame_of(Qt::red)}));
    LivePlayer* first = pump.live_player();
    // The player is a child of the main window and opens maximised.
    EXPECT_EQ(first->parent(), &main_window);
    EXPECT_TRUE(first->isMaximized());
    run(events({frame_of(Qt::blue)}));
    // The second frame goes to the same player object rather than a new one.
    EXPECT_EQ(pump.live_player(), first);
    EXPECT_TRUE(near(shown_frame(), Qt::blue));
}

TEST_F(GuiEventPumpTest, AFrameAfterThePlayerWasHiddenOpensANewOne) {
    run(events({frame_of(Qt::red)}));
    QPointer<LivePlayer> first = pump.live_player();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(first, &escape);  // hides the player; the phones are not told
    EXPECT_FALSE(player_showing());
    // Escape hides the player without queuing any reply.
    EXPECT_EQ(response_queue.size(), 0u);
    run(events({frame_of(Qt::blue)}));
    EXPECT_TRUE(player_showing());
    EXPECT_TRUE(first.isNull()) << "the old player must be deleted, not kept hidden";
}

TEST_F(GuiEventPumpTest, TheStopButtonEndsTheStreamAtTheNextRun) {
    run(events({frame_of(Qt::red)}));
    // The click hides the player at once and puts one reply on the response queue. The blue frame
    // in the next run is still refused.
    pump.live_player()->stop_button()->click();
    EXPECT_FALSE(player_showing());
    EXPECT_EQ(response_queue.size(), 1u);
    run(events({frame_of(Qt::blue)}));  // queued behind the button's "stop_live"
    EXPECT_FALSE(player_showing());
    EXPECT_TRUE(pump.should_ignore_live());
}

// The rotate in the second run acts on the viewer made by that run's upload, and the first viewer
// is deleted.
TEST_F(GuiEventPumpTest, UploadThenControlInOneRunActsOnTheNewViewer) {
    run({upload()});
    QPointer<ImageViewer> first = pump.viewer();
    run({upload(), control(R"({"action":"image_control","cmd":"rotate"})")});
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(viewer_showing());
    // A rotate with no value turns by 90 degrees.
    EXPECT_EQ(pump.viewer()->angle(), 90.0);
    EXPECT_TRUE(pump.viewer()->isMaximized());
    EXPECT_EQ(pump.viewer()->parent(), &main_window);
}

TEST_F(GuiEventPumpTest, TwoUploadsInOneRunLeaveOnlyTheSecondViewer) {
    run({upload(40, 30), upload(80, 60)});
    ASSERT_TRUE(viewer_showing());
    // Only one ImageViewer child is left, and it shows the second, 80 x 60 picture.
    EXPECT_EQ(main_window.findChildren<ImageViewer*>().size(), 1);
    EXPECT_EQ(pump.viewer()->image_label()->pixmap().size(), QSize(80, 60));
}

TEST_F(GuiEventPumpTest, ControlsApplyDefaultsOnlyWhereTheKeyIsMissing) {
    run({upload()});
    // A zoom with no value leaves the fitted scale of 1.0 for this 400 x 300 picture.
    run({control(R"({"cmd":"zoom"})")});
    EXPECT_EQ(pump.viewer()->scale_factor(), 1.0);
    // The unknown key extra is ignored, and the value 45 is used instead of the default.
    run({control(R"({"cmd":"rotate","value":45,"extra":true})")});
    EXPECT_EQ(pump.viewer()->angle(), 45.0);
    // An explicit value of 0 turns by nothing. The unknown cmd spin and a control with no cmd
    // change nothing.
    run({control(R"({"cmd":"rotate","value":0})"), control(R"({"cmd":"spin"})"),
         control(R"({"value":3})")});
    EXPECT_EQ(pump.viewer()->angle(), 45.0);
    // A value of 0 is used as given, not replaced by a default, so the scale becomes 0.
    run({control(R"({"cmd":"zoom","value":0})")});
    EXPECT_EQ(pump.viewer()->scale_factor(), 0.0);
    run({control(R"({"cmd":"close"})")});
    EXPECT_FALSE(viewer_showing());
    run({control(R"({"cmd":"rotate"})")});  // dropped: no viewer showing
    // The hidden viewer is still reachable and keeps its 45 degrees.
    EXPECT_EQ(pump.viewer()->angle(), 45.0);
}

TEST_F(GuiEventPumpTest, ControlWithNoViewerIsDropped) {
    // Controls alone never create a viewer, not even a close.
    run({control(R"({"cmd":"rotate"})"), control(R"({"cmd":"close"})")});
    EXPECT_EQ(pump.viewer(), nullptr);
}

TEST_F(GuiEventPumpTest, ClientDisconnectedClosesViewerAndPlayerButKeepsTheDrawing) {
    // One run opens all three windows: viewer, player and an overlay with a stroke across y = 540.
    run({upload(), frame(Qt::red), draw(R"({"data":{"state":"start","x":0.1,"y":0.5}})"),
         draw(R"({"data":{"state":"move","x":0.9,"y":0.5}})")});
    ASSERT_TRUE(viewer_showing() && player_showing() && overlay_showing());
    run({event("client_disconnected")});
    EXPECT_FALSE(viewer_showing());
    EXPECT_FALSE(player_showing());
    EXPECT_TRUE(overlay_showing());
    // The stroke drawn before the disconnect is still on the canvas.
    EXPECT_FALSE(overlay_blank());
    EXPECT_TRUE(pump.should_ignore_live());
}

TEST_F(GuiEventPumpTest, AClearBeforeAnyOverlayOpensNothing) {
    // A clear only acts on an existing overlay and never creates one.
    run({draw(R"({"data":{"type":"clear"}})")});
    EXPECT_EQ(pump.drawing_overlay(), nullptr);
}

TEST_F(GuiEventPumpTest, ADrawWithoutDataOpensAnOverlayAndDrawsNothing) {
    run({draw(R"({"action":"draw"})")});
    ASSERT_TRUE(overlay_showing());
    EXPECT_EQ(pump.drawing_overlay()->parent(), &main_window);
    // The overlay covers the whole screen rect, not the 1040-high work area.
    EXPECT_EQ(pump.drawing_overlay()->size(), QSize(1920, 1080));
    EXPECT_TRUE(overlay_blank());
}

TEST_F(GuiEventPumpTest, EveryPointIsPaintedAndAClearWipes) {
    // Explicit nulls for width and color count as absent, so the pen stays red and 3 px wide.
    run({draw(R"({"data":{"state":"start","x":0.1,"y":0.5}})"),
         draw(R"({"data":{"state":"move","x":0.5,"y":0.5,"width":null,"color":null}})"),
         draw(R"({"data":{"state":"move","x":0.5,"y":0.9}})")});
    const QImage canvas = pump.drawing_overlay()->canvas().toImage();
    // (600, 540) lies on the first segment from (192, 540) to (960, 540), and (960, 800) on the
    // second, which runs down to (960, 972).
    EXPECT_EQ(canvas.pixelColor(600, 540), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(960, 800), QColor(Qt::red));
    run({draw(R"({"data":{"type":"clear"}})")});
    EXPECT_TRUE(overlay_blank());
}

TEST_F(GuiEventPumpTest, APointWhileTheOverlayIsHiddenOpensAFreshOne) {
    run({draw(R"({"data":{"state":"start","x":0.1,"y":0.5,"color":"#00ff00","width":9}})"),
         draw(R"({"data":{"state":"move","x":0.9,"y":0.5}})")});
    QPointer<DrawingOverlay> first = pump.drawing_overlay();
    // Hidden directly, bypassing the pump.
    first->hide();
    // The pump replaces the hidden overlay with a new one, which has the default red 3 px pen.
    run({draw(R"({"data":{"state":"move","x":0.5,"y":0.1}})")});
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(overlay_showing());
    EXPECT_EQ(pump.drawing_overlay()->pen_color(), QColor(Qt::red));
    EXPECT_EQ(pump.drawing_overlay()->pen_width(), 3);
    EXPECT_TRUE(overlay_blank());  // no stroke in progress: the move only started one
}

// Values of the wrong type: the event is skipped whole and the next one still runs.
TEST_F(GuiEventPumpTest, EventsWithWrongTypedValuesAreSkippedWhole) {
    // A null x or y is rejected here, unlike a null width or color, which counts as absent.
    // Because each bad event is dropped whole, no overlay is ever opened.
    const char* bad_draws[] = {
        R"({"data":"clear"})",
        R"({"data":[1,2]})",
        R"({"data":{"state":"start","x":"0.5","y":0.5}})",
        R"({"data":{"state":"start","x":0.5,"y":null}})",
        R"({"data":{"state":"start","x":0.5,"y":0.5,"width":"3"}})",
        R"({"data":{"state":"start","x":0.5,"y":0.5,"color":5}})",
        R"({"data":{"state":"start","x":0.5,"y":0.5,"color":{"r":1}}})",
        R"({"data":{"state":"start","x":true,"y":0.5}})",
    };
    for (const char* bad : bad_draws) {
        run({draw(bad)});
        EXPECT_EQ(pump.drawing_overlay(), nullptr) << bad;
    }

    run({upload()});
    const char* bad_controls[] = {
        R"({"cmd":"rotate","value":"90"})",
        R"({"cmd":"rotate","value":null})",
        R"({"cmd":"zoom","value":[2]})",
        R"({"cmd":"zoom","value":false})",
    };
    for (const char* bad : bad_controls) {
        // Each bad control is followed in the same run by a rotate of 10. The four good rotates
        // give 40 degrees, so each bad control was skipped and the next event still ran.
        run({control(bad), control(R"({"cmd":"rotate","value":10})")});
    }
    EXPECT_EQ(pump.viewer()->angle(), 40.0);
    // The bad zooms were skipped, so the scale stays at the fitted 1.0.
    EXPECT_EQ(pump.viewer()->scale_factor(), 1.0);

    // A bad draw followed by a good one in the same run: the good one still opens the overlay.
    run({draw(bad_draws[2]), draw(R"({"data":{"state":"start","x":0.5,"y":0.5}})")});
    EXPECT_TRUE(overlay_showing());
}

}  // namespace
}  // namespace tavlo
