/*
 * Drives a live server with several websocket phones and checks fan-out of the response queue.
 * Every record put on it reaches every connected phone once and in order. A phone that stops
 * reading is disconnected after the send timeout without holding back the others. Records carry
 * their sequence number in current_index, which the tests read back to check order.
 */
#include "app/backend/server/broadcast.h"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <memory>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "support/tls_test_client.h"

namespace tavlo {
namespace {

using test::RunningServer;
using test::WebSocketTestClient;

// The padding goes in the image field, so a record can be made megabytes long while keeping its
// number.
OutgoingMessage numbered_record(int number, std::size_t padding_bytes = 0) {
    OutgoingMessage record;
    record["type"] = "update";
    record["current_index"] = number;
    record["image"] = std::string(padding_bytes, 'A');
    return record;
}

std::int64_t number_of(const std::string& text) {
    return boost::json::parse(text).as_object().at("current_index").as_int64();
}

// Each new phone makes the server queue one command. Taking it here leaves the command queue empty
// for the test's own checks.
std::vector<std::unique_ptr<WebSocketTestClient>> connect_phones(RunningServer& server, int count) {
    std::vector<std::unique_ptr<WebSocketTestClient>> phones;
    for (int i = 0; i < count; ++i) {
        phones.push_back(std::make_unique<WebSocketTestClient>(server.port()));
        EXPECT_TRUE(server.take_command());  // its "get_preview"
    }
    return phones;
}

TEST(Broadcast, EveryPhoneGetsEveryRecordOnceInOrder) {
    RunningServer server;
    auto phones = connect_phones(server, 3);
    constexpr int kRecords = 20;
    for (int i = 0; i < kRecords; ++i) {
        server.queues().response_queue.put(numbered_record(i));
    }
    // The stop_live record marks the end, so each phone reads exactly kRecords texts and then this
    // one.
    server.queues().response_queue.put(stop_live_message());
    for (auto& phone : phones) {
        for (int i = 0; i < kRecords; ++i) {
            const std::string text = phone->read_text();
            ASSERT_EQ(number_of(text), i) << text;
            EXPECT_EQ(text, to_json_text(numbered_record(i)));
        }
        EXPECT_EQ(phone->read_text(), R"({"type":"stop_live"})");
        EXPECT_TRUE(phone->stream().got_text());
    }

    server.stop();
    // One JSON text per record, however many phones.
    EXPECT_EQ(server.state().broadcast_texts_built(), static_cast<std::uint64_t>(kRecords + 1));
}

TEST(Broadcast, APhoneThatStopsReadingIsDroppedAndTheOthersGoOn) {
    test::ServerFixtureOptions options;
    // Short timeout so a blocked send gives up quickly. Six 4 MiB records, 24 MiB in all, are
    // meant to exceed what the stuck phone's socket buffers hold.
    options.limits.broadcast_send_timeout = std::chrono::milliseconds(300);
    RunningServer server(options);
    auto phones = connect_phones(server, 2);
    WebSocketTestClient& stuck = *phones[0];
    WebSocketTestClient& reading = *phones[1];
    // Zero lifts the websocket message size limit, which 4 MiB records would otherwise exceed.
    reading.stream().read_message_max(0);

    // Large enough that the stuck phone's socket buffers fill and its send times out.
    constexpr int kLargeRecords = 6;
    constexpr std::size_t kLargeBytes = 4 * 1024 * 1024;
    for (int i = 0; i < kLargeRecords; ++i) {
        server.queues().response_queue.put(numbered_record(i, kLargeBytes));
    }
    for (int i = 0; i < kLargeRecords; ++i) {
        ASSERT_EQ(number_of(reading.read_text()), i);
    }
    // A small record after the large ones shows the reading phone still gets new records once the
    // stuck one is cut off.
    server.queues().response_queue.put(numbered_record(100));
    EXPECT_EQ(number_of(reading.read_text()), 100);

    // The stuck phone was cut off; the reading one is still there, so the show goes on.
    stuck.stream().read_message_max(0);
    // The stuck phone lifts its limit only now and must reach a close rather than further records.
    EXPECT_TRUE(stuck.read_until_closed());
    reading.send_text(R"({"action":"next"})");
    std::optional<WorkerCommand> command = server.take_command();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->message, boost::json::parse(R"({"action":"next"})"));

    reading.close();
    ASSERT_TRUE(server.wait_for_line("Client disconnected. Closing media windows."));
    server.stop();
    const auto lines = server.lines();
    // Two phones have gone but the line is counted once: dropping the stuck phone did not print
    // it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Client disconnected. Closing media windows."),
              1);
}

}  // namespace
}  // namespace tavlo
