#pragma once

#include <string>

namespace tavlo {

// The PC's LAN address as dotted IPv4 text: the local address the system would use to reach
// a public address. A datagram connect sends nothing. "127.0.0.1" when there is no route.
std::string get_local_ip();

}  // namespace tavlo
