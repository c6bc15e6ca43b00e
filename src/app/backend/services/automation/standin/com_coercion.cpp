#include "app/backend/services/automation/standin/com_coercion.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tavlo::standin {

namespace {

using automation::AutomationError;

[[noreturn]] void type_mismatch() {
    throw AutomationError("Type mismatch.");
}

// isspace gets an unsigned char because passing a negative char, such as a UTF-8 byte above 0x7F,
// is undefined behaviour.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

int from_double(double real) {
    // COM rounds to the nearest integer and halves to the even one (banker's rounding).
    const double rounded = std::nearbyint(real);
    // The range is checked on the rounded value, so 2147483647.4 passes as 2147483647, while
    // 2147483647.5 rounds to 2147483648 and overflows; NaN and infinities fail isfinite.
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max()) {
        throw AutomationError("Overflow.");
    }
    return static_cast<int>(rounded);
}

double number_from_text(std::string_view text) {
    const std::string_view digits = trimmed(text);
    // from_chars also reads "inf" and "nan", which COM does not take for numbers.
    if (digits.find_first_not_of("0123456789.+-eE") != std::string_view::npos) {
        type_mismatch();
    }
    double number = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    // from_chars rejects a leading '+', so one is skipped first: "+2" reads as 2.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, number);
    // Blank text, text from_chars cannot begin on such as "." or "e", and trailing characters as
    // in "1-2" (parsing stops at the '-') are all type mismatches.
    if (digits.empty() || error == std::errc::invalid_argument || end != last) {
        type_mismatch();
    }
    // out_of_range comes for text such as "1e400", beyond what a double holds.
    if (error == std::errc::result_out_of_range) {
        throw AutomationError("Overflow.");
    }
    return number;
}

}  // namespace

// Compares byte by byte through tolower, so only single-byte letters fold; names of different
// lengths never match.
bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

int to_int_argument(const automation::Value& value) {
    // Integers arrive as int64 and must fit in int32: 2147483648 throws "Overflow.".
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        if (*integer < std::numeric_limits<std::int32_t>::min() ||
            *integer > std::numeric_limits<std::int32_t>::max()) {
            throw AutomationError("Overflow.");
        }
        return static_cast<int>(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return from_double(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        // Text goes through double, so " 2.5 " becomes 2 and "3.5" becomes 4 by the same even
        // rounding.
        return from_double(number_from_text(*text));
    }
    type_mismatch();
}

bool to_bool_argument(const automation::Value& value) {
    if (const auto* boolean = std::get_if<bool>(&value)) {
        return *boolean;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer != 0;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return *real != 0.0;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        const std::string_view word = trimmed(*text);
        // True and False match in any case after trimming; any other text must be numeric, so "0"
        // is false and "yes" is a type mismatch.
        if (same_name_ignoring_case(word, "true")) {
            return true;
        }
        if (same_name_ignoring_case(word, "false")) {
            return false;
        }
        return number_from_text(word) != 0.0;
    }
    type_mismatch();
}

}  // namespace tavlo::standin
