#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace tavlo {

// Time and size limits of the server. The defaults are the program's; tests shorten the
// times so that no test waits real seconds.
struct ServerLimits {
    // TLS handshake plus request headers must arrive within this, or the connection closes.
    std::chrono::milliseconds header_timeout{30'000};
    // Longest wait for the worker's slide picture before answering 504.
    std::chrono::milliseconds slide_image_timeout{30'000};
    // Longest wait for one phone to take one broadcast record.
    std::chrono::milliseconds broadcast_send_timeout{10'000};
    // A phone that answers no keep-alive ping within this is treated as gone.
    std::chrono::milliseconds websocket_idle_timeout{60'000};
    // After an exit request, open connections get this long to end before the loop stops.
    std::chrono::milliseconds exit_grace{1'000};
    std::size_t upload_body_limit_bytes = 64u * 1024 * 1024;
    std::size_t websocket_message_limit_bytes = 16u * 1024 * 1024;
};

struct ServerSettings {
    std::string host = "0.0.0.0";
    unsigned short port = 8000;
    std::filesystem::path cert_path;
    std::filesystem::path key_path;
    ServerLimits limits;
};

}  // namespace tavlo
