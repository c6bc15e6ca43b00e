// Slowloris through the real tool: many clients that trickle their headers are cut off after
// the header time limit, while a phone's requests are answered throughout.
#include <gtest/gtest.h>
#include <boost/beast/http/status.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "app/backend/server/https_server.h"
#include "app/backend/services/wps_service/slide_file.h"
#include "server_fixture.h"
#include "support/tls_test_client.h"

namespace tavlo {
namespace {

namespace http = boost::beast::http;

// Connections the attack had closed or still held open at its last statistics row. The tool
// writes that row up to a second before it ends, so connections the server cut in that last
// second still show as open there; the tool's exit reason says whether they were cut.
int closed_or_open_connections(const std::filesystem::path& csv) {
    std::istringstream file(read_whole_file(csv));
    std::string line, last;
    while (std::getline(file, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    std::istringstream row(last);
    std::string seconds, closed, pending, connected;
    std::getline(row, seconds, ',');
    std::getline(row, closed, ',');
    std::getline(row, pending, ',');
    std::getline(row, connected, ',');
    if (closed.empty() || connected.empty()) {
        return -1;
    }
    return std::atoi(closed.c_str()) + std::atoi(connected.c_str());
}

TEST(SlowClients, AreCutOffWhileOtherPhonesAreServed) {
    if (std::system("command -v slowhttptest >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "slowhttptest is not installed";
    }
    test::ServerFixtureOptions options;
    options.limits.header_timeout = std::chrono::seconds(2);
    test::RunningServer server(options);
    const std::filesystem::path report = server.root() / "slowloris";
    const std::filesystem::path console = server.root() / "slowhttptest.out";

    const std::string command = "slowhttptest -H -c 60 -r 60 -i 1 -x 8 -l 6 -p 2 -g -o " +
                                report.string() +
                                " -u https://127.0.0.1:" + std::to_string(server.port()) +
                                "/api/title >" + console.string() + " 2>&1";
    int exit_status = -1;
    std::thread attack([&] { exit_status = std::system(command.c_str()); });

    int answered = 0;
    int failed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        try {
            answered += test::https_get(server.port(), "/api/title").result() == http::status::ok;
        } catch (const std::exception&) {
            ++failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    attack.join();

    EXPECT_EQ(exit_status, 0);
    EXPECT_GT(answered, 20);
    EXPECT_EQ(failed, 0);
    // Left alone, the slow clients would hold their connections for the whole six seconds.
    EXPECT_NE(read_whole_file(console).find("No open connections left"), std::string::npos)
        << "slow clients were not cut off";
    EXPECT_GE(closed_or_open_connections(report.string() + ".csv"), 50)
        << "too few slow clients got a connection for the test to mean anything";
}

}  // namespace
}  // namespace tavlo
