/*
 * Builds the string-bodied responses the server sends. text_response sets the status, version,
 * keep-alive flag, content type and body, and the JSON helpers serialize their object and pass it
 * through text_response, so every answer gets the same header setup.
 */
#include "app/backend/server/http_responses.h"

#include <boost/beast/http/field.hpp>
#include <boost/json/serialize.hpp>

#include <utility>

namespace tavlo {

namespace http = boost::beast::http;

StringResponse text_response(const ResponseContext& context, http::status status, std::string body,
                             std::string_view content_type) {
    StringResponse response(status, context.version);
    response.set(http::field::server, "Tavlo");
    response.set(http::field::content_type, content_type);
    response.keep_alive(context.keep_alive);
    response.body() = std::move(body);
    // prepare_payload sets Content-Length from the body moved in just above, so it must come after
    // the body is assigned.
    response.prepare_payload();
    return response;
}

StringResponse json_response(const ResponseContext& context, http::status status,
                             const boost::json::object& body) {
    return text_response(context, status, boost::json::serialize(body), "application/json");
}

StringResponse detail_response(const ResponseContext& context, http::status status,
                               std::string_view detail) {
    boost::json::object body;
    body["detail"] = detail;
    return json_response(context, status, body);
}

}  // namespace tavlo
