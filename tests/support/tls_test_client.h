#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <string>
#include <string_view>

// Blocking TLS clients for tests against a server on the loopback interface. Certificates are
// not verified: the server under test uses a throwaway one.
namespace tavlo::test {

using HttpTestRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpTestResponse = boost::beast::http::response<boost::beast::http::string_body>;

HttpTestRequest make_request(boost::beast::http::verb method, std::string_view target,
                             std::string body = {}, std::string_view content_type = {});

// One TCP connection to 127.0.0.1:port, with TLS once handshake() has run.
class TlsTestConnection {
  public:
    explicit TlsTestConnection(unsigned short port, bool handshake = true);

    void handshake();
    HttpTestResponse request(HttpTestRequest request);
    // Writes bytes inside the TLS session (or on the bare socket before the handshake).
    void write(std::string_view bytes);
    void write_plain(std::string_view bytes);
    // Reads (inside TLS once handshaken) until the server ends the connection; returns how.
    boost::system::error_code read_until_closed();
    // Reads one response; an error when the server closed instead.
    boost::system::error_code read_response(HttpTestResponse& response);

    boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream() { return *stream_; }

  private:
    boost::asio::io_context context_;
    boost::asio::ssl::context tls_;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> stream_;
    boost::beast::flat_buffer buffer_;
    bool handshaken_ = false;
};

HttpTestResponse https_request(unsigned short port, HttpTestRequest request);
HttpTestResponse https_get(unsigned short port, std::string_view target);

// A phone's WebSocket on /ws.
class WebSocketTestClient {
  public:
    using Stream =
        boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

    explicit WebSocketTestClient(unsigned short port, std::string_view target = "/ws");

    void send_text(std::string_view text);
    void send_binary(std::string_view bytes);
    // The next message from the server; throws when the connection ends instead.
    std::string read_text();
    // Reads until the connection ends; returns the error that ended it.
    boost::system::error_code read_until_closed();
    // A clean WebSocket close.
    void close();
    // The phone vanishes: the TCP connection is cut without any close message.
    void drop();

    Stream& stream() { return *ws_; }
    boost::asio::ip::tcp::socket& socket() { return ws_->next_layer().next_layer(); }

  private:
    boost::asio::io_context context_;
    boost::asio::ssl::context tls_;
    std::unique_ptr<Stream> ws_;
    boost::beast::flat_buffer buffer_;
};

}  // namespace tavlo::test
