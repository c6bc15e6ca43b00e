#include "app/backend/server/tls_connection.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavlo {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Room for the record headers, tags and padding OpenSSL adds to each 16 KiB of plaintext.
constexpr std::size_t kRecordPlaintextBytes = 16 * 1024;
constexpr std::size_t kRecordOverheadBytes = 64;

TlsConnection& connection_of(BIO* bio) {
    return *static_cast<TlsConnection*>(BIO_get_data(bio));
}

BIO_METHOD* connection_bio_method() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* created =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tavlo TLS connection");
        if (created == nullptr) {
            throw std::runtime_error("Cannot create the TLS connection BIO method");
        }
        BIO_meth_set_read(created, [](BIO* bio, char* data, int size) {
            BIO_clear_retry_flags(bio);
            const int result = connection_of(bio).bio_read(data, size);
            if (result < 0 && !connection_of(bio).peer_closed) {
                BIO_set_retry_read(bio);
            }
            return result;
        });
        BIO_meth_set_write(created, [](BIO* bio, const char* data, int size) {
            BIO_clear_retry_flags(bio);
            return connection_of(bio).bio_write(data, size);
        });
        BIO_meth_set_ctrl(created, [](BIO*, int command, long, void*) -> long {
            return command == BIO_CTRL_FLUSH ? 1 : 0;
        });
        BIO_meth_set_create(created, [](BIO* bio) {
            BIO_set_init(bio, 1);
            return 1;
        });
        return created;
    }();
    return method;
}

}  // namespace

TlsConnection::TlsConnection(boost::beast::tcp_stream tcp, asio::ssl::context& context)
    : send_done(tcp.get_executor(), asio::steady_timer::time_point::max()),
      tcp_(std::move(tcp)),
      ssl_(SSL_new(context.native_handle())) {
    if (ssl_ == nullptr) {
        throw std::runtime_error("Cannot create a TLS connection");
    }
    BIO* bio = BIO_new(connection_bio_method());
    if (bio == nullptr) {
        SSL_free(ssl_);
        throw std::runtime_error("Cannot create a TLS connection");
    }
    BIO_set_data(bio, this);
    SSL_set_bio(ssl_, bio, bio);  // the connection owns the one reference
    SSL_set_accept_state(ssl_);
    // Whole records per read from the socket, not a header and then a body.
    SSL_set_read_ahead(ssl_, 1);
    // OpenSSL reads the socket directly; it must never block the server thread.
    error_code ignored;
    tcp_.socket().non_blocking(true, ignored);
    tcp_.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
}

TlsConnection::~TlsConnection() {
    SSL_free(ssl_);
}

int TlsConnection::bio_read(char* data, int size) {
    if (received_first_begin < received_first_end) {
        const std::size_t bytes =
            std::min(received_first_end - received_first_begin, static_cast<std::size_t>(size));
        std::memcpy(data, received_first.data() + received_first_begin, bytes);
        received_first_begin += bytes;
        return static_cast<int>(bytes);
    }
    if (peer_closed) {
        return 0;
    }
    error_code error;
    const std::size_t bytes =
        tcp_.socket().read_some(asio::buffer(data, static_cast<std::size_t>(size)), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        return -1;  // retry once the socket is readable
    }
    if (error == asio::error::eof) {
        peer_closed = true;
        return 0;
    }
    if (error) {
        receive_error_ = error;
        peer_closed = true;  // no retry: the stream is over
        return -1;
    }
    return static_cast<int>(bytes);
}

int TlsConnection::bio_write(const char* data, int size) {
    if (batch_direct_) {
        write_batch().append(data, static_cast<std::size_t>(size));
    } else {
        stage(data, static_cast<std::size_t>(size));
    }
    return size;
}

std::string& TlsConnection::write_batch() {
    // One per thread, shared by its connections: it stays in cache from one batch to the
    // next, and an idle connection holds none.
    thread_local std::string batch;
    return batch;
}

void TlsConnection::begin_write(std::size_t plaintext_bytes) {
    write_bytes_expected_ = plaintext_bytes;
    // Records must reach the socket in the order OpenSSL made them: once one waits, all do.
    batch_direct_ = staged.empty() && !send_in_progress && !send_error;
}

void TlsConnection::end_write() {
    if (batch_direct_) {
        batch_direct_ = false;
        std::string& batch = write_batch();
        error_code error;
        const std::size_t sent =
            batch.empty() ? 0 : tcp_.socket().send(asio::buffer(batch), 0, error);
        // A full socket or a failed one: the rest is staged, and the send that follows waits
        // for room or reports the failure.
        const std::size_t taken = error ? 0 : sent;
        stage(batch.data() + taken, batch.size() - taken);
        batch.clear();
    }
    write_bytes_expected_ = 0;
}

void TlsConnection::stage(const char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (staged.empty()) {
        const std::size_t records = write_bytes_expected_ / kRecordPlaintextBytes + 1;
        staged.reserve(size + write_bytes_expected_ + records * kRecordOverheadBytes);
    }
    staged.append(data, size);
}

void TlsConnection::release_idle_buffers() {
    if (send_in_progress || !staged.empty()) {
        return;
    }
    // A phone waits long between previews; it should not hold a batch's worth of memory.
    staged = std::string();
    sending = std::string();
}

error_code TlsConnection::step_error(int result) {
    switch (result) {
        case SSL_ERROR_ZERO_RETURN:
            return asio::error::eof;
        case SSL_ERROR_SYSCALL:
            if (receive_error_) {
                return receive_error_;
            }
            return asio::ssl::error::stream_truncated;
        case SSL_ERROR_SSL: {
            const unsigned long code = ERR_get_error();
            if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                return asio::ssl::error::stream_truncated;
            }
            return {static_cast<int>(code), asio::error::get_ssl_category()};
        }
        default:
            return {result, asio::error::get_ssl_category()};
    }
}

TlsConnection::Next TlsConnection::handshake_step(error_code& error) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
        error = {};
        return Next::done;
    }
    return after_failed_call(result, error);
}

TlsConnection::Next TlsConnection::after_failed_call(int result, error_code& error) {
    const int reason = SSL_get_error(ssl_, result);
    if (reason == SSL_ERROR_WANT_READ && !peer_closed) {
        return Next::receive;
    }
    error = step_error(reason);
    return Next::done;
}

TlsConnection::Next TlsConnection::read_step(asio::mutable_buffer buffer, std::size_t& bytes,
                                             error_code& error) {
    bytes = 0;
    error = {};
    if (buffer.size() == 0) {
        return Next::done;
    }
    ERR_clear_error();
    const int result = SSL_read_ex(ssl_, buffer.data(), buffer.size(), &bytes);
    if (result == 1) {
        return Next::done;
    }
    return after_failed_call(result, error);
}

void TlsConnection::encrypt(asio::const_buffer plaintext, error_code& error) {
    error = {};
    if (plaintext.size() == 0) {
        return;
    }
    ERR_clear_error();
    std::size_t written = 0;
    const int result = SSL_write_ex(ssl_, plaintext.data(), plaintext.size(), &written);
    if (result != 1) {
        error = step_error(SSL_get_error(ssl_, result));
    }
}

TlsConnection::Next TlsConnection::shutdown_step(error_code& error) {
    error = {};
    if (!close_notify_sent_) {
        close_notify_sent_ = true;
        ERR_clear_error();
        const int result = SSL_shutdown(ssl_);
        if (result == 1) {
            return Next::done;  // the peer had closed first
        }
        if (result < 0) {
            error = step_error(SSL_get_error(ssl_, result));
            return Next::done;
        }
    }
    // Wait for the peer's close, discarding whatever it still sends.
    std::array<char, 4096> discarded;
    for (;;) {
        ERR_clear_error();
        std::size_t bytes = 0;
        const int result = SSL_read_ex(ssl_, discarded.data(), discarded.size(), &bytes);
        if (result == 1) {
            continue;
        }
        error_code ending;
        if (after_failed_call(result, ending) == Next::receive) {
            return Next::receive;
        }
        // Closing the TCP connection without a TLS close is as good an answer here.
        if (ending != asio::error::eof && ending != asio::ssl::error::stream_truncated) {
            error = ending;
        }
        return Next::done;
    }
}

}  // namespace tavlo
