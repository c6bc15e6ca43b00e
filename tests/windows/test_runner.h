/*
 * Declares the runner's interface and the macros the tests use. TEST_CASE declares a static
 * function, registers it through the initializer of a static bool, and then opens the function's
 * definition, so a case reads TEST_CASE(name) { ... }. CHECK, CHECK_EQ and CHECK_THROWS_WITH go
 * through fail, which throws CheckFailed out of the case body. run_cases catches that exception,
 * so a case stops at its first failed check, and later cases still run.
 */
#pragma once

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

// A small test runner for the Windows test program: GoogleTest is not available for the
// MinGW cross build. Cases register themselves; CHECK* throw on the first failed check.
namespace tavlo::wintest {

// Carries the "file:line: message" text built by fail; run_cases prints its what() under the FAIL
// line.
class CheckFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Thrown by a case that cannot run where it is (say, one that would change the real
// user's registry outside Wine).
class CaseSkipped : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

bool register_case(std::string_view name, std::function<void()> body);
int run_cases(std::string_view filter);

// Formats one CHECK_EQ operand for the failure message. Anything convertible to string_view is
// quoted, so Demo prints as "Demo". Anything else goes through operator<<, so a type compared with
// CHECK_EQ needs a stream operator.
template <typename T>
std::string printable(const T& value) {
    std::ostringstream out;
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out << '"' << std::string_view(value) << '"';
    } else {
        out << value;
    }
    return out.str();
}

// Being [[noreturn]] lets the macros leave a case without falling through to the code after the
// check.
[[noreturn]] void fail(const char* file, int line, const std::string& message);

}  // namespace tavlo::wintest

// The two levels make sure macro arguments such as __LINE__ are expanded before ## pastes them.
#define TAVLO_CONCAT_INNER(a, b) a##b
#define TAVLO_CONCAT(a, b) TAVLO_CONCAT_INNER(a, b)

// The forward declaration lets the static initializer take the function's address before its body,
// which follows the macro's use. The name has to be unique in its file, because it names both the
// function and name_registered.
#define TEST_CASE(name)                                                  \
    static void name();                                                  \
    [[maybe_unused]] static const bool TAVLO_CONCAT(name, _registered) = \
        ::tavlo::wintest::register_case(#name, name);                    \
    static void name()

// The do/while(false) wrapper makes the macro a single statement, so it behaves correctly inside
// an unbraced if/else.
#define CHECK(expression)                                                         \
    do {                                                                          \
        if (!(expression)) {                                                      \
            ::tavlo::wintest::fail(__FILE__, __LINE__, "CHECK(" #expression ")"); \
        }                                                                         \
    } while (false)

// Each operand is evaluated exactly once. The message shows both the source text and the printed
// values: CHECK_EQ(x, 3) with x equal to 2 reports "x == 3: got 2, expected 3". Both operands must
// be copyable and comparable with ==.
#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        /* copies: `actual` may name a part of a temporary */                                      \
        const auto tavlo_actual = (actual);                                                        \
        const auto tavlo_expected = (expected);                                                    \
        if (!(tavlo_actual == tavlo_expected)) {                                                   \
            ::tavlo::wintest::fail(__FILE__, __LINE__,                                             \
                                   #actual " == " #expected ": got " +                             \
                                       ::tavlo::wintest::printable(tavlo_actual) + ", expected " + \
                                       ::tavlo::wintest::printable(tavlo_expected));               \
        }                                                                                          \
    } while (false)

// Runs `statement`, which must throw an exception of `type` whose what() contains `text`.
#define CHECK_THROWS_WITH(statement, type, text)                                                  \
    do {                                                                                          \
        bool tavlo_thrown = false;                                                                \
        try {                                                                                     \
            statement;                                                                            \
        } catch (const type& tavlo_error) {                                                       \
            tavlo_thrown = true;                                                                  \
            if (std::string_view(tavlo_error.what()).find(text) == std::string_view::npos) {      \
                ::tavlo::wintest::fail(__FILE__, __LINE__,                                        \
                                       #statement " threw \"" + std::string(tavlo_error.what()) + \
                                           "\", which lacks \"" + std::string(text) + "\"");      \
            }                                                                                     \
        }                                                                                         \
        if (!tavlo_thrown) {                                                                      \
            ::tavlo::wintest::fail(__FILE__, __LINE__, #statement " did not throw " #type);       \
        }                                                                                         \
    } while (false)
