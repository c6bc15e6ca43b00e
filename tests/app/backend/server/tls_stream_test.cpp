// The server's TLS stream against real OpenSSL clients on the loopback interface.
#include "app/backend/server/tls_stream.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/test_certificate.h"

namespace tavlo {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

using ServerScript = std::function<asio::awaitable<void>(TlsStream&)>;

std::string patterned(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + (i * 31) % 26);
    }
    return text;
}

// One accepted connection served by a script on its own thread, as the server does.
class TlsStreamTest : public ::testing::Test {
  protected:
    TlsStreamTest() : server_tls_(asio::ssl::context::tls_server) {
        const auto dir = std::filesystem::path(::testing::TempDir()) /
                         ("tls_stream_test_" + std::to_string(::getpid()));
        const test::TestCertificate certificate = test::write_test_certificate(dir);
        server_tls_.use_certificate_chain_file(certificate.cert_path.string());
        server_tls_.use_private_key_file(certificate.key_path.string(), asio::ssl::context::pem);
        SSL_CTX_set_mode(server_tls_.native_handle(), SSL_MODE_RELEASE_BUFFERS);
        acceptor_.open(tcp::v4());
        acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        acceptor_.listen();
    }

    ~TlsStreamTest() override {
        if (server_thread_.joinable()) {
            server_thread_.join();
        }
    }

    // Accepts the next connection and runs the script on it; the future ends with the script.
    std::future<void> serve(ServerScript script) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        server_thread_ = std::thread([this, script = std::move(script), done] {
            asio::io_context context;
            asio::co_spawn(
                context,
                [&]() -> asio::awaitable<void> {
                    tcp::socket socket(context);
                    acceptor_.accept(socket);
                    TlsStream stream(boost::beast::tcp_stream(std::move(socket)), server_tls_);
                    co_await script(stream);
                },
                [done](std::exception_ptr failure) {
                    if (failure) {
                        done->set_exception(failure);
                    } else {
                        done->set_value();
                    }
                });
            context.run();
        });
        return finished;
    }

    tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

    asio::ssl::context server_tls_;
    asio::io_context accept_context_;
    tcp::acceptor acceptor_{accept_context_};
    std::thread server_thread_;
};

// A blocking OpenSSL client on a plain socket, to control exactly how it ends.
class RawTlsClient {
  public:
    explicit RawTlsClient(const tcp::endpoint& server)
        : tls_(asio::ssl::context::tls_client), socket_(context_) {
        socket_.connect(server);
        ssl_ = SSL_new(tls_.native_handle());
        SSL_set_fd(ssl_, static_cast<int>(socket_.native_handle()));
    }
    ~RawTlsClient() { SSL_free(ssl_); }

    bool handshake() { return SSL_connect(ssl_) == 1; }
    void write(std::string_view text) {
        SSL_write(ssl_, text.data(), static_cast<int>(text.size()));
    }
    // Everything the server sends until its TLS close (true) or the end of the connection.
    bool read_until_close_notify(std::string& received) {
        std::array<char, 4096> chunk;
        for (;;) {
            const int bytes = SSL_read(ssl_, chunk.data(), static_cast<int>(chunk.size()));
            if (bytes <= 0) {
                return SSL_get_error(ssl_, bytes) == SSL_ERROR_ZERO_RETURN;
            }
            received.append(chunk.data(), static_cast<std::size_t>(bytes));
        }
    }
    std::string read(std::size_t size) {
        std::string text(size, '\0');
        std::size_t done = 0;
        while (done < size) {
            const int bytes = SSL_read(ssl_, text.data() + done, static_cast<int>(size - done));
            if (bytes <= 0) {
                break;
            }
            done += static_cast<std::size_t>(bytes);
        }
        return text.substr(0, done);
    }
    void send_close_notify() { SSL_shutdown(ssl_); }
    void write_plain(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
    void close() { socket_.close(); }
    void reset() {
        socket_.set_option(asio::socket_base::linger(true, 0));
        socket_.close();
    }

  private:
    asio::io_context context_;
    asio::ssl::context tls_;
    tcp::socket socket_;
    SSL* ssl_ = nullptr;
};

// The data is what a preview broadcast writes: a small frame header, a payload of several
// batches, a small tail. Meanwhile the client talks and keeps asking for new keys, so the
// server's reads produce TLS output (its own key updates) while its write is still sending.
TEST_F(TlsStreamTest, LargeWriteArrivesWholeWhileThePeerTalksAndUpdatesKeys) {
    const std::string header = "HEADER:";
    const std::string payload = patterned(8 * 1024 * 1024 + 17);  // more than socket buffers hold
    const std::string tail = "TAIL.";
    const std::string ping = patterned(1000);
    constexpr int kPings = 20;

    std::string received_by_server;
    auto served = serve([&](TlsStream& stream) -> asio::awaitable<void> {
        co_await stream.async_handshake(asio::use_awaitable);
        auto read_pings = [&]() -> asio::awaitable<void> {
            std::array<char, 256> chunk;  // smaller than a ping: records are read in parts
            while (received_by_server.size() < ping.size() * kPings) {
                const std::size_t bytes =
                    co_await stream.async_read_some(asio::buffer(chunk), asio::use_awaitable);
                received_by_server.append(chunk.data(), bytes);
            }
        };
        auto write_preview = [&]() -> asio::awaitable<void> {
            const std::array<asio::const_buffer, 3> pieces{
                asio::buffer(header), asio::buffer(payload), asio::buffer(tail)};
            co_await asio::async_write(stream, pieces, asio::use_awaitable);
        };
        co_await (write_preview() && read_pings());
    });

    asio::io_context context;
    asio::ssl::context client_tls(asio::ssl::context::tls_client);
    asio::ssl::stream<tcp::socket> client(context, client_tls);
    client.next_layer().open(tcp::v4());
    // A small window, so that the server's send stalls long before the preview is out.
    client.next_layer().set_option(asio::socket_base::receive_buffer_size(16 * 1024));
    client.next_layer().connect(endpoint());
    client.handshake(asio::ssl::stream_base::client);
    std::string received(header.size() + payload.size() + tail.size(), '\0');
    error_code read_error = asio::error::timed_out;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            // Not reading yet: the server's send stalls on full socket buffers while it reads.
            for (int i = 0; i < kPings; ++i) {
                EXPECT_EQ(SSL_key_update(client.native_handle(), SSL_KEY_UPDATE_REQUESTED), 1);
                co_await asio::async_write(client, asio::buffer(ping), asio::use_awaitable);
            }
            auto [error, bytes] = co_await asio::async_read(client, asio::buffer(received),
                                                            asio::as_tuple(asio::use_awaitable));
            read_error = error;
        },
        asio::detached);
    // A corrupted stream must fail the test, not hang it.
    context.run_for(std::chrono::seconds(30));
    client.next_layer().close();
    EXPECT_NO_THROW(served.get());

    EXPECT_FALSE(read_error) << read_error.message();
    EXPECT_TRUE(received == header + payload + tail) << "the client received different bytes";
    std::string expected_pings;
    for (int i = 0; i < kPings; ++i) {
        expected_pings += ping;
    }
    EXPECT_TRUE(received_by_server == expected_pings) << "the server received different bytes";
}

// Bytes the kernel holds back instead of sending: what the peer cannot have yet.
int unsent_bytes(TlsStream& stream) {
    int bytes = -1;
    ::ioctl(stream.next_layer().socket().native_handle(), SIOCOUTQNSD, &bytes);
    return bytes;
}

// A write is on its way once it completes, its last record included, even with nothing
// written after it and earlier data not yet acknowledged: a phone waits for no timer.
TEST_F(TlsStreamTest, AWriteLeavesNothingHeldBackInTheKernel) {
    const std::vector<std::vector<std::string>> writes = {
        {patterned(40 * 1024 + 5)},              // records and a part
        {patterned(32 * 1024)},                  // whole records only
        {"HEAD", patterned(20 * 1024), "TAIL"},  // a frame in pieces
        {"small"},
    };
    std::vector<int> unsent;
    auto served = serve([&](TlsStream& stream) -> asio::awaitable<void> {
        co_await stream.async_handshake(asio::use_awaitable);
        for (const auto& pieces : writes) {
            std::vector<asio::const_buffer> buffers;
            for (const std::string& piece : pieces) {
                buffers.push_back(asio::buffer(piece));
            }
            co_await asio::async_write(stream, buffers, asio::use_awaitable);
            unsent.push_back(unsent_bytes(stream));
            std::array<char, 16> answer;
            co_await stream.async_read_some(asio::buffer(answer), asio::use_awaitable);
        }
    });
    RawTlsClient client(endpoint());
    ASSERT_TRUE(client.handshake());
    for (const auto& pieces : writes) {
        std::string expected;
        for (const std::string& piece : pieces) {
            expected += piece;
        }
        EXPECT_TRUE(client.read(expected.size()) == expected);
        client.write("next");
    }
    served.get();
    EXPECT_EQ(unsent, std::vector<int>(writes.size(), 0));
}

// How the peer ends the connection decides the error the server's read ends with; the
// session code tells a phone that left from a fault by these.
TEST_F(TlsStreamTest, EachWayThePeerLeavesEndsAReadWithItsOwnError) {
    struct Case {
        const char* how;
        std::function<void(RawTlsClient&)> leave;
        error_code expected;
    };
    const Case cases[] = {
        {"TLS close", [](RawTlsClient& client) { client.send_close_notify(); }, asio::error::eof},
        {"TCP close without a TLS close", [](RawTlsClient& client) { client.close(); },
         asio::ssl::error::stream_truncated},
        {"connection reset", [](RawTlsClient& client) { client.reset(); },
         asio::error::connection_reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        error_code ended_with;
        std::string received;
        auto served = serve([&](TlsStream& stream) -> asio::awaitable<void> {
            co_await stream.async_handshake(asio::use_awaitable);
            std::array<char, 64> chunk;
            while (received.size() < std::string_view("last words").size()) {
                const std::size_t bytes =
                    co_await stream.async_read_some(asio::buffer(chunk), asio::use_awaitable);
                received.append(chunk.data(), bytes);
            }
            // Only now may the client leave: what it sent is not lost to a reset.
            co_await asio::async_write(stream, asio::buffer(std::string("ok")),
                                       asio::use_awaitable);
            for (;;) {
                auto [error, bytes] = co_await stream.async_read_some(
                    asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
                received.append(chunk.data(), bytes);
                if (error) {
                    ended_with = error;
                    co_return;
                }
            }
        });
        RawTlsClient client(endpoint());
        ASSERT_TRUE(client.handshake());
        client.write("last words");
        EXPECT_EQ(client.read(2), "ok");
        c.leave(client);
        served.get();
        server_thread_.join();
        EXPECT_EQ(ended_with, c.expected) << ended_with.message();
        EXPECT_EQ(received, "last words");
    }
}

TEST_F(TlsStreamTest, PlainHttpOnTheTlsPortFailsTheHandshake) {
    error_code handshake_error;
    auto served = serve([&](TlsStream& stream) -> asio::awaitable<void> {
        auto [error] = co_await stream.async_handshake(asio::as_tuple(asio::use_awaitable));
        handshake_error = error;
    });
    RawTlsClient client(endpoint());
    client.write_plain("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    served.get();
    EXPECT_EQ(handshake_error.category(), asio::error::get_ssl_category())
        << handshake_error.message();
}

// The server's close: close_notify goes out after the data, and the shutdown ends whether
// the peer answers with its own close or just closes the connection.
TEST_F(TlsStreamTest, ShutdownEndsWhenThePeerAnswersOrLeaves) {
    for (const bool peer_answers : {true, false}) {
        SCOPED_TRACE(peer_answers ? "peer answers" : "peer leaves");
        error_code shutdown_error = asio::error::would_block;
        auto served = serve([&](TlsStream& stream) -> asio::awaitable<void> {
            co_await stream.async_handshake(asio::use_awaitable);
            co_await asio::async_write(stream, asio::buffer(std::string("goodbye")),
                                       asio::use_awaitable);
            auto [error] = co_await stream.async_shutdown(asio::as_tuple(asio::use_awaitable));
            shutdown_error = error;
        });
        RawTlsClient client(endpoint());
        ASSERT_TRUE(client.handshake());
        std::string received;
        EXPECT_TRUE(client.read_until_close_notify(received));
        EXPECT_EQ(received, "goodbye");
        if (peer_answers) {
            client.send_close_notify();
        } else {
            client.close();
        }
        served.get();
        server_thread_.join();
        EXPECT_FALSE(shutdown_error) << shutdown_error.message();
    }
}

}  // namespace
}  // namespace tavlo
