/*
 * Converts GBK bytes in a single pass: ASCII is copied with A to Z lower-cased, each valid lead
 * and trail pair becomes one replacement character, and anything else is skipped.
 */
#include "gbk_text.h"

namespace tavlo {

std::string gbk_to_lower_utf8(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            text += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a')
                                                 : static_cast<char>(byte);
            continue;
        }
        const bool lead = byte >= 0x81 && byte <= 0xFE;
        // A pair needs a lead of 0x81 to 0xFE and a next byte of 0x40 to 0xFE other than 0x7F. For
        // example, 0xC4 0x41 yields one U+FFFD, and the 0x41 is consumed by ++i, so it is never
        // read as 'A'.
        if (lead && i + 1 < bytes.size()) {
            const auto trail = static_cast<unsigned char>(bytes[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
                text += kReplacement;
                ++i;
                continue;
            }
        }
        // 0x80, 0xFF, a lone lead byte or a bad pair's lead: dropped.
    }
    return text;
}

}  // namespace tavlo
