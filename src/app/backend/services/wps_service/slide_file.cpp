#include "app/backend/services/wps_service/slide_file.h"

#include <boost/beast/core/detail/base64.hpp>

#include <fstream>
#include <stdexcept>

namespace tavlo {

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        throw std::runtime_error("Cannot open " + path_to_utf8(path));
    }
    const auto size = static_cast<std::streamsize>(file.tellg());
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), size)) {
        throw std::runtime_error("Cannot read " + path_to_utf8(path));
    }
    return bytes;
}

std::string jpeg_data_url(std::string_view jpeg_bytes) {
    namespace base64 = boost::beast::detail::base64;
    static constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
    std::string url(kPrefix.size() + base64::encoded_size(jpeg_bytes.size()), '\0');
    std::copy(kPrefix.begin(), kPrefix.end(), url.begin());
    const std::size_t written =
        base64::encode(url.data() + kPrefix.size(), jpeg_bytes.data(), jpeg_bytes.size());
    url.resize(kPrefix.size() + written);
    return url;
}

}  // namespace tavlo
