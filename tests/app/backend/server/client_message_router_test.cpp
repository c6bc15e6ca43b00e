/*
 * Checks how route_client_message sorts one text frame from a phone. Malformed or action-less
 * frames are dropped and stop and repair are refused. Four screen actions become GUI events, and
 * anything else with an action key goes to the worker unchanged. Each case uses fresh queues, so
 * the counts reflect that frame alone.
 */
#include "app/backend/server/client_message_router.h"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace tavlo {
namespace {

TEST(ClientMessageRouter, DropsFramesThatAreNotObjectsWithAnAction) {
    // Covers empty text, broken JSON, JSON that is not an object, an empty object, and objects
    // whose key is not exactly lowercase action.
    for (const char* text : {"", "not json", "{\"action\":", "[\"next\"]", "\"next\"", "42", "true",
                             "null", "{}", "{\"cmd\":\"next\"}", "{\"Action\":\"next\"}"}) {
        SharedQueues queues;
        EXPECT_EQ(route_client_message(text, queues), ClientMessageRoute::dropped) << text;
        EXPECT_EQ(queues.cmd_queue.size() + queues.gui_queue.size(), 0u) << text;
    }
}

TEST(ClientMessageRouter, RefusesStopAndRepairFromPhones) {
    for (const char* text : {R"({"action":"stop"})", R"({"action":"repair","force":true})"}) {
        SharedQueues queues;
        EXPECT_EQ(route_client_message(text, queues), ClientMessageRoute::refused) << text;
        EXPECT_EQ(queues.cmd_queue.size() + queues.gui_queue.size(), 0u) << text;
    }
}

// Only image_control and draw keep the whole frame as the event's data_message. stop_live and
// start_live carry an empty one even when the frame had extra keys.
TEST(ClientMessageRouter, ScreenMediaActionsBecomeGuiEvents) {
    const struct {
        const char* text;
        const char* type;
        bool carries_message;
    } cases[] = {
        {R"({"action":"stop_live"})", "stop_live", false},
        {R"({"action":"start_live","extra":1})", "start_live", false},
        {R"({"action":"image_control","cmd":"rotate","value":90,"unread":[1]})", "image_control",
         true},
        {R"({"action":"draw","data":{"state":"move","x":0.5,"y":0.25,"color":"eraser"}})", "draw",
         true},
    };
    for (const auto& [text, type, carries_message] : cases) {
        SharedQueues queues;
        EXPECT_EQ(route_client_message(text, queues), ClientMessageRoute::gui_event) << text;
        std::optional<GuiEvent> event = queues.gui_queue.try_take();
        ASSERT_TRUE(event) << text;
        EXPECT_EQ(event->type, type);
        if (carries_message) {
            EXPECT_EQ(event->data_message, boost::json::parse(text).as_object()) << text;
        } else {
            EXPECT_TRUE(event->data_message.empty()) << text;
        }
        EXPECT_EQ(queues.cmd_queue.size(), 0u);
    }
}

// The action value is not checked for type or known names: numbers, null and the uppercase STOP
// all pass through. So the refusal of stop matches only the exact lowercase string.
TEST(ClientMessageRouter, EveryOtherActionReachesTheWorkerUnchanged) {
    for (const char* text : {R"({"action":"next"})",
                             R"({"action":"goto","index":3,"from":"phone 2","nested":{"a":[1,2]}})",
                             R"({"action":"get_slide_image","index":1,"future":"x"})",
                             R"({"action":"no_such_action"})", R"({"action":5})",
                             R"({"action":null})", R"({"action":"STOP"})"}) {
        SharedQueues queues;
        EXPECT_EQ(route_client_message(text, queues), ClientMessageRoute::worker_command) << text;
        std::optional<WorkerCommand> command = queues.cmd_queue.try_take();
        ASSERT_TRUE(command) << text;
        EXPECT_EQ(command->message, boost::json::parse(text).as_object()) << text;
        // Commands from phone frames have no future attached, unlike the slide picture requests
        // made through HTTP.
        EXPECT_EQ(command->future, nullptr);
        EXPECT_EQ(queues.gui_queue.size(), 0u);
    }
}

}  // namespace
}  // namespace tavlo
