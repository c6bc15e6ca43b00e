// Fan-out: a 1 MiB preview record broadcast to 50 phones over TLS on loopback. Prints the
// bytes delivered per second of the server thread's CPU time, and its ratio to the single-core
// AES-128-GCM speed that `openssl speed` reports on this machine in the same run. Also shows
// that each record's JSON text is built once, whatever the number of phones.
#include <openssl/ssl.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/backend/server/messages.h"
#include "app/backend/services/allocator_tuning.h"
#include "server_bench_support.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr int kPhones = 50;
constexpr std::size_t kRecordBytes = 1024 * 1024;

using PhoneStream = websocket::stream<asio::ssl::stream<asio::ip::tcp::socket>>;

// A phone that reads every message and counts it.
asio::awaitable<void> phone(PhoneStream& ws, std::atomic<long>& messages,
                            std::atomic<long>& bytes) {
    beast::flat_buffer buffer;
    for (;;) {
        auto [error, size] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        if (error) {
            co_return;
        }
        bytes += static_cast<long>(size);
        ++messages;
        buffer.consume(buffer.size());
    }
}

// Single-core AES-128-GCM throughput in bytes per second, at 16 KiB blocks (one TLS record).
double openssl_aes_gcm_bytes_per_second() {
    FILE* pipe = ::popen("openssl speed -seconds 1 -bytes 16384 -evp aes-128-gcm 2>/dev/null", "r");
    if (pipe == nullptr) {
        return 0;
    }
    std::string output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        output += chunk;
    }
    ::pclose(pipe);
    // The last line: "AES-128-GCM   <thousands of bytes per second>k".
    std::istringstream lines(output);
    std::string line, last;
    while (std::getline(lines, line)) {
        if (line.find("GCM") != std::string::npos || line.find("gcm") != std::string::npos) {
            last = line;
        }
    }
    std::istringstream fields(last);
    std::string name, figure;
    fields >> name >> figure;
    return std::atof(figure.c_str()) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) | 1 : 5;  // odd: one median
    tavlo::keep_large_buffers_for_reuse();  // as the program does before anything else
    tavlo::bench::BenchServer server;

    asio::io_context clients_context;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_verify_mode(asio::ssl::verify_none);
    // Phones' browsers offer AES-128-GCM first.
    SSL_CTX_set_ciphersuites(tls.native_handle(), "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384");

    std::vector<std::unique_ptr<PhoneStream>> phones;
    std::atomic<long> messages{0};
    std::atomic<long> bytes{0};
    for (int i = 0; i < kPhones; ++i) {
        auto ws = std::make_unique<PhoneStream>(clients_context, tls);
        ws->next_layer().next_layer().connect(
            {asio::ip::make_address_v4("127.0.0.1"), server.port()});
        ws->next_layer().handshake(asio::ssl::stream_base::client);
        ws->read_message_max(0);
        ws->handshake("localhost", "/ws");
        asio::co_spawn(clients_context, phone(*ws, messages, bytes), asio::detached);
        phones.push_back(std::move(ws));
    }
    std::thread clients([&] { clients_context.run(); });
    while (server.queues().cmd_queue.size() < kPhones) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // A preview record as the worker builds it: a base64 data URL of about 1 MiB.
    const auto make_record = [](int number) {
        return tavlo::update_message::preview(
            number, 1000,
            boost::json::string("data:image/jpeg;base64," + std::string(kRecordBytes, 'Q')), false,
            "WPS", "Demo");
    };
    const auto wait_for_messages = [&](long count) {
        while (messages.load() < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    server.queues().response_queue.put(make_record(0));  // warm-up
    wait_for_messages(kPhones);

    // This machine's speed drifts by a third within seconds, so each round's fan-out is set
    // against the mean of the AES-GCM measurements taken right before and right after it, and
    // the median round is reported.
    std::vector<double> ratios;
    double delivered_total = 0, cpu_total = 0, wall_total = 0;
    long sent = 1;
    std::printf("fan-out: %d rounds of %d records of %.2f MiB to %d phones over TLS (loopback)\n",
                rounds, records, static_cast<double>(kRecordBytes) / (1024.0 * 1024.0), kPhones);
    std::printf("  cipher: %s, %s\n", SSL_get_version(phones.front()->next_layer().native_handle()),
                SSL_get_cipher_name(phones.front()->next_layer().native_handle()));
    double aes_gcm_before = openssl_aes_gcm_bytes_per_second();
    for (int round = 1; round <= rounds; ++round) {
        const long bytes_before = bytes.load();
        const double cpu_before = server.server_cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        for (int i = 0; i < records; ++i) {
            server.queues().response_queue.put(make_record(static_cast<int>(sent++)));
        }
        wait_for_messages(static_cast<long>(kPhones) * sent);
        const double cpu_seconds = server.server_cpu_seconds() - cpu_before;
        const double wall_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        const double delivered = static_cast<double>(bytes.load() - bytes_before);
        const double aes_gcm_after = openssl_aes_gcm_bytes_per_second();
        const double aes_gcm = (aes_gcm_before + aes_gcm_after) / 2;
        aes_gcm_before = aes_gcm_after;
        const double per_cpu_second = delivered / cpu_seconds;
        ratios.push_back(aes_gcm > 0 ? per_cpu_second / aes_gcm : 0.0);
        delivered_total += delivered;
        cpu_total += cpu_seconds;
        wall_total += wall_seconds;
        std::printf(
            "  round %d: %.1f MB per server CPU second, openssl speed -evp aes-128-gcm "
            "%.1f MB/s (16 KiB blocks, one core, mean of before and after), ratio %.2f\n",
            round, per_cpu_second / 1e6, aes_gcm / 1e6, ratios.back());
    }

    server.stop();
    clients.join();
    const std::uint64_t texts_built = server.state().broadcast_texts_built();

    std::sort(ratios.begin(), ratios.end());
    std::printf("  delivered %.1f MiB in %.3f s wall, %.3f s of server-thread CPU\n",
                delivered_total / (1024.0 * 1024.0), wall_total, cpu_total);
    std::printf("  bytes per server CPU second: %.1f MB/s\n", delivered_total / cpu_total / 1e6);
    std::printf(
        "  ratio: %.2f, median of %d rounds (lowest %.2f, highest %.2f; goal: 0.4 or "
        "more)\n",
        ratios[ratios.size() / 2], rounds, ratios.front(), ratios.back());
    std::printf("  JSON texts built: %llu for %ld broadcasts to %d phones (once per record)\n",
                static_cast<unsigned long long>(texts_built), sent, kPhones);
    return 0;
}
