/*
 * Runs HTTPS requests against a live server to check each endpoint: the page and its title
 * escaping, the title API, and slide pictures fetched through a worker command and its future. It
 * also covers multipart uploads and their errors, the body-size limit, method and path errors,
 * static files with traversal attempts, and keep-alive. Each fixture test starts its own
 * RunningServer. The test stands in for the worker and the GUI by taking from cmd_queue and
 * gui_queue directly.
 */
#include "app/backend/server/http_endpoints.h"

#include <gtest/gtest.h>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <memory>
#include <thread>

#include "app/backend/server/slide_image_future.h"
#include "server_fixture.h"
#include "support/tls_test_client.h"

namespace tavlo {
namespace {

namespace http = boost::beast::http;
using test::https_get;
using test::https_request;
using test::make_request;
using test::RunningServer;

// Every JSON answer, errors included, must declare application/json.
boost::json::value json_body(const test::HttpTestResponse& response) {
    EXPECT_EQ(response[http::field::content_type], "application/json");
    return boost::json::parse(response.body());
}

// Builds a one-part multipart/form-data body: a file part of type image/jpeg followed by the
// closing boundary.
std::string upload_body(const std::string& boundary, const std::string& field,
                        const std::string& filename, const std::string& data) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
           "\"; filename=\"" + filename + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + data +
           "\r\n--" + boundary + "--\r\n";
}

class HttpEndpointsTest : public ::testing::Test {
  protected:
    RunningServer server_;
};

TEST_F(HttpEndpointsTest, PageShowsTheTitleEscapedAndBuildsStaticUrls) {
    test::HttpTestResponse page = https_get(server_.port(), "/");
    EXPECT_EQ(page.result(), http::status::ok);
    EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(page.body(),
              "<title>Tavlo</title><link href=\"/static/app.css\">"
              "<script src=\"/static/js/app.js\"></script>");

    // An update record that carries a title changes the page title.
    OutgoingMessage record;
    record["type"] = "update";
    record["title"] = "<script>alert(\"x\")</script> & 'more'";
    server_.queues().response_queue.put(record);
    // The record reaches the title asynchronously, so the test polls the API until it differs from
    // the default.
    ASSERT_TRUE(test::eventually(
        [&] { return https_get(server_.port(), "/api/title").body() != R"({"title":"Tavlo"})"; }));
    // The query string does not change the page served, and the title must appear with all five
    // HTML special characters escaped.
    page = https_get(server_.port(), "/?from=qr");
    EXPECT_NE(page.body().find("<title>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; "
                               "&apos;more&apos;</title>"),
              std::string::npos)
        << page.body();
}

TEST_F(HttpEndpointsTest, TitleFollowsTheRecordsThatCarryOne) {
    EXPECT_EQ(json_body(https_get(server_.port(), "/api/title")),
              boost::json::parse(R"({"title":"Tavlo"})"));

    // Records with no phone connected are still taken, and their titles still count.
    server_.queues().response_queue.put(update_message::no_presentation_from_preview());
    server_.queues().response_queue.put(stop_live_message());
    server_.queues().response_queue.put(update_message::no_application("no_office_running"));
    // The queue is emptied first and the title polled after, since consuming a record and applying
    // its title are not one step for the test.
    ASSERT_TRUE(test::eventually([&] { return server_.queues().response_queue.size() == 0; }));
    ASSERT_TRUE(test::eventually([&] {
        return json_body(https_get(server_.port(), "/api/title")) ==
               boost::json::parse(R"({"title":"未打开PPT"})");
    }));
}

TEST_F(HttpEndpointsTest, SlidePictureComesFromTheWorkersFuture) {
    // The test plays the worker: it answers each request on its own thread.
    std::thread worker([&] {
        // The two requests are made one after the other, so exactly two commands are expected; the
        // loop ends early if the queue yields none.
        for (int i = 0; i < 2; ++i) {
            std::optional<WorkerCommand> command = server_.take_command();
            if (!command) {
                return;
            }
            const std::int64_t index = command->message.at("index").as_int64();
            if (index == 3) {
                // Twelve bytes with a NUL inside, to show the body travels as raw bytes and is not
                // cut at the NUL.
                command->future->set_result(std::string("\xff\xd8jpeg\0bytes", 12));
            } else {
                // An error on the future makes the endpoint answer 404 with the error text as the
                // body.
                command->future->set_error("Index out of bounds");
            }
        }
    });
    const test::HttpTestResponse found = https_get(server_.port(), "/api/slides/3");
    const test::HttpTestResponse missing = https_get(server_.port(), "/api/slides/0");
    worker.join();

    EXPECT_EQ(found.result(), http::status::ok);
    EXPECT_EQ(found[http::field::content_type], "image/jpeg");
    EXPECT_EQ(found.body(), std::string("\xff\xd8jpeg\0bytes", 12));
    EXPECT_EQ(missing.result(), http::status::not_found);
    EXPECT_EQ(missing.body(), "Index out of bounds");
}

TEST_F(HttpEndpointsTest, SlideRequestsWaitWithoutBlockingOtherPhones) {
    test::TlsTestConnection waiting(server_.port());
    // Sends the request without reading the answer, so the server is left waiting on the future.
    http::write(waiting.stream(), make_request(http::verb::get, "/api/slides/2"));
    std::optional<WorkerCommand> command = server_.take_command();
    ASSERT_TRUE(command);
    EXPECT_EQ(boost::json::serialize(command->message),
              R"({"action":"get_slide_image","index":2})");

    // While that request waits for the worker, the server goes on serving.
    EXPECT_EQ(https_get(server_.port(), "/api/title").result(), http::status::ok);

    // Completing the future releases the held response on the first connection.
    command->future->set_result("picture");
    test::HttpTestResponse response;
    // A false return from read_response is what the tests take as a successful read.
    ASSERT_FALSE(waiting.read_response(response));
    EXPECT_EQ(response.body(), "picture");
}

TEST_F(HttpEndpointsTest, SlideIndexThatIsNotAWholeNumberQueuesNothing) {
    const struct {
        const char* target;
        http::status status;
    } cases[] = {
        {"/api/slides/abc", http::status::not_found},
        {"/api/slides/-1", http::status::not_found},
        {"/api/slides/1.5", http::status::not_found},
        {"/api/slides/", http::status::not_found},
        {"/api/slides/1/2", http::status::not_found},
        {"/api/slides/%31", http::status::not_found},
        {"/api/slides/99999999999999999999999", http::status::unprocessable_entity},
    };
    // Non-digit, signed, decimal, empty, extra-segment and percent-encoded indexes do not match
    // the route and answer 404. An all-digit index too large to hold answers 422. No case queues a
    // command.
    for (const auto& [target, status] : cases) {
        EXPECT_EQ(https_get(server_.port(), target).result(), status) << target;
    }
    EXPECT_EQ(server_.queues().cmd_queue.size(), 0u);
}

TEST_F(HttpEndpointsTest, UploadQueuesTheFileForTheScreen) {
    // The photo holds CRLF, a line that looks like a boundary, and NUL bytes, all of which must
    // survive parsing unchanged.
    const std::string photo("\xff\xd8\r\n--not-a-boundary\0\xff\xd9", 24);
    const test::HttpTestResponse response =
        https_request(server_.port(), make_request(http::verb::post, "/api/upload",
                                                   upload_body("XyZ", "file", "手机.jpg", photo),
                                                   "multipart/form-data; boundary=XyZ"));
    EXPECT_EQ(response.result(), http::status::ok);
    EXPECT_EQ(json_body(response),
              boost::json::parse(R"({"status":"success","filename":"手机.jpg"})"));

    // The upload becomes an image_upload GUI event carrying the bytes and the non-ASCII filename
    // as sent.
    std::optional<GuiEvent> event = server_.queues().gui_queue.try_take();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, "image_upload");
    EXPECT_EQ(event->data_bytes, photo);
    EXPECT_EQ(event->filename, "手机.jpg");
}

TEST_F(HttpEndpointsTest, BadUploadsAreAnsweredWithADetailAndQueueNothing) {
    const std::string good = upload_body("B", "file", "a.jpg", "data");
    const struct {
        const char* what;
        std::string body;
        std::string content_type;
        http::status status;
    } cases[] = {
        {"no field file", upload_body("B", "photo", "a.jpg", "data"),
         "multipart/form-data; boundary=B", http::status::unprocessable_entity},
        {"file field that is no file",
         "--B\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\ntext\r\n--B--\r\n",
         "multipart/form-data; boundary=B", http::status::unprocessable_entity},
        {"not a form", R"({"file":"x"})", "application/json", http::status::unprocessable_entity},
        {"no content type", good, "", http::status::unprocessable_entity},
        {"missing boundary", good, "multipart/form-data", http::status::bad_request},
        {"wrong boundary", good, "multipart/form-data; boundary=Other", http::status::bad_request},
        {"truncated body", good.substr(0, good.size() / 2), "multipart/form-data; boundary=B",
         http::status::bad_request},
        {"malformed part headers", "--B\r\nno colon here\r\n\r\ndata\r\n--B--\r\n",
         "multipart/form-data; boundary=B", http::status::bad_request},
    };
    // Form and field problems answer 422, while a missing or wrong boundary, a truncated body or
    // bad part headers answer 400. Every answer carries a detail key.
    for (const auto& [what, body, content_type, status] : cases) {
        const test::HttpTestResponse response = https_request(
            server_.port(), make_request(http::verb::post, "/api/upload", body, content_type));
        EXPECT_EQ(response.result(), status) << what;
        EXPECT_TRUE(json_body(response).as_object().contains("detail")) << what;
    }
    EXPECT_EQ(server_.queues().gui_queue.size(), 0u);
}

TEST_F(HttpEndpointsTest, UploadAboveTheLimitIsRefusedWith413) {
    // Announced too large: refused from the headers alone, before the body is sent.
    test::TlsTestConnection announced(server_.port());
    // 11 is HTTP/1.1. Only headers are written, announcing a length one byte over 1 MiB.
    http::request<http::empty_body> header(http::verb::post, "/api/upload", 11);
    header.set(http::field::content_type, "multipart/form-data; boundary=B");
    header.content_length(1024 * 1024 + 1);
    http::request_serializer<http::empty_body> serializer(header);
    http::write_header(announced.stream(), serializer);
    test::HttpTestResponse response;
    ASSERT_FALSE(announced.read_response(response));
    EXPECT_EQ(response.result(), http::status::payload_too_large);
    EXPECT_TRUE(boost::json::parse(response.body()).as_object().contains("detail"));

    // Chunked, so the size shows only while reading.
    test::HttpTestRequest chunked =
        make_request(http::verb::post, "/api/upload",
                     upload_body("B", "file", "big.jpg", std::string(1024 * 1024 + 10, 'x')),
                     "multipart/form-data; boundary=B");
    // Chunked encoding hides the length, so the server must count while reading. The 10 bytes over
    // 1 MiB plus the form framing exceed the limit.
    chunked.chunked(true);
    test::TlsTestConnection streaming(server_.port());
    boost::system::error_code ignored;
    // Write errors are ignored because the server may answer and close before the whole body is
    // sent.
    http::write(streaming.stream(), chunked, ignored);
    ASSERT_FALSE(streaming.read_response(response));
    EXPECT_EQ(response.result(), http::status::payload_too_large);
    EXPECT_EQ(server_.queues().gui_queue.size(), 0u);
}

TEST_F(HttpEndpointsTest, WrongMethodsAndUnknownPaths) {
    const struct {
        http::verb method;
        const char* target;
        http::status status;
    } cases[] = {
        {http::verb::post, "/", http::status::method_not_allowed},
        {http::verb::delete_, "/api/title", http::status::method_not_allowed},
        {http::verb::get, "/api/upload", http::status::method_not_allowed},
        {http::verb::put, "/api/slides/1", http::status::method_not_allowed},
        {http::verb::post, "/static/app.css", http::status::method_not_allowed},
        {http::verb::get, "/ws", http::status::upgrade_required},
        {http::verb::get, "/nothing/here", http::status::not_found},
        {http::verb::get, "/api/title/extra", http::status::not_found},
    };
    // Known paths with the wrong method answer 405, and GET on /ws without a websocket upgrade
    // answers 426. Unknown paths answer 404, including a known path with an extra segment. None of
    // them queues anything.
    for (const auto& [method, target, status] : cases) {
        EXPECT_EQ(https_request(server_.port(), make_request(method, target)).result(), status)
            << target;
    }
    EXPECT_EQ(server_.queues().cmd_queue.size() + server_.queues().gui_queue.size(), 0u);
}

TEST_F(HttpEndpointsTest, StaticFilesCarryTheirContentTypeAndStayInside) {
    // The query string is ignored when resolving the file, and .js is served as text/javascript
    // with a charset.
    test::HttpTestResponse script = https_get(server_.port(), "/static/js/app.js?v=2");
    EXPECT_EQ(script.result(), http::status::ok);
    EXPECT_EQ(script[http::field::content_type], "text/javascript; charset=utf-8");
    EXPECT_EQ(script.body(), "console.log(1)");

    test::HttpTestRequest head = make_request(http::verb::head, "/static/app.css");
    test::TlsTestConnection connection(server_.port());
    http::write(connection.stream(), head);
    http::response_parser<http::empty_body> head_parser;
    // Marks the answer as having no body, as a HEAD answer has. The parser then does not wait for
    // the 6 bytes that Content-Length announces.
    head_parser.skip(true);
    boost::beast::flat_buffer buffer;
    http::read(connection.stream(), buffer, head_parser);
    EXPECT_EQ(head_parser.get().result(), http::status::ok);
    EXPECT_EQ(head_parser.get()[http::field::content_length], "6");

    // Plain and percent-encoded dot-dot segments, an encoded absolute path, and directories all
    // answer 404.
    for (const char* target :
         {"/static/../templates/mobile.html", "/static/%2e%2e/templates/mobile.html",
          "/static/..%2ftemplates%2fmobile.html", "/static/%2fetc%2fpasswd", "/static/",
          "/static/js"}) {
        EXPECT_EQ(https_get(server_.port(), target).result(), http::status::not_found) << target;
    }
}

// Three requests in turn on one TLS connection show the server keeps it open between responses.
TEST_F(HttpEndpointsTest, OneConnectionServesRequestsInTurn) {
    test::TlsTestConnection connection(server_.port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(connection.request(make_request(http::verb::get, "/api/title")).result(),
                  http::status::ok);
    }
}

TEST(HttpEndpointsWithoutStatic, PageAndApiWorkAndStaticIsNotServed) {
    test::ServerFixtureOptions options;
    options.with_static_dir = false;
    // The warning is printed during server start, so capture begins before construction.
    testing::internal::CaptureStdout();
    std::unique_ptr<RunningServer> server;
    try {
        server = std::make_unique<RunningServer>(options);
    } catch (...) {
        // Ends the capture before rethrowing, so a failed start does not leave stdout captured.
        testing::internal::GetCapturedStdout();
        throw;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Warning: Static directory not found at " +
                           server->directories().static_dir.string() + "\n");
    // The static path is joined onto the server module directory without normalising the dot-dot.
    EXPECT_NE(server->directories().static_dir.string().find("/app/backend/../web/static"),
              std::string::npos);

    // Made after set-up: still not served.
    std::filesystem::create_directories(server->directories().static_dir);
    // A static directory created after start is still not served: whether to serve it is decided
    // at start-up.
    std::ofstream(server->directories().static_dir / "late.js") << "late";
    EXPECT_EQ(https_get(server->port(), "/static/late.js").result(), http::status::not_found);
    EXPECT_EQ(https_get(server->port(), "/").result(), http::status::ok);
    EXPECT_EQ(https_get(server->port(), "/api/title").result(), http::status::ok);
}

}  // namespace
}  // namespace tavlo
