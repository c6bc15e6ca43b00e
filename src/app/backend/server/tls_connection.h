#pragma once

#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <string>

namespace tavlo {

// The state of one server-side TLS connection over a TCP stream, and the synchronous steps the
// asynchronous operations of `TlsStream` are built from.
//
// OpenSSL reads ciphertext straight from the socket, which is non-blocking. The records of a
// write are gathered in a batch buffer that the thread's connections share, so it stays in
// cache, and the batch goes to the socket in one send. Only what the socket cannot take yet,
// and whatever a handshake, read or shutdown produces, waits in the connection's own
// `staged`, in order. An idle connection holds no buffers.
class TlsConnection {
  public:
    // What an operation has to do after a step.
    enum class Next {
        done,     // the step finished, successfully or with an error
        receive,  // the peer must send more first
    };

    TlsConnection(boost::beast::tcp_stream tcp, boost::asio::ssl::context& context);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    boost::beast::tcp_stream& tcp() { return tcp_; }
    SSL* native_handle() { return ssl_; }

    Next handshake_step(boost::system::error_code& error);
    // Decrypts into the buffer; `bytes` is how much was delivered.
    Next read_step(boost::asio::mutable_buffer buffer, std::size_t& bytes,
                   boost::system::error_code& error);
    // Encrypts the whole buffer into the current write's batch. Only between `begin_write`
    // and `end_write`.
    void encrypt(boost::asio::const_buffer plaintext, boost::system::error_code& error);
    // Sends close_notify (once), then reads until the peer's close_notify or end of stream.
    Next shutdown_step(boost::system::error_code& error);

    // A write of about this much plaintext starts; its records are sent at its end, and what
    // the socket does not take then is staged.
    void begin_write(std::size_t plaintext_bytes);
    void end_write();
    // Gives the send buffers back once nothing is waiting to go out.
    void release_idle_buffers();

    // Ciphertext waiting to go out, and the bytes currently being sent. Only one send is in
    // flight at a time; whoever sends keeps sending until `staged` is empty, and wakes the
    // operations waiting on `send_done`.
    std::string staged;
    std::string sending;
    bool send_in_progress = false;
    boost::system::error_code send_error;  // sticky: after a failed send the stream is broken
    boost::asio::steady_timer send_done;

    // The first bytes of each wait for the peer; OpenSSL reads the rest from the socket itself.
    std::array<char, 512> received_first{};
    std::size_t received_first_begin = 0;
    std::size_t received_first_end = 0;
    bool peer_closed = false;

    // Called by OpenSSL through the connection's BIO.
    int bio_read(char* data, int size);
    int bio_write(const char* data, int size);

  private:
    // After an OpenSSL call that did not succeed: wait for the peer, or end with its error.
    Next after_failed_call(int result, boost::system::error_code& error);
    boost::system::error_code step_error(int result);
    void stage(const char* data, std::size_t size);
    static std::string& write_batch();

    boost::beast::tcp_stream tcp_;
    SSL* ssl_ = nullptr;
    boost::system::error_code receive_error_;
    bool close_notify_sent_ = false;
    // Set during a write whose records go to the batch, not behind bytes already waiting.
    bool batch_direct_ = false;
    std::size_t write_bytes_expected_ = 0;
};

}  // namespace tavlo
