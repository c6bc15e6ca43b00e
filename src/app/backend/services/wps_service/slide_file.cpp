/*
 * Reads files whole, converts paths to UTF-8, and Base64-encodes JPEG bytes into a data URL. The
 * encoder works from a compile-time table that maps each 12-bit group to two alphabet characters,
 * so one lookup yields two output characters.
 */
#include "app/backend/services/wps_service/slide_file.h"

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tavlo {

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    // The char8_t bytes of u8string are copied unchanged into a plain std::string.
    return std::string(text.begin(), text.end());
}

std::string read_whole_file(const std::filesystem::path& path) {
    // Opening at the end lets tellg give the size. The buffer is allocated once at that size, then
    // seekg rewinds to the start for a single read.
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

namespace {

// The standard Base64 alphabet: a 6-bit value from 0 to 63 indexes its character.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12 input bits: a preview is a megabyte of Base64 on
// every slide change, and this halves the table look-ups of a character-wise encoder.
struct CharacterPairs {
    std::array<char, 2 * 4096> pairs{};
    constexpr CharacterPairs() {
        for (int i = 0; i < 4096; ++i) {
            // Entry i holds the characters for its high and low six bits. For example, i = 4095
            // gives '/' and '/', and i = 64 gives 'B' and 'A'.
            pairs[static_cast<std::size_t>(2 * i)] = kAlphabet[i >> 6];
            pairs[static_cast<std::size_t>(2 * i + 1)] = kAlphabet[i & 63];
        }
    }
};
constexpr CharacterPairs kPairs;

}  // namespace

std::size_t base64_encoded_size(std::size_t size) {
    // Rounds up to whole groups of three bytes, four characters each. For example, 4 bytes make 2
    // groups, which is 8 characters.
    return (size + 2) / 3 * 4;
}

void base64_encode(char* out, const unsigned char* in, std::size_t size) {
    const std::size_t whole = size / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3) {
        // Each full three-byte group forms 24 bits. Its upper and lower 12 bits are each looked up
        // as one character pair.
        const std::uint32_t bits = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) |
                                   std::uint32_t{in[i + 2]};
        std::memcpy(out, &kPairs.pairs[2 * (bits >> 12)], 2);
        std::memcpy(out + 2, &kPairs.pairs[2 * (bits & 0xFFF)], 2);
        out += 4;
    }
    const std::size_t rest = size - whole;
    if (rest == 0) {
        return;
    }
    // One or two leftover bytes are padded with zero bits. One byte gives two characters plus
    // "==", and two bytes give three characters plus "=".
    std::uint32_t bits = std::uint32_t{in[whole]} << 16;
    if (rest == 2) {
        bits |= std::uint32_t{in[whole + 1]} << 8;
    }
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[(bits >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
    out[3] = '=';
}

boost::json::string jpeg_data_url(std::string_view jpeg_bytes) {
    static constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
    boost::json::string url;
    // The string is sized exactly before encoding, so base64_encode writes in place with no
    // reallocation.
    url.resize(kPrefix.size() + base64_encoded_size(jpeg_bytes.size()));
    std::memcpy(url.data(), kPrefix.data(), kPrefix.size());
    base64_encode(url.data() + kPrefix.size(),
                  reinterpret_cast<const unsigned char*>(jpeg_bytes.data()), jpeg_bytes.size());
    return url;
}

}  // namespace tavlo
