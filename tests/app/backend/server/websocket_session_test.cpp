/*
 * Drives the WebSocket session through a running server and real TLS WebSocket clients posing as
 * phones. Each arrival puts a get_preview command on cmd_queue. Action text frames go to
 * cmd_queue, draw frames and binary frames go to gui_queue, and malformed or unknown frames are
 * dropped without ending the connection. When the last phone leaves, the server prints
 * kLastPhoneLine, queues a client_disconnected GUI event and an end_show command, once per show.
 * Oversized messages are closed with 1009, and only protocol faults print a "WebSocket error"
 * line.
 */
#include "app/backend/server/websocket_session.h"

#include <gtest/gtest.h>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "support/tls_test_client.h"

namespace tavlo {
namespace {

namespace websocket = boost::beast::websocket;
using test::RunningServer;
using test::WebSocketTestClient;

// Counting this line shows how many times the last-phone steps ran.
constexpr const char* kLastPhoneLine = "Client disconnected. Closing media windows.";

class WebSocketSessionTest : public ::testing::Test {
  protected:
    // Connects a phone and takes the "get_preview" its arrival puts on cmd_queue.
    std::unique_ptr<WebSocketTestClient> connect_phone() {
        // Taking the arrival command here leaves cmd_queue holding only what the test itself
        // causes.
        auto phone = std::make_unique<WebSocketTestClient>(server_.port());
        std::optional<WorkerCommand> preview = server_.take_command();
        EXPECT_TRUE(preview &&
                    preview->message == boost::json::parse(R"({"action":"get_preview"})"));
        return phone;
    }

    // A frame the router forwards, sent after frames that must be dropped: its arrival proves
    // the earlier ones were read, dropped, and did not end the connection.
    void expect_still_served(WebSocketTestClient& phone) {
        // This frame is forwarded, so it follows the dropped ones on the same connection; an empty
        // gui_queue then shows that those frames queued nothing.
        phone.send_text(R"({"action":"next","marker":true})");
        std::optional<WorkerCommand> command = server_.take_command();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->message, boost::json::parse(R"({"action":"next","marker":true})"));
        EXPECT_EQ(server_.queues().gui_queue.size(), 0u);
    }

    // times_printed is a running total for this server, so the nth ending waits for the line to
    // appear n times.
    void expect_last_phone_steps(int times_printed = 1) {
        ASSERT_TRUE(server_.wait_for_line(kLastPhoneLine, times_printed));
        // The GUI hears client_disconnected and the worker gets end_show; both must be present for
        // each ending.
        std::optional<GuiEvent> event = server_.take_gui_event();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->type, "client_disconnected");
        std::optional<WorkerCommand> command = server_.take_command();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->message, boost::json::parse(R"({"action":"end_show"})"));
    }

    int printed(const std::string& line) {
        const auto lines = server_.lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    // Quiet endings (close, cut, server exit) must not produce such a line; only faults do.
    bool printed_error() {
        for (const std::string& line : server_.lines()) {
            if (line.starts_with("WebSocket error")) {
                return true;
            }
        }
        return false;
    }

    RunningServer server_;
};

TEST_F(WebSocketSessionTest, FramesAreRoutedAndBadOnesDropped) {
    auto phone = connect_phone();

    // The extra "note" field must survive, so the whole message is forwarded, not just the action.
    phone->send_text(R"({"action":"goto","index":4,"note":"kept"})");
    std::optional<WorkerCommand> command = server_.take_command();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->message, boost::json::parse(R"({"action":"goto","index":4,"note":"kept"})"));

    // draw goes to the GUI, not the worker, with the full message kept as data_message.
    phone->send_text(R"({"action":"draw","data":{"type":"clear"}})");
    std::optional<GuiEvent> draw = server_.take_gui_event();
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->type, "draw");
    EXPECT_EQ(draw->data_message,
              boost::json::parse(R"({"action":"draw","data":{"type":"clear"}})"));

    // The length argument keeps all nine bytes (2 + NUL + 4 + 2); built from the literal alone,
    // the string would stop at the NUL.
    const std::string frame("\xff\xd8\0live\xff\xd9", 9);
    phone->send_binary(frame);
    std::optional<GuiEvent> live = server_.take_gui_event();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->type, "live_frame");
    EXPECT_EQ(live->data_bytes, frame);

    // Dropped: empty text, non-JSON, JSON that is not an object, an object without an action, and
    // actions outside the routed set, such as "stop" and "repair".
    for (const char* dropped :
         {"", "not json", "[1,2]", "\"text\"", "7", "null", "{}", R"({"no_action":1})",
          R"({"action":"stop"})", R"({"action":"repair"})"}) {
        phone->send_text(dropped);
    }
    phone->send_binary("");
    expect_still_served(*phone);
    EXPECT_FALSE(printed_error());
}

TEST_F(WebSocketSessionTest, OnlyTheLastPhoneLeavingEndsTheShow) {
    auto first = connect_phone();
    auto second = connect_phone();

    // A first phone closing while another stays connected must not run the last-phone steps.
    first->close();
    // The second phone is still served, and nothing was printed or queued for the first.
    expect_still_served(*second);
    EXPECT_EQ(printed(kLastPhoneLine), 0);
    EXPECT_EQ(server_.queues().cmd_queue.size(), 0u);

    second->close();
    expect_last_phone_steps();
    EXPECT_FALSE(printed_error());
}

TEST_F(WebSocketSessionTest, VanishedAndTruncatingPhonesEndQuietly) {
    // A TCP cut without WebSocket or TLS close.
    auto vanished = connect_phone();
    // drop cuts TCP without a WebSocket or TLS close, which must still count as a quiet leave.
    vanished->drop();
    expect_last_phone_steps();

    // A phone that closes in the middle of a frame: the header promises 1000 bytes, 3 come.
    auto truncating = connect_phone();
    // Per RFC 6455, 0x81 is a final text frame and 0xFE a masked frame with a 16-bit length;
    // 0x03E8 is 1000, followed by the mask key 1, 2, 3, 4.
    const unsigned char header[] = {0x81, 0xFE, 0x03, 0xE8, 1, 2, 3, 4};
    std::string partial(reinterpret_cast<const char*>(header), sizeof header);
    partial += "abc";
    // Writing below the WebSocket layer sends the half frame untouched by the client's own
    // framing.
    boost::asio::write(truncating->stream().next_layer(), boost::asio::buffer(partial));
    truncating->drop();
    expect_last_phone_steps(2);
    EXPECT_FALSE(printed_error());
}

TEST_F(WebSocketSessionTest, ManyConnectCyclesEachEndTheShowExactlyOnce) {
    // Alternating close and drop checks both ways of leaving; each cycle must add exactly one
    // line.
    constexpr int kCycles = 200;
    for (int i = 0; i < kCycles; ++i) {
        auto phone = connect_phone();
        if (i % 2 == 0) {
            phone->close();
        } else {
            phone->drop();
        }
        expect_last_phone_steps(i + 1);
        ASSERT_EQ(printed(kLastPhoneLine), i + 1);
    }
    // With one phone staying, the others leaving end nothing.
    auto staying = connect_phone();
    // Each temporary phone connects and closes while staying is still connected.
    for (int i = 0; i < 20; ++i) {
        connect_phone()->close();
    }
    expect_still_served(*staying);
    EXPECT_EQ(printed(kLastPhoneLine), kCycles);
    EXPECT_FALSE(printed_error());
}

TEST_F(WebSocketSessionTest, OversizedMessageIsClosedWith1009AndOthersStay) {
    auto other = connect_phone();
    auto phone = connect_phone();
    // One byte over 64 KiB is enough for the server to refuse the message.
    phone->send_text(std::string(64 * 1024 + 1, 'x'));
    const boost::system::error_code ended = phone->read_until_closed();
    // closed means a close frame arrived, and its reason must be too_big (1009).
    EXPECT_EQ(ended, websocket::error::closed);
    EXPECT_EQ(phone->stream().reason().code, websocket::close_code::too_big);
    expect_still_served(*other);
}

TEST_F(WebSocketSessionTest, ProtocolFaultsArePrintedAsWebSocketErrors) {
    auto phone = connect_phone();
    // 0xC3 followed by 0x28 is not valid UTF-8, which RFC 6455 forbids in text frames.
    phone->send_text("\xc3\x28 invalid UTF-8");
    phone->read_until_closed();
    // The error line is printed asynchronously, so it is polled for.
    ASSERT_TRUE(test::eventually([&] { return printed_error(); }));
    expect_last_phone_steps();
}

TEST_F(WebSocketSessionTest, ServerExitRunsTheLastPhoneStepsWithoutAnErrorLine) {
    auto first = connect_phone();
    auto second = connect_phone();
    // Stopping with two phones connected runs the end steps once, not once per phone.
    server_.stop();
    EXPECT_EQ(printed(kLastPhoneLine), 1);
    EXPECT_FALSE(printed_error());
    std::optional<GuiEvent> event = server_.queues().gui_queue.try_take();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, "client_disconnected");
    std::optional<WorkerCommand> command = server_.queues().cmd_queue.try_take();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->message, boost::json::parse(R"({"action":"end_show"})"));
}

TEST(WebSocketKeepAlive, APhoneThatStopsAnsweringPingsIsNoticed) {
    test::ServerFixtureOptions options;
    // A short idle timeout makes the unanswered pings end the session within the test's time.
    options.limits.websocket_idle_timeout = std::chrono::milliseconds(200);
    RunningServer server(options);
    // Connected, then silent: it never reads, so the server's pings go unanswered.
    WebSocketTestClient phone(server.port());
    // The arrival's get_preview shows that the connection was served before it fell silent.
    ASSERT_TRUE(server.take_command());
    ASSERT_TRUE(server.wait_for_line(kLastPhoneLine));
    for (const std::string& line : server.lines()) {
        EXPECT_FALSE(line.starts_with("WebSocket error")) << line;
    }
}

}  // namespace
}  // namespace tavlo
