#pragma once

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace tavlo {

// One phone's TLS connection; tcp_stream gives per-operation time limits for the handshake
// and the request headers.
using TlsStream = boost::asio::ssl::stream<boost::beast::tcp_stream>;
using WebSocketStream = boost::beast::websocket::stream<TlsStream>;

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

}  // namespace tavlo
