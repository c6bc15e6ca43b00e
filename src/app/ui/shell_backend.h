#pragma once

#include <QThread>

#include <filesystem>
#include <functional>
#include <string>

namespace tavlo {

class ServerState;

// What the main window asks of the rest of the program: the certificate, the thread that
// hosts the server, the LAN address. Tests put their own in place of the parts that would
// touch the network or take over the console.
struct ShellBackend {
    std::function<void(const std::filesystem::path& cert_path,
                       const std::filesystem::path& key_path)>
        generate_cert;
    // Makes the server thread without starting it.
    std::function<QThread*(QObject* parent)> create_server_thread;
    // Asks the server to exit and waits for its thread a bounded time.
    std::function<void(QThread& server_thread)> stop_server_thread;
    std::function<std::string()> get_local_ip;
};

// The real parts: the certificate generator, `ServerThread` on port 8000 and the same
// address lookup as the server's banner.
ShellBackend make_server_backend(ServerState& state);

}  // namespace tavlo
