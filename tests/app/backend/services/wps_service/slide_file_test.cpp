/*
 * Checks the fast base64 encoder and the JPEG data-URL helper against Boost.Beast's base64
 * encoder.
 */
#include "app/backend/services/wps_service/slide_file.h"

#include <gtest/gtest.h>
#include <boost/beast/core/detail/base64.hpp>

#include <random>

namespace tavlo {
namespace {

// The fast encoder against Beast's reference one, for every padding case and a long run.
TEST(SlideFile, Base64MatchesTheReferenceEncoder) {
    namespace reference = boost::beast::detail::base64;
    // Fixed seed 3 makes the random input the same on every run.
    std::mt19937 random(3);
    // Sizes 0 to 7 cover every remainder modulo 3, so every padding form; 65537 leaves remainder 2
    // after a long run.
    for (std::size_t size : {0, 1, 2, 3, 4, 5, 6, 7, 64, 1000, 65537}) {
        std::string bytes(size, '\0');
        for (auto& byte : bytes) {
            byte = static_cast<char>(random());
        }
        std::string expected(reference::encoded_size(size), '\0');
        expected.resize(reference::encode(expected.data(), bytes.data(), size));
        // base64_encoded_size must be the exact length, since actual is compared whole with
        // expected trimmed to what encode wrote.
        std::string actual(base64_encoded_size(size), '\0');
        base64_encode(actual.data(), reinterpret_cast<const unsigned char*>(bytes.data()), size);
        EXPECT_EQ(actual, expected) << size;
    }
    EXPECT_EQ(jpeg_data_url("\xFF\xD8\xFF"), "data:image/jpeg;base64,/9j/");
}

}  // namespace
}  // namespace tavlo
