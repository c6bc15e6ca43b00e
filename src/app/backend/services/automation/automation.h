#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Late-bound automation, shaped after IDispatch: every member is reached by its name at
// run time, so a generic COM wrapper fits with no per-member code, and the stand-in
// office answers the same names on other systems.
namespace tavlo::automation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

// Empty, bool, integer, double, text (UTF-8) or object.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, ObjectPtr>;
using Arguments = std::vector<Value>;

// Every failure of a call: the text is what the user-facing {e} shows.
class AutomationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Object {
  public:
    virtual ~Object() = default;

    // Reads a property, or calls a parameterised property such as Slides(3).
    virtual Value get(std::string_view member, const Arguments& args = {}) = 0;
    virtual void put(std::string_view member, const Value& value) = 0;
    virtual Value call(std::string_view method, const Arguments& args = {}) = 0;
};

struct ShellResult {
    int exit_status = 0;
    std::string standard_output;  // raw bytes as the command wrote them
};

// Everything else the worker needs from the platform. All calls come from the worker thread.
class Host {
  public:
    virtual ~Host() = default;

    // CoInitialize / CoUninitialize on Windows; a failure of initialize_thread throws.
    virtual void initialize_thread() = 0;
    virtual void uninitialize_thread() = 0;

    // The running instance registered under prog_id; throws AutomationError when none.
    virtual ObjectPtr get_active_object(std::string_view prog_id) = 0;
    // A new instance; throws AutomationError when it cannot be made.
    virtual ObjectPtr create_object(std::string_view prog_id) = 0;

    // Runs a command line through the command shell and waits for it. Throws
    // AutomationError when the command cannot be run at all.
    virtual ShellResult run_command(std::string_view command_line) = 0;
};

// Conversions of results; a value of another kind throws AutomationError("Type mismatch").
ObjectPtr as_object(const Value& value);
std::int64_t as_integer(const Value& value);
std::string as_text(const Value& value);
std::string describe_kind(const Value& value);

}  // namespace tavlo::automation
