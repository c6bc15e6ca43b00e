/*
 * Checks the HTTPS server from outside: startup failures with bad TLS files or a busy port, an
 * exit requested before run(), the start banner, and that plain, garbled, oversized, slow or
 * unfinished clients are closed while well-behaved ones keep being served. ServerSetUp builds the
 * state by hand and calls run() on the test thread, so it only suits paths where run() throws or
 * returns at once. The other tests use RunningServer, which runs the server on its own thread and
 * lets the test stand in for the worker through the command queue.
 */
#include "app/backend/server/https_server.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <fstream>
#include <string>
#include <thread>

#include "app/backend/server/local_address.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/text_qr.h"
#include "app/backend/server/worker_callback.h"
#include "server_fixture.h"
#include "support/failing_automation_host.h"
#include "support/test_certificate.h"
#include "support/tls_test_client.h"

namespace tavlo {
namespace {

namespace http = boost::beast::http;
using test::RunningServer;

// Server state for tests that run the server themselves.
class ServerSetUp : public ::testing::Test {
  protected:
    // The directory name carries the process id so parallel test processes do not share files;
    // worker_ is built from queues_ in the initializer list, which works because queues_ is
    // declared before worker_.
    ServerSetUp()
        : dir_(std::filesystem::temp_directory_path() /
               ("tavlo_https_server_test_" + std::to_string(::getpid()))),
          worker_(queues_.cmd_queue, make_worker_callback(queues_.response_queue),
                  std::make_shared<test::FailingAutomationHost>()) {
        std::filesystem::create_directories(dir_ / "app" / "web" / "static");
        state_ = std::make_unique<ServerState>(
            queues_, worker_,
            WebDirectories::from_server_module_directory(dir_ / "app" / "backend"));
        // No-op hooks: the worker is never started and printed lines are dropped, since these
        // tests only look at how run() ends.
        state_->set_worker_starter([] {});
        state_->set_line_sink([](std::string_view) {});
        // A valid certificate and key pair, so each case in the tests below can break exactly one
        // file.
        certificate_ = test::write_test_certificate(dir_ / "tls");
    }
    ~ServerSetUp() override { std::filesystem::remove_all(dir_); }

    ServerSettings settings() const {
        ServerSettings settings;
        settings.host = "127.0.0.1";
        // Port 0 lets the system pick a free port, so tests never clash over a fixed one.
        settings.port = 0;
        settings.cert_path = certificate_.cert_path;
        settings.key_path = certificate_.key_path;
        return settings;
    }

    // Builds a fresh server for each call and returns the text of whatever exception run() throws;
    // a normal return yields a sentinel text that no expectation matches, so the test fails
    // visibly.
    std::string run_failure(const ServerSettings& settings) {
        HttpsServer server(*state_, settings);
        try {
            server.run();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "run() returned without failing";
    }

    std::filesystem::path dir_;
    SharedQueues queues_;
    WPSWorker worker_;
    std::unique_ptr<ServerState> state_;
    test::TestCertificate certificate_;
};

// Each case spoils one path of an otherwise valid pair. A missing file is reported with its full
// path, while an unreadable certificate or a mismatched key is checked by message prefix only.
TEST_F(ServerSetUp, RunFailsClearlyWithoutUsableTlsFiles) {
    std::ofstream(dir_ / "garbage.pem") << "not a PEM file";
    // A second valid pair whose key does not belong to the main certificate, used for the
    // mismatched key case.
    const test::TestCertificate other = test::write_test_certificate(dir_ / "other");

    ServerSettings missing_cert = settings();
    missing_cert.cert_path = dir_ / "nothing" / "cert.pem";
    EXPECT_EQ(run_failure(missing_cert),
              "TLS certificate file not found: " + missing_cert.cert_path.string());

    ServerSettings missing_key = settings();
    missing_key.key_path = dir_ / "nothing" / "key.pem";
    EXPECT_EQ(run_failure(missing_key), "TLS key file not found: " + missing_key.key_path.string());

    ServerSettings garbage_cert = settings();
    garbage_cert.cert_path = dir_ / "garbage.pem";
    EXPECT_TRUE(run_failure(garbage_cert).starts_with("Cannot load TLS certificate "));

    ServerSettings foreign_key = settings();
    foreign_key.key_path = other.key_path;
    EXPECT_TRUE(run_failure(foreign_key).starts_with("Cannot load TLS key "));
}

TEST_F(ServerSetUp, RunFailsClearlyWhenThePortIsTaken) {
    boost::asio::io_context context;
    // Binding port 0 takes a free port and holds it while `taken` lives, so the server's bind to
    // the same address must fail; the expected message ends with the system's error text.
    boost::asio::ip::tcp::acceptor taken(context,
                                         {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    ServerSettings on_taken_port = settings();
    on_taken_port.port = taken.local_endpoint().port();
    EXPECT_EQ(run_failure(on_taken_port),
              "Cannot listen on 127.0.0.1:" + std::to_string(on_taken_port.port) +
                  ": Address already in use");
}

// An exit requested before run() must make run() return without binding, which leaves bound_port()
// at 0.
TEST_F(ServerSetUp, ExitRequestedBeforeRunReturnsAtOnce) {
    HttpsServer server(*state_, settings());
    server.request_exit();
    server.run();
    EXPECT_EQ(server.bound_port(), 0);
}

// The expected banner is the worker line, a blank line, a 40-character rule, the URL on the
// machine's local address, the QR rows for that URL, the version, a rule and a blank line. The
// fixture only waits for the version line, so the test polls until the trailing lines have also
// arrived from the server thread.
TEST(HttpsServer, StartHookStartsTheWorkerAndPrintsTheBanner) {
    RunningServer server;
    EXPECT_EQ(server.worker_starts(), 1);
    const std::string url = "https://" + get_local_ip() + ":" + std::to_string(server.port());
    std::vector<std::string> expected = {"Starting WPS Worker...", "", std::string(40, '='),
                                         "Server running at: " + url,
                                         "Scan this QR Code to connect:"};
    for (const std::string& line : text_qr_lines(url)) {
        expected.push_back(line);
    }
    for (const std::string& line :
         {std::string("Version: v2.0.0"), std::string(40, '='), std::string()}) {
        expected.push_back(line);
    }
    ASSERT_TRUE(test::eventually([&] { return server.lines().size() >= expected.size(); }));
    EXPECT_EQ(server.lines(), expected);
}

// A WebSocket client connected first must still deliver a command after plain HTTP, raw bytes,
// non-HTTP over TLS and an oversized header have each been refused.
TEST(HttpsServer, BadClientsAreDroppedWithoutHurtingOthers) {
    RunningServer server;
    test::WebSocketTestClient phone(server.port());
    // Drains the command that the phone's connection puts on the queue, so the take_command at the
    // end sees only the one sent then.
    ASSERT_TRUE(server.take_command());

    // Unencrypted bytes on the TLS port; the connection must simply be closed.
    test::TlsTestConnection plain_http(server.port(), false);
    plain_http.write_plain("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(plain_http.read_until_closed());

    test::TlsTestConnection garbage(server.port(), false);
    // The explicit length of 17 keeps the leading NUL byte, which construction from a C string
    // would cut off.
    garbage.write_plain(std::string("\x00\x01\x02\x03 garbage \r\n\r\n", 17));
    EXPECT_TRUE(garbage.read_until_closed());

    test::TlsTestConnection garbage_after_tls(server.port());
    // Over a completed TLS session, bytes that are not HTTP must be answered with 400 rather than
    // just a dropped connection.
    garbage_after_tls.write(std::string("\x01\x02\x03 not http\r\n\r\n", 17));
    test::HttpTestResponse response;
    ASSERT_FALSE(garbage_after_tls.read_response(response));
    EXPECT_EQ(response.result(), http::status::bad_request);

    test::TlsTestConnection huge_header(server.port());
    test::HttpTestRequest request = test::make_request(http::verb::get, "/api/title");
    // A 40 KiB header value; the expected 431 means the server caps header size below that.
    request.set("X-Filler", std::string(40 * 1024, 'a'));
    boost::system::error_code ignored;
    // Write errors are ignored, since only the status the server sends back matters here.
    http::write(huge_header.stream(), request, ignored);
    ASSERT_FALSE(huge_header.read_response(response));
    EXPECT_EQ(response.result(), http::status::request_header_fields_too_large);

    phone.send_text(R"({"action":"next"})");
    std::optional<WorkerCommand> command = server.take_command();
    ASSERT_TRUE(command);
    // None of the refused clients may have been logged as a WebSocket error.
    for (const std::string& line : server.lines()) {
        EXPECT_FALSE(line.starts_with("WebSocket error")) << line;
    }
}

// With a 100 ms header limit, both a client that never starts the TLS handshake and one that stops
// mid-header are closed, and a normal request still succeeds afterwards.
TEST(HttpsServer, ClientsThatDoNotSendHeadersInTimeAreCutOff) {
    test::ServerFixtureOptions options;
    options.limits.header_timeout = std::chrono::milliseconds(100);
    RunningServer server(options);

    test::TlsTestConnection no_handshake(server.port(), false);
    EXPECT_TRUE(no_handshake.read_until_closed());

    test::TlsTestConnection slow_headers(server.port());
    slow_headers.write("GET /api/title HTTP/1.1\r\nHost: local");
    EXPECT_TRUE(slow_headers.read_until_closed());

    EXPECT_EQ(test::https_get(server.port(), "/api/title").result(), http::status::ok);
}

// Taking the command shows the request has reached the worker stage, and no answer is ever queued;
// the waiting request, an idle connection and a WebSocket must all be closed once the server
// stops.
TEST(HttpsServer, ExitEndsWaitingRequestsAndOpenConnections) {
    RunningServer server;
    test::TlsTestConnection waiting(server.port());
    http::write(waiting.stream(), test::make_request(http::verb::get, "/api/slides/1"));
    ASSERT_TRUE(server.take_command());
    test::TlsTestConnection idle(server.port());
    test::WebSocketTestClient phone(server.port());

    // Returns although the worker never answers and three connections are open.
    server.stop();
    EXPECT_TRUE(waiting.read_until_closed());
    EXPECT_TRUE(idle.read_until_closed());
    EXPECT_TRUE(phone.read_until_closed());
}

}  // namespace
}  // namespace tavlo
