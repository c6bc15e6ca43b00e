/*
 * Tests the shared pieces behind the worker's messaging: a thread-safe queue, the JSON text of
 * outgoing update messages, the hand-written JSON writer and a one-shot future for slide images.
 * The queue tests check first-in-first-out order, move-only elements, a timed take that returns as
 * soon as a record arrives, and that concurrent producers lose no records. The future tests check
 * that it settles once, that it can be read blocking or awaited in an io_context coroutine, and
 * that it can lose a race against a timer. Awaiting it must not stall other work on the same
 * context.
 */
#include "app/backend/server/messages.h"
#include "app/backend/server/shared_queues.h"
#include "app/backend/server/slide_image_future.h"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>

#include <memory>
#include <thread>

namespace tavlo {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(ThreadSafeQueue, KeepsOrderAndMovesRecords) {
    ThreadSafeQueue<std::unique_ptr<int>> queue;
    // On an empty queue try_take returns nullopt at once instead of blocking.
    EXPECT_FALSE(queue.try_take().has_value());
    for (int i = 0; i < 3; ++i) {
        // unique_ptr is move-only, so this compiles only if put and try_take move their element.
        queue.put(std::make_unique<int>(i));
    }
    // Records come out in the order they were put: 0, then 1, then 2.
    for (int i = 0; i < 3; ++i) {
        auto item = queue.try_take();
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(**item, i);
    }
    // Once drained, take_for gives up after its 1 ms limit and returns nullopt.
    EXPECT_FALSE(queue.take_for(1ms).has_value());
}

TEST(ThreadSafeQueue, TakeForWakesAsSoonAsARecordArrives) {
    CommandQueue queue;
    // The put may happen before or during the take; either way the record must be handed over.
    std::thread producer([&] { queue.put(WorkerCommand::with_action("next")); });
    // A generous limit: the take must return with the record, not wait it out.
    auto command = queue.take_for(60s);
    producer.join();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->message.at("action"), "next");
}

TEST(ThreadSafeQueue, ManyProducersLoseNothing) {
    ThreadSafeQueue<int> queue;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        // Producer p puts p*1000 to p*1000+999, so value/1000 names the producer and value%1000
        // its sequence; 2417 is producer 2's record 417.
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < 1000; ++i) {
                queue.put(p * 1000 + i);
            }
        });
    }
    // Every producer is joined before draining, so try_take running dry really means the queue is
    // empty.
    for (auto& producer : producers) {
        producer.join();
    }
    std::vector<int> last_seen(4, -1);
    int taken = 0;
    while (auto item = queue.try_take()) {
        const int producer = *item / 1000;
        // Producers may interleave freely, but each producer's own records must come out in rising
        // order.
        EXPECT_GT(*item % 1000, last_seen[producer]) << "per-producer order kept";
        last_seen[producer] = *item % 1000;
        ++taken;
    }
    // 4 producers times 1000 records each.
    EXPECT_EQ(taken, 4000);
}

TEST(UpdateMessage, ShapesKeepTheirKeyOrderOnTheWire) {
    struct Case {
        OutgoingMessage message;
        std::string json;
    };
    // Whole strings are compared, so key order is part of each shape: the check-based forms put
    // status right after type, while the preview-based forms put it after image and add title.
    const Case cases[] = {
        {update_message::no_application("no_office_running"),
         R"({"type":"update","status":"no_office_running","current_index":0,"total_count":0,"image":"","app_type":"Unknown"})"},
        {update_message::no_presentation_from_check("WPS"),
         R"({"type":"update","status":"no_ppt","current_index":0,"total_count":0,"image":"","app_type":"WPS"})"},
        {update_message::no_presentation_from_preview(),
         R"({"type":"update","current_index":0,"total_count":0,"image":"","status":"no_ppt","title":"未打开PPT"})"},
        {update_message::preview(3, 5, "data:image/jpeg;base64,AA==", true, "PowerPoint", "Talk"),
         R"({"type":"update","current_index":3,"total_count":5,"image":"data:image/jpeg;base64,AA==","status":"playing","app_type":"PowerPoint","title":"Talk"})"},
        {stop_live_message(), R"({"type":"stop_live"})"},
    };
    for (const auto& c : cases) {
        // Byte-for-byte comparison, so to_json_text must emit keys in insertion order.
        EXPECT_EQ(to_json_text(c.message), c.json);
    }
}

TEST(SlideImageFuture, SettlesOnceOnly) {
    SlideImageFuture future;
    // An unsettled future times out and yields nullopt.
    EXPECT_FALSE(future.wait_for(1ms).has_value());
    future.set_error("Index out of bounds");
    // After the first settle both setters throw FutureAlreadySettled, and the stored error stays
    // as it was.
    EXPECT_THROW(future.set_result("late"), FutureAlreadySettled);
    EXPECT_THROW(future.set_error("again"), FutureAlreadySettled);
    // On a settled future, even a zero timeout returns the stored result.
    const auto result = future.wait_for(0ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error, "Index out of bounds");
}

// The awaiting coroutine must leave its io_context free: a timer on the same context keeps
// firing while the future is unsettled, and the settle comes from another thread.
TEST(SlideImageFuture, AwaitingDoesNotBlockTheLoop) {
    asio::io_context io;
    // Shared so the settler thread's copy keeps the future alive independently of the coroutine
    // frames.
    auto future = std::make_shared<SlideImageFuture>();
    int ticks = 0;
    std::optional<SlideImageResult> received;
    // Started from inside the timer coroutine, so it can be joined only after io.run returns.
    std::thread settler;

    // Suspends in async_wait until the future is settled.
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { received = co_await future->async_wait(); },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(io);
            // Three 1 ms waits must finish while the other coroutine is suspended; if awaiting
            // blocked the thread, no timer would fire and nothing would ever settle the future.
            for (ticks = 0; ticks < 3; ++ticks) {
                timer.expires_after(1ms);
                co_await timer.async_wait(asio::use_awaitable);
            }
            // The settle comes from a thread outside io, yet it must resume the waiting coroutine
            // there before io.run can return.
            settler = std::thread([future] { future->set_result("jpeg"); });
        },
        asio::detached);
    io.run();
    settler.join();
    EXPECT_EQ(ticks, 3);
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(received->ok);
    EXPECT_EQ(received->bytes, "jpeg");
}

TEST(SlideImageFuture, WaitCanBeRacedAgainstATimer) {
    using namespace asio::experimental::awaitable_operators;
    asio::io_context io;
    SlideImageFuture future;
    bool timed_out = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(io, 5ms);
            // The || operator runs both awaitables and cancels the one that finishes second; the
            // variant's index 1 means the timer finished first.
            auto outcome = co_await (future.async_wait() || timer.async_wait(asio::use_awaitable));
            // Nothing settles the future, so the 5 ms timer is the only one that can finish.
            timed_out = outcome.index() == 1;
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(timed_out);
    // The worker may still settle it afterwards without harm.
    EXPECT_NO_THROW(future.set_result("late"));
}

TEST(SlideImageFuture, AlreadySettledFutureResolvesAtOnce) {
    asio::io_context io;
    SlideImageFuture future;
    // Settled before any waiter exists.
    future.set_result("bytes");
    std::optional<SlideImageResult> received;
    // A waiter that arrives after the settle must still get the stored bytes.
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { received = co_await future.async_wait(); },
        asio::detached);
    io.run();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->bytes, "bytes");
}

}  // namespace
}  // namespace tavlo

namespace tavlo {
namespace {

// The hand-written writer must agree with Boost.JSON's on every kind of value.
TEST(ToJsonText, MatchesBoostJsonSerialisation) {
    // One key per JSON kind, plus escapes, multibyte UTF-8, an empty string, the largest 64-bit
    // unsigned value, nested containers and a key that needs escaping.
    OutgoingMessage message;
    message["plain"] = "abc";
    message["escapes"] = "quote \" backslash \\ newline \n tab \t bell \x07 end";
    message["utf8"] = "讲义 – ✓";
    message["empty"] = "";
    message["integer"] = -42;
    message["unsigned"] = 18446744073709551615ull;
    message["real"] = 0.5;
    message["yes"] = true;
    message["none"] = nullptr;
    message["nested"] = boost::json::object{{"a", boost::json::array{1, "x\"y"}}};
    message["key \"quoted\""] = 1;
    // Boost.JSON's serializer is the reference, so any difference in escaping, number format or
    // key order fails.
    EXPECT_EQ(to_json_text(message), boost::json::serialize(message));
}

}  // namespace
}  // namespace tavlo
