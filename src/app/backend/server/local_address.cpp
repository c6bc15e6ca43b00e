#include "app/backend/server/local_address.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace tavlo {

std::string get_local_ip() {
    namespace asio = boost::asio;
    try {
        asio::io_context context;
        asio::ip::udp::socket socket(context);
        socket.open(asio::ip::udp::v4());
        // Any address outside the LAN, reached through the default route, serves.
        socket.connect({asio::ip::make_address_v4("8.8.8.8"), 80});
        std::string address = socket.local_endpoint().address().to_string();
        socket.close();
        return address;
    } catch (...) {
        return "127.0.0.1";
    }
}

}  // namespace tavlo
