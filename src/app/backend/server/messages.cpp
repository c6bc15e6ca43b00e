/*
 * Builds the JSON records passed to the worker, the GUI and phones, and writes outgoing records as
 * compact text. The factory helpers fill boost::json objects key by key, and because those objects
 * keep insertion order, the order of assignments is the order phones receive. to_json_text
 * serializes an OutgoingMessage itself: it reserves an estimated size, copies string values in
 * bulk between the characters that need escaping, and hands every non-string value to
 * boost::json::serialize.
 */
#include "messages.h"

#include <boost/json/serialize.hpp>

#include <utility>

namespace tavlo {

WorkerCommand WorkerCommand::with_action(std::string_view action) {
    WorkerCommand command;
    // "action" is the first key; callers add their own keys after it.
    command.message["action"] = action;
    return command;
}

WorkerCommand WorkerCommand::slide_image_request(std::int64_t index,
                                                 std::shared_ptr<SlideImageFuture> future) {
    WorkerCommand command = with_action("get_slide_image");
    command.message["index"] = index;
    // The future rides beside the JSON object, not inside it.
    command.future = std::move(future);
    return command;
}

namespace update_message {

OutgoingMessage no_application(std::string_view status) {
    OutgoingMessage message;
    message["type"] = "update";
    message["status"] = status;
    // Zero counts and an empty image keep the same keys as a real preview, so the phone reads one
    // shape.
    message["current_index"] = 0;
    message["total_count"] = 0;
    message["image"] = "";
    message["app_type"] = "Unknown";
    return message;
}

OutgoingMessage no_presentation_from_check(std::string_view app_type) {
    OutgoingMessage message;
    message["type"] = "update";
    message["status"] = "no_ppt";
    message["current_index"] = 0;
    message["total_count"] = 0;
    message["image"] = "";
    message["app_type"] = app_type;
    return message;
}

// Unlike the connection-check variants, this record carries a title and no app_type, and its
// status follows the image.
OutgoingMessage no_presentation_from_preview() {
    OutgoingMessage message;
    message["type"] = "update";
    message["current_index"] = 0;
    message["total_count"] = 0;
    message["image"] = "";
    message["status"] = "no_ppt";
    message["title"] = "未打开PPT";
    return message;
}

OutgoingMessage preview(std::int64_t current_index, std::int64_t total_count,
                        boost::json::string image_data_url, bool playing, std::string_view app_type,
                        std::string_view title) {
    OutgoingMessage message;
    message["type"] = "update";
    message["current_index"] = current_index;
    message["total_count"] = total_count;
    message["image"] = std::move(image_data_url);
    // Any value other than true is reported as "stopped".
    message["status"] = playing ? "playing" : "stopped";
    message["app_type"] = app_type;
    message["title"] = title;
    return message;
}

}  // namespace update_message

OutgoingMessage stop_live_message() {
    OutgoingMessage message;
    message["type"] = "stop_live";
    return message;
}

namespace {

bool needs_escape(unsigned char c) {
    // Control bytes below 0x20, the quote and the backslash are the only bytes JSON requires
    // escaping; bytes 0x80 and up pass through, so UTF-8 text is copied unchanged.
    return c < 0x20 || c == '"' || c == '\\';
}

// Where the next character needing an escape is, or text.size(). Blocks of 32 characters
// are tested with a branch-free loop over plain integers, which the compiler turns into
// vector code (a bool accumulator keeps it scalar and ten times slower).
std::size_t next_escape(std::string_view text, std::size_t from) {
    constexpr std::size_t kBlock = 32;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = from;
    // i only moves past blocks known to be clean; a block containing a hit stops the loop at its
    // start and the byte loop below finds the exact position. Example: 70 bytes with a quote at
    // 40, searched from 0: block 0..31 is clean, block 32..63 hits, i stays 32, and the byte loop
    // returns 40. A tail shorter than 32 bytes is always scanned byte by byte.
    for (; i + kBlock <= text.size(); i += kBlock) {
        unsigned found = 0;
        for (std::size_t k = 0; k < kBlock; ++k) {
            const unsigned char c = bytes[i + k];
            found |= static_cast<unsigned>(c < 0x20) | static_cast<unsigned>(c == '"') |
                     static_cast<unsigned>(c == '\\');
        }
        if (found != 0) {
            break;
        }
    }
    for (; i < text.size(); ++i) {
        if (needs_escape(bytes[i])) {
            return i;
        }
    }
    return text.size();
}

void append_json_text_value(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run_start = 0;
    // Each turn copies the clean run before i, then writes the escape for i, and the next search
    // starts at i + 1. With nothing to escape the body never runs and the final append copies the
    // whole text at once.
    for (std::size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + run_start, text.size() - run_start);
    out += '"';
}

}  // namespace

std::string to_json_text(const OutgoingMessage& message) {
    // Two bytes for the braces; each entry adds its key length plus 6 for quotes, colon and comma
    // with room to spare, its raw length for a string, or a guess of 24 otherwise. For
    // {"type":"stop_live"} the hint is 2 + 4 + 6 + 9 = 21 against 20 bytes written. Escapes can
    // exceed the hint; the string then simply grows.
    std::size_t size_hint = 2;
    for (const auto& entry : message) {
        size_hint += entry.key().size() + 6;
        if (const auto* text = entry.value().if_string()) {
            size_hint += text->size();
        } else {
            size_hint += 24;
        }
    }
    std::string out;
    out.reserve(size_hint);
    out += '{';
    bool first = true;
    for (const auto& entry : message) {
        // A comma goes before every entry except the first.
        if (!first) {
            out += ',';
        }
        first = false;
        // Keys go through the same escaper as text values.
        append_json_text_value(out, entry.key());
        out += ':';
        if (const auto* text = entry.value().if_string()) {
            append_json_text_value(out, *text);
        } else {
            // Numbers, booleans, null and nested values use boost::json's own serializer.
            out += boost::json::serialize(entry.value());
        }
    }
    out += '}';
    return out;
}

GuiEvent GuiEvent::of_type(std::string_view type) {
    GuiEvent event;
    event.type = type;
    return event;
}

// Of these factories only image_upload sets filename; the others leave it empty.
GuiEvent GuiEvent::image_upload(std::string bytes, std::string filename) {
    GuiEvent event = of_type("image_upload");
    event.data_bytes = std::move(bytes);
    event.filename = std::move(filename);
    return event;
}

GuiEvent GuiEvent::live_frame(std::string bytes) {
    GuiEvent event = of_type("live_frame");
    event.data_bytes = std::move(bytes);
    return event;
}

// The phone's object is moved in whole, with every key it carried.
GuiEvent GuiEvent::with_message(std::string_view type, boost::json::object message) {
    GuiEvent event = of_type(type);
    event.data_message = std::move(message);
    return event;
}

}  // namespace tavlo
