#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/object.hpp>

#include <string>
#include <string_view>

namespace tavlo {

using StringResponse = boost::beast::http::response<boost::beast::http::string_body>;

// The parts of a request that shape its response.
struct ResponseContext {
    unsigned version = 11;
    bool keep_alive = true;
};

StringResponse text_response(const ResponseContext& context, boost::beast::http::status status,
                             std::string body,
                             std::string_view content_type = "text/plain; charset=utf-8");
StringResponse json_response(const ResponseContext& context, boost::beast::http::status status,
                             const boost::json::object& body);
// An error answered as the JSON object {"detail": text}.
StringResponse detail_response(const ResponseContext& context, boost::beast::http::status status,
                               std::string_view detail);

}  // namespace tavlo
