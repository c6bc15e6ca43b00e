/*
 * Sends outgoing records to every connected phone. response_processor polls the shared response
 * queue, stores any title as the global title, and awaits broadcast_message for each record before
 * taking the next, so records go out in queue order. broadcast_message serializes the record once,
 * starts one send per connection in parallel and, once all have finished, drops each connection
 * whose send threw or reported no delivery.
 */
#include "app/backend/server/broadcast.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/backend/server/server_state.h"
#include "app/backend/server/websocket_session.h"

namespace tavlo {

namespace asio = boost::asio;

namespace {

// Short enough that a new record waits at most about 50 ms, long enough that an empty queue does
// not keep the loop busy.
constexpr std::chrono::milliseconds kEmptyQueuePause{50};
constexpr std::chrono::milliseconds kErrorPause{1000};

}  // namespace

asio::awaitable<void> broadcast_message(ServerState& state, const OutgoingMessage& message,
                                        std::chrono::milliseconds send_timeout) {
    // A copy: handlers may add or remove connections while the sends wait.
    const std::vector<std::shared_ptr<WebSocketSession>> targets = state.active_connections();
    if (targets.empty()) {
        co_return;
    }
    const auto text = std::make_shared<const std::string>(to_json_text(message));
    state.count_broadcast_text();

    // The front target below is named only inside decltype, which is not evaluated; it just gives
    // the type of one deferred send.
    const auto executor = co_await asio::this_coro::executor;
    using Send = decltype(asio::co_spawn(executor, targets.front()->send(text, send_timeout),
                                         asio::deferred));
    std::vector<Send> sends;
    sends.reserve(targets.size());
    for (const auto& session : targets) {
        sends.push_back(
            asio::co_spawn(executor, session->send(text, send_timeout), asio::deferred));
    }
    // Results are indexed in the order the sends were started, matching targets, while order lists
    // completion order; a thrown exception lands in failures and a false result in delivered.
    auto [order, failures, delivered] =
        co_await asio::experimental::make_parallel_group(std::move(sends))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);

    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (failures[i] || !delivered[i]) {
            state.remove_connection(targets[i].get());
        }
    }
}

asio::awaitable<void> response_processor(ServerState& state, ServerLimits limits) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    while (!state.stopping()) {
        std::string failure;
        try {
            std::optional<OutgoingMessage> record = state.response_queue().try_take();
            if (!record) {
                pause.expires_after(kEmptyQueuePause);
                co_await pause.async_wait(asio::use_awaitable);
                continue;
            }
            // A string title is stored as its text; any other JSON value is stored in serialized
            // form, so a title of 3 becomes "3".
            if (const boost::json::value* title = record->if_contains("title")) {
                state.set_global_ppt_title(title->is_string() ? std::string(title->get_string())
                                                              : boost::json::serialize(*title));
            }
            co_await broadcast_message(state, *record, limits.broadcast_send_timeout);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Errors are reported only while the server runs; during shutdown the loop condition ends
        // it instead.
        if (!failure.empty() && !state.stopping()) {
            state.print_line("Broadcast error: " + failure);
            pause.expires_after(kErrorPause);
            // as_tuple turns a cancelled wait into a result instead of an exception, so a
            // cancelled pause just returns to the loop check.
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    }
}

}  // namespace tavlo
