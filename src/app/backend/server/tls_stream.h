#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/coroutine.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "app/backend/server/tls_connection.h"

namespace tavlo {

namespace tls_stream_detail {

namespace asio = boost::asio;
using boost::system::error_code;

// Plaintext encrypted per write, whose records go to the socket in one send. Asio's composed
// writes (Beast's among them) hand a stream at most 64 KiB per call anyway.
constexpr std::size_t kWriteBatchBytes = 64 * 1024;

template <class MutableBuffers>
asio::mutable_buffer first_nonempty(const MutableBuffers& buffers) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
        asio::mutable_buffer buffer(*it);
        if (buffer.size() > 0) {
            return buffer;
        }
    }
    return {};
}

// Encrypts up to one batch of the buffers, its records sent or staged; returns the plaintext
// bytes taken. Pieces smaller than a record (a WebSocket frame header, a short message) are
// gathered so that they share a record with what follows instead of costing one each.
template <class ConstBuffers>
std::size_t encrypt_batch(TlsConnection& connection, const ConstBuffers& buffers,
                          error_code& error) {
    constexpr std::size_t kRecordBytes = 16 * 1024;
    std::array<char, kRecordBytes> gathered;
    std::size_t gathered_bytes = 0;
    std::size_t taken = 0;
    const std::size_t batch = std::min(asio::buffer_size(buffers), kWriteBatchBytes);
    connection.begin_write(batch);
    error = {};

    const auto encrypt_gathered = [&] {
        if (gathered_bytes > 0 && !error) {
            connection.encrypt(asio::buffer(gathered.data(), gathered_bytes), error);
            taken += gathered_bytes;
            gathered_bytes = 0;
        }
    };
    for (auto it = asio::buffer_sequence_begin(buffers);
         it != asio::buffer_sequence_end(buffers) && taken + gathered_bytes < batch && !error;
         ++it) {
        asio::const_buffer piece(*it);
        while (piece.size() > 0 && taken + gathered_bytes < batch && !error) {
            const std::size_t room = batch - taken - gathered_bytes;
            if (gathered_bytes == 0 && piece.size() >= kRecordBytes) {
                const std::size_t bytes = std::min(piece.size(), room);
                connection.encrypt(asio::buffer(piece.data(), bytes), error);
                taken += bytes;
                piece += bytes;
            } else {
                const std::size_t bytes =
                    std::min({piece.size(), room, gathered.size() - gathered_bytes});
                std::memcpy(gathered.data() + gathered_bytes, piece.data(), bytes);
                gathered_bytes += bytes;
                piece += bytes;
                if (gathered_bytes == gathered.size()) {
                    encrypt_gathered();
                }
            }
        }
    }
    encrypt_gathered();
    connection.end_write();
    return error ? 0 : taken;
}

// Sends `staged` until it is empty. Only one send is on the socket at a time: an operation
// that finds another one sending waits until that one has emptied `staged`, its own bytes
// included. A failed send breaks the stream for every later operation.
class FlushOp : asio::coroutine {
  public:
    explicit FlushOp(TlsConnection& connection) : connection_(connection) {}

    template <class Self>
    void operator()(Self& self, error_code error = {}, std::size_t bytes = 0) {
        TlsConnection& c = connection_;
        BOOST_ASIO_CORO_REENTER(*this) {
            for (;;) {
                if (c.send_error || (c.staged.empty() && !c.send_in_progress)) {
                    break;
                }
                if (c.send_in_progress) {
                    BOOST_ASIO_CORO_YIELD c.send_done.async_wait(std::move(self));
                    waited_ = true;
                    continue;
                }
                c.sending.swap(c.staged);
                c.send_in_progress = true;
                // Not asio::async_write: it hands the socket at most 64 KiB per call.
                for (sent_ = 0; sent_ < c.sending.size(); sent_ += bytes) {
                    BOOST_ASIO_CORO_YIELD c.tcp().async_write_some(asio::buffer(c.sending) + sent_,
                                                                   std::move(self));
                    waited_ = true;
                    if (error) {
                        break;
                    }
                }
                c.send_in_progress = false;
                c.sending.clear();
                if (error) {
                    c.send_error = error;
                }
                c.send_done.cancel();  // wakes the operations waiting for the socket
            }
            if (!waited_) {
                BOOST_ASIO_CORO_YIELD asio::post(c.tcp().get_executor(), std::move(self));
            }
            self.complete(c.send_error);
        }
    }

  private:
    TlsConnection& connection_;
    std::size_t sent_ = 0;
    bool waited_ = false;
};

template <class Token>
auto async_flush(TlsConnection& connection, Token&& token) {
    return asio::async_compose<Token, void(error_code)>(FlushOp(connection), token,
                                                        connection.tcp());
}

// Runs a step of the connection until it is done: the handshake, a read or the shutdown. What
// a step produced (handshake messages, an alert, an answer to a key update) is sent first,
// unless a write is already sending; that write sends it along. Between steps the peer must
// send more. `Step` is called as step(connection, bytes, error) and returns
// TlsConnection::Next; `bytes` is what a read delivered, and only a read reports it.
template <class Step, bool kReportsBytes>
class StepOp : asio::coroutine {
  public:
    StepOp(TlsConnection& connection, Step step) : connection_(connection), step_(step) {}

    template <class Self>
    void operator()(Self& self, error_code error = {}, std::size_t bytes = 0) {
        TlsConnection& c = connection_;
        BOOST_ASIO_CORO_REENTER(*this) {
            for (;;) {
                next_ = step_(c, delivered_, result_);
                if (!c.staged.empty() && !c.send_in_progress) {
                    BOOST_ASIO_CORO_YIELD async_flush(c, std::move(self));
                    waited_ = true;
                    // Data already read, or the step's own error, is still what it reports.
                    if (error && delivered_ == 0 &&
                        (next_ == TlsConnection::Next::receive || !result_)) {
                        result_ = error;
                        break;
                    }
                }
                if (next_ == TlsConnection::Next::done) {
                    break;
                }
                BOOST_ASIO_CORO_YIELD c.tcp().async_read_some(asio::buffer(c.received_first),
                                                              std::move(self));
                waited_ = true;
                if (error == asio::error::eof) {
                    c.peer_closed = true;  // the next step tells a TLS close from a cut
                } else if (error) {
                    result_ = error;
                    break;
                }
                c.received_first_begin = 0;
                c.received_first_end = bytes;
            }
            if (!waited_) {
                BOOST_ASIO_CORO_YIELD asio::post(c.tcp().get_executor(), std::move(self));
            }
            if constexpr (kReportsBytes) {
                self.complete(result_, result_ ? 0 : delivered_);
            } else {
                self.complete(result_);
            }
        }
    }

  private:
    TlsConnection& connection_;
    Step step_;
    TlsConnection::Next next_ = TlsConnection::Next::done;
    std::size_t delivered_ = 0;
    error_code result_;
    bool waited_ = false;
};

// Encrypts one batch and sends it; completes once the batch is on the socket.
template <class ConstBuffers>
class WriteOp : asio::coroutine {
  public:
    WriteOp(TlsConnection& connection, const ConstBuffers& buffers)
        : connection_(connection), buffers_(buffers) {}

    template <class Self>
    void operator()(Self& self, error_code error = {}, std::size_t = 0) {
        TlsConnection& c = connection_;
        BOOST_ASIO_CORO_REENTER(*this) {
            if (c.send_error) {
                result_ = c.send_error;
            } else {
                taken_ = encrypt_batch(c, buffers_, result_);
            }
            if (!result_ && (!c.staged.empty() || c.send_in_progress)) {
                BOOST_ASIO_CORO_YIELD async_flush(c, std::move(self));
                waited_ = true;
                result_ = error;
            }
            if (!waited_) {
                BOOST_ASIO_CORO_YIELD asio::post(c.tcp().get_executor(), std::move(self));
            }
            c.release_idle_buffers();
            self.complete(result_, result_ ? 0 : taken_);
        }
    }

  private:
    TlsConnection& connection_;
    ConstBuffers buffers_;
    std::size_t taken_ = 0;
    error_code result_;
    bool waited_ = false;
};

}  // namespace tls_stream_detail

// A phone's TLS connection, server side, over a TCP stream whose per-operation time limits
// govern the handshake and the request headers. It meets Asio's stream requirements, so
// Beast's HTTP and WebSocket code runs on it. One read and one write may be in flight at a
// time, as with any Asio stream.
class TlsStream {
  public:
    using executor_type = boost::beast::tcp_stream::executor_type;
    using next_layer_type = boost::beast::tcp_stream;

    TlsStream(boost::beast::tcp_stream tcp, boost::asio::ssl::context& context)
        : connection_(std::make_unique<TlsConnection>(std::move(tcp), context)) {}

    executor_type get_executor() noexcept { return connection_->tcp().get_executor(); }
    next_layer_type& next_layer() { return connection_->tcp(); }
    SSL* native_handle() { return connection_->native_handle(); }

    template <class Token>
    auto async_handshake(Token&& token) {
        return async_run_step(
            [](TlsConnection& c, std::size_t&, boost::system::error_code& error) {
                return c.handshake_step(error);
            },
            std::forward<Token>(token));
    }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        const auto step = [buffers](TlsConnection& c, std::size_t& bytes,
                                    boost::system::error_code& error) {
            return c.read_step(tls_stream_detail::first_nonempty(buffers), bytes, error);
        };
        return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
            tls_stream_detail::StepOp<decltype(step), true>(*connection_, step), token,
            connection_->tcp());
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
            tls_stream_detail::WriteOp<ConstBuffers>(*connection_, buffers), token,
            connection_->tcp());
    }

    // Sends the TLS close and waits for the peer's close or the end of the connection.
    template <class Token>
    auto async_shutdown(Token&& token) {
        return async_run_step(
            [](TlsConnection& c, std::size_t&, boost::system::error_code& error) {
                return c.shutdown_step(error);
            },
            std::forward<Token>(token));
    }

  private:
    // Runs a step that delivers no data, the handshake or the shutdown, until it is done.
    template <class Step, class Token>
    auto async_run_step(Step step, Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code)>(
            tls_stream_detail::StepOp<Step, false>(*connection_, step), token, connection_->tcp());
    }

    // On the heap, so that OpenSSL's pointer to it survives moving the stream.
    std::unique_ptr<TlsConnection> connection_;
};

// The WebSocket close ends with the TLS close.
template <class Handler>
void async_teardown(boost::beast::role_type, TlsStream& stream, Handler&& handler) {
    stream.async_shutdown(std::forward<Handler>(handler));
}

using WebSocketStream = boost::beast::websocket::stream<TlsStream>;

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

}  // namespace tavlo
