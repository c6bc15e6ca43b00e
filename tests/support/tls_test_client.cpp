/*
 * Blocking test clients for the server on 127.0.0.1. TlsTestConnection sends HTTP/1.1 requests
 * over TLS and reads whole responses. WebSocketTestClient does the TLS and WebSocket handshakes in
 * its constructor and then exchanges text or binary frames. Neither client verifies the server
 * certificate, so a throwaway self-signed one is accepted. A TlsTestConnection built without an
 * immediate handshake can send raw bytes with write_plain and then read until the server closes.
 */
#include "support/tls_test_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <stdexcept>

namespace tavlo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

asio::ssl::context client_tls() {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_verify_mode(asio::ssl::verify_none);
    return tls;
}

tcp::endpoint loopback(unsigned short port) {
    return {asio::ip::make_address_v4("127.0.0.1"), port};
}

}  // namespace

HttpTestRequest make_request(http::verb method, std::string_view target, std::string body,
                             std::string_view content_type) {
    // Version 11 is HTTP/1.1. prepare_payload derives the length headers from the body, e.g. a
    // 5-byte body gives Content-Length: 5.
    HttpTestRequest request(method, target, 11);
    request.set(http::field::host, "localhost");
    if (!content_type.empty()) {
        request.set(http::field::content_type, content_type);
    }
    request.body() = std::move(body);
    request.prepare_payload();
    return request;
}

// The TCP connection is made at once. With handshake_now false, the caller can send plain bytes
// first or call handshake later.
TlsTestConnection::TlsTestConnection(unsigned short port, bool handshake_now)
    : tls_(client_tls()),
      stream_(std::make_unique<asio::ssl::stream<tcp::socket>>(context_, tls_)) {
    stream_->next_layer().connect(loopback(port));
    if (handshake_now) {
        handshake();
    }
}

void TlsTestConnection::handshake() {
    stream_->handshake(asio::ssl::stream_base::client);
    handshaken_ = true;
}

HttpTestResponse TlsTestConnection::request(HttpTestRequest request) {
    http::write(*stream_, request);
    HttpTestResponse response;
    // Any read error is thrown as system_error; callers that need the error itself use
    // read_response.
    const boost::system::error_code error = read_response(response);
    if (error) {
        throw boost::system::system_error(error);
    }
    return response;
}

boost::system::error_code TlsTestConnection::read_response(HttpTestResponse& response) {
    boost::system::error_code error;
    http::response_parser<http::string_body> parser;
    // Removes the parser's default body size limit, so large responses are read whole.
    parser.body_limit(boost::none);
    http::read(*stream_, buffer_, parser, error);
    // Released even on error, so the caller gets whatever header and body were parsed.
    response = parser.release();
    return error;
}

void TlsTestConnection::write(std::string_view bytes) {
    asio::write(*stream_, asio::buffer(bytes.data(), bytes.size()));
}

void TlsTestConnection::write_plain(std::string_view bytes) {
    asio::write(stream_->next_layer(), asio::buffer(bytes.data(), bytes.size()));
}

// Reads and discards until any error, such as end of stream when the server closes, and returns
// that error. It reads through TLS only after a handshake, otherwise from the raw socket.
boost::system::error_code TlsTestConnection::read_until_closed() {
    boost::system::error_code error;
    char scratch[4096];
    while (!error) {
        if (handshaken_) {
            stream_->read_some(asio::buffer(scratch), error);
        } else {
            stream_->next_layer().read_some(asio::buffer(scratch), error);
        }
    }
    return error;
}

HttpTestResponse https_request(unsigned short port, HttpTestRequest request) {
    TlsTestConnection connection(port);
    return connection.request(std::move(request));
}

HttpTestResponse https_get(unsigned short port, std::string_view target) {
    return https_request(port, make_request(http::verb::get, target));
}

WebSocketTestClient::WebSocketTestClient(unsigned short port, std::string_view target)
    : tls_(client_tls()), ws_(std::make_unique<Stream>(context_, tls_)) {
    socket().connect(loopback(port));
    // TLS handshake first, then the WebSocket upgrade with Host localhost.
    ws_->next_layer().handshake(asio::ssl::stream_base::client);
    ws_->handshake("localhost", std::string(target));
}

void WebSocketTestClient::send_text(std::string_view text) {
    // Sets the message type for this write; send_binary switches it to binary.
    ws_->text(true);
    ws_->write(asio::buffer(text.data(), text.size()));
}

void WebSocketTestClient::send_binary(std::string_view bytes) {
    ws_->binary(true);
    ws_->write(asio::buffer(bytes.data(), bytes.size()));
}

std::string WebSocketTestClient::read_text() {
    // Cleared so that only this message is returned.
    buffer_.clear();
    ws_->read(buffer_);
    return beast::buffers_to_string(buffer_.data());
}

boost::system::error_code WebSocketTestClient::read_until_closed() {
    boost::system::error_code error;
    while (!error) {
        buffer_.clear();
        ws_->read(buffer_, error);
    }
    return error;
}

void WebSocketTestClient::close() {
    ws_->close(beast::websocket::close_code::normal);
}

// Closes the raw socket with no TLS close_notify and no WebSocket close frame, so the server sees
// an abrupt disconnect; errors are ignored.
void WebSocketTestClient::drop() {
    boost::system::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
}

}  // namespace tavlo::test
