/*
 * Answers the HTTP routes: the rendered phone page, the current title, slide pictures, image
 * uploads and static files. Each handler builds its response from the request's HTTP version and
 * keep-alive flag so the reply matches the connection. Pages and titles come from server state;
 * slide pictures are requested from the worker through the command queue and awaited against a
 * timer; uploads are parsed from a multipart form and handed to the GUI queue as an event; static
 * files are resolved below the static root and streamed from disk.
 */
#include "app/backend/server/http_endpoints.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/file_body.hpp>
#include <kainjow/mustache.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "app/backend/server/http_responses.h"
#include "app/backend/server/messages.h"
#include "app/backend/server/multipart_form.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/slide_image_future.h"
#include "app/backend/server/static_files.h"

namespace tavlo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

ResponseContext context_of(const HttpRequest& request) {
    return {request.version(), request.keep_alive()};
}

// Reads the whole file as bytes; an unopenable file gives nullopt, while an empty file gives an
// empty string.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << file.rdbuf();
    return std::move(content).str();
}

}  // namespace

http::message_generator get(ServerState& state, const HttpRequest& request) {
    const ResponseContext context = context_of(request);
    const std::filesystem::path template_path = state.directories().templates_dir / "mobile.html";
    const std::optional<std::string> template_text = read_file(template_path);
    if (!template_text) {
        return text_response(context, http::status::internal_server_error,
                             "Template not found: mobile.html");
    }
    // Validity is checked after parsing and again after rendering, since rendering can also fail
    // and leaves its message in the same object.
    kainjow::mustache::mustache page(*template_text);
    if (!page.is_valid()) {
        return text_response(context, http::status::internal_server_error,
                             "Template error: " + page.error_message());
    }
    kainjow::mustache::data view;
    view.set("title", state.global_ppt_title());
    view.set("static_base", "/static");
    view.set("static_url", kainjow::mustache::lambda{[](const std::string& path) {
                 // Leading slashes and whitespace are cut, so the section text " /app.js" yields
                 // "/static/app.js"; text made only of those characters yields "/static/".
                 const std::size_t start = path.find_first_not_of("/ \t\r\n");
                 return "/static/" +
                        (start == std::string::npos ? std::string() : path.substr(start));
             }});
    std::string html = page.render(view);
    if (!page.is_valid()) {
        return text_response(context, http::status::internal_server_error,
                             "Template error: " + page.error_message());
    }
    return text_response(context, http::status::ok, std::move(html), "text/html; charset=utf-8");
}

http::message_generator get_title(ServerState& state, const HttpRequest& request) {
    boost::json::object body;
    body["title"] = state.global_ppt_title();
    return json_response(context_of(request), http::status::ok, body);
}

asio::awaitable<http::message_generator> get_slide_image(ServerState& state,
                                                         const HttpRequest& request,
                                                         std::int64_t index,
                                                         asio::steady_timer& deadline,
                                                         std::chrono::milliseconds timeout) {
    using namespace asio::experimental::awaitable_operators;
    const ResponseContext context = context_of(request);

    // Shared with the worker through the command, so it stays alive for the worker even if this
    // wait ends first on the deadline.
    auto future = std::make_shared<SlideImageFuture>();
    state.cmd_queue().put(WorkerCommand::slide_image_request(index, future));

    deadline.expires_after(timeout);
    std::variant<SlideImageResult, std::tuple<boost::system::error_code>> outcome =
        co_await (future->async_wait() || deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
    // as_tuple makes the timer's completion a value even when cancelled, so a server exit that
    // cancels deadline also ends here with 504.
    if (outcome.index() == 1) {
        co_return text_response(context, http::status::gateway_timeout,
                                "Timed out waiting for the slide picture");
    }
    SlideImageResult& result = std::get<0>(outcome);
    // A failed lookup passes the worker's error text to the phone as a 404.
    if (!result.ok) {
        co_return text_response(context, http::status::not_found, std::move(result.error));
    }
    co_return text_response(context, http::status::ok, std::move(result.bytes), "image/jpeg");
}

http::message_generator upload_image(ServerState& state, const HttpRequest& request) {
    const ResponseContext context = context_of(request);
    const std::string_view content_type = request[http::field::content_type];
    // A request that is not a multipart form gets the same reply as a form lacking the field.
    if (!is_multipart_form(content_type)) {
        return detail_response(context, http::status::unprocessable_entity,
                               "Missing form field: file");
    }
    std::vector<MultipartPart> parts;
    try {
        parts = parse_multipart_form(request.body(), multipart_boundary(content_type));
    } catch (const MultipartError& error) {
        return detail_response(context, http::status::bad_request, error.what());
    }
    // Only the first part named "file" is used; any others are ignored.
    const auto file = std::find_if(parts.begin(), parts.end(),
                                   [](const MultipartPart& part) { return part.name == "file"; });
    if (file == parts.end()) {
        return detail_response(context, http::status::unprocessable_entity,
                               "Missing form field: file");
    }
    // A part without a filename is an ordinary text field rather than an uploaded file.
    if (!file->filename) {
        return detail_response(context, http::status::unprocessable_entity,
                               "Form field file is not a file");
    }

    try {
        // The part's bytes are copied into the event; an exception from building or queueing the
        // event becomes a 500 carrying its message.
        state.gui_queue().put(GuiEvent::image_upload(std::string(file->data), *file->filename));
    } catch (const std::exception& error) {
        return detail_response(context, http::status::internal_server_error, error.what());
    }
    boost::json::object body;
    body["status"] = "success";
    body["filename"] = *file->filename;
    return json_response(context, http::status::ok, body);
}

http::message_generator serve_static(ServerState& state, const HttpRequest& request,
                                     std::string_view path_below_static) {
    const ResponseContext context = context_of(request);
    // Gives nothing for paths that do not resolve below the static root, answered as 404.
    const std::optional<std::filesystem::path> file =
        resolve_static_path(state.static_root(), path_below_static);
    if (!file) {
        return detail_response(context, http::status::not_found, "Not Found");
    }

    beast::error_code error;
    http::file_body::value_type body;
    // A file that resolved but cannot be opened is also answered as 404.
    body.open(file->string().c_str(), beast::file_mode::scan, error);
    if (error) {
        return detail_response(context, http::status::not_found, "Not Found");
    }
    // The size is read now because body is moved into the response below.
    const std::uint64_t size = body.size();

    // HEAD gets the same headers and length as GET but an empty body, so the file is opened only
    // to measure it.
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response(http::status::ok, request.version());
        response.set(http::field::server, "Tavlo");
        response.set(http::field::content_type, content_type_for(*file));
        response.content_length(size);
        response.keep_alive(request.keep_alive());
        return response;
    }
    // file_body streams the open file when the response is written rather than loading it into
    // memory first.
    http::response<http::file_body> response(std::piecewise_construct,
                                             std::make_tuple(std::move(body)),
                                             std::make_tuple(http::status::ok, request.version()));
    response.set(http::field::server, "Tavlo");
    response.set(http::field::content_type, content_type_for(*file));
    response.content_length(size);
    response.keep_alive(request.keep_alive());
    return response;
}

}  // namespace tavlo
