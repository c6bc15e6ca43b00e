/*
 * Routes one plain HTTP request to the endpoint handler for its path, with any query cut off,
 * after checking the method that route accepts. A path that names no route gets 404. A known path
 * with another method gets 405 and an Allow header. A slide index too large for a 64-bit integer
 * gets 422. The checks run in a fixed order, so on the slide route a bad segment is answered 404
 * before the method is looked at. Only the slide route awaits anything; the others answer at once.
 */
#include "app/backend/server/request_router.h"

#include <boost/beast/http/field.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "app/backend/server/http_endpoints.h"
#include "app/backend/server/http_responses.h"
#include "app/backend/server/server_state.h"

namespace tavlo {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::string_view kSlidesPrefix = "/api/slides/";
constexpr std::string_view kStaticPrefix = "/static/";

// Builds the 405 reply; the Allow header carries the accepted methods exactly as given, such as
// "GET, HEAD".
http::message_generator method_not_allowed(const HttpRequest& request, std::string_view allowed) {
    StringResponse response =
        detail_response({request.version(), request.keep_alive()}, http::status::method_not_allowed,
                        "Method Not Allowed");
    response.set(http::field::allow, allowed);
    return response;
}

http::message_generator not_found(const HttpRequest& request) {
    return detail_response({request.version(), request.keep_alive()}, http::status::not_found,
                           "Not Found");
}

bool is_get_or_head(const HttpRequest& request) {
    return request.method() == http::verb::get || request.method() == http::verb::head;
}

// An empty segment is refused, so "/api/slides/" alone is 404; a sign as in "-1" fails isdigit and
// is 404 too.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

// Cuts at the first '?': "/api/title?x=1" gives "/api/title"; with no '?', find returns npos and
// substr keeps the whole target.
std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find('?'));
}

bool is_upload_target(std::string_view target) {
    return target_path(target) == "/api/upload";
}

asio::awaitable<http::message_generator> handle_request(ServerState& state,
                                                        const ServerLimits& limits,
                                                        const HttpRequest& request,
                                                        asio::steady_timer& slide_deadline) {
    const std::string_view path = target_path(request.target());

    if (path == "/") {
        if (!is_get_or_head(request)) {
            co_return method_not_allowed(request, "GET, HEAD");
        }
        co_return get(state, request);
    }
    if (path == "/api/title") {
        if (request.method() != http::verb::get) {
            co_return method_not_allowed(request, "GET");
        }
        co_return get_title(state, request);
    }
    // Example: "/api/slides/007" passes the digit check and parses to index 7.
    if (path.starts_with(kSlidesPrefix)) {
        const std::string_view segment = path.substr(kSlidesPrefix.size());
        // Only whole numbers reach the handler; nothing is queued for anything else.
        if (!all_digits(segment)) {
            co_return not_found(request);
        }
        if (request.method() != http::verb::get) {
            co_return method_not_allowed(request, "GET");
        }
        std::int64_t index = 0;
        const auto [end, error] =
            std::from_chars(segment.data(), segment.data() + segment.size(), index);
        // A segment of only digits can still be too large for int64_t, for example twenty nines;
        // from_chars then reports an error and the reply is 422 instead of 404.
        if (error != std::errc() || end != segment.data() + segment.size()) {
            co_return detail_response({request.version(), request.keep_alive()},
                                      http::status::unprocessable_entity,
                                      "Slide index out of range");
        }
        // Hands over the connection's timer and the configured wait, so the handler can answer on
        // its own when the picture does not arrive in time.
        co_return co_await get_slide_image(state, request, index, slide_deadline,
                                           limits.slide_image_timeout);
    }
    if (path == "/api/upload") {
        if (request.method() != http::verb::post) {
            co_return method_not_allowed(request, "POST");
        }
        co_return upload_image(state, request);
    }
    // When /static was not mounted at start-up, these paths fall through to the final 404.
    if (state.static_mounted() && path.starts_with(kStaticPrefix)) {
        if (!is_get_or_head(request)) {
            co_return method_not_allowed(request, "GET, HEAD");
        }
        co_return serve_static(state, request, path.substr(kStaticPrefix.size()));
    }
    // A /ws request that reaches the router gets 426 instead of 404.
    if (path == "/ws") {
        co_return detail_response({request.version(), request.keep_alive()},
                                  http::status::upgrade_required, "WebSocket upgrade expected");
    }
    co_return not_found(request);
}

}  // namespace tavlo
