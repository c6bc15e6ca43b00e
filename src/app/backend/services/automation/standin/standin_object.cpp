#include "app/backend/services/automation/standin/standin_object.h"

#include <algorithm>
#include <utility>

#include "app/backend/services/automation/standin/com_coercion.h"

namespace tavlo::standin {

using automation::Arguments;
using automation::AutomationError;
using automation::Value;

StandinObject::StandinObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                             std::string_view class_name)
    : model_(std::move(model)), app_(std::move(app)), class_name_(class_name) {}

// The order of steps matters. The observer runs first, so a failure it scripts applies to this
// very call. A scripted failure then wins over the existence check.
StandinObject::Lock StandinObject::enter(std::string_view member) {
    Lock lock(model_->mutex);
    // The observer runs unlocked so that it may script the office itself.
    if (const auto observer = model_->call_observer) {
        lock.unlock();
        (*observer)(member);
        lock.lock();
    }
    if (const std::string* message = model_->failure_of(member)) {
        throw AutomationError(*message);
    }
    check_exists(member);
    return lock;
}

Value StandinObject::get(std::string_view member, const Arguments& args) {
    Lock lock = enter(member);
    const auto collections = collection_members();
    // A collection read with arguments, such as Slides(2), is read without arguments, and Item(2)
    // is then called on the result. The lock is released first because that call locks the same
    // mutex again.
    if (!args.empty() && std::any_of(collections.begin(), collections.end(),
                                     [&](std::string_view name) { return is(member, name); })) {
        const auto collection = get_member(lock, member, {});
        lock.unlock();
        return automation::as_object(collection.value())->call("Item", args);
    }
    if (auto value = get_member(lock, member, args)) {
        return std::move(*value);
    }
    // no_such_member throws on every path, so no return follows it.
    no_such_member(member);
}

void StandinObject::put(std::string_view member, const Value& value) {
    Lock lock = enter(member);
    if (!put_member(lock, member, value)) {
        no_such_member(member);
    }
}

Value StandinObject::call(std::string_view method, const Arguments& args) {
    Lock lock = enter(method);
    if (auto value = call_member(lock, method, args)) {
        return std::move(*value);
    }
    no_such_member(method);
}

void StandinObject::check_exists(std::string_view) const {
    if (!app_->alive) {
        throw AutomationError("The RPC server is unavailable.");
    }
}

std::optional<Value> StandinObject::get_member(Lock&, std::string_view, const Arguments&) {
    return std::nullopt;
}

bool StandinObject::put_member(Lock&, std::string_view, const Value&) {
    return false;
}

std::optional<Value> StandinObject::call_member(Lock&, std::string_view, const Arguments&) {
    return std::nullopt;
}

// A name listed in member_names that the subclass does not answer for this kind of access gives
// "Member not found."; any other name gives "Unknown name."
void StandinObject::no_such_member(std::string_view member) const {
    const auto names = member_names();
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](std::string_view name) { return is(member, name); });
    throw AutomationError(known ? "Member not found." : "Unknown name.");
}

// For example, class Slide, member Export and text "Invalid request. The path is empty." give
// "Slide.Export : Invalid request. The path is empty."
void StandinObject::fail(std::string_view member, std::string_view text) const {
    throw AutomationError(class_name_ + "." + std::string(member) + " : " + std::string(text));
}

void StandinObject::fail_gone(std::string_view member) const {
    fail(member, "Object does not exist.");
}

void StandinObject::expect_argument_count(const Arguments& args, std::size_t least,
                                          std::size_t most) {
    // Both bounds are inclusive: least 1 and most 2 accept one or two arguments.
    if (args.size() < least || args.size() > most) {
        throw AutomationError("Invalid number of parameters.");
    }
}

bool StandinObject::is(std::string_view member, std::string_view name) {
    return same_name_ignoring_case(member, name);
}

PresentationBoundObject::PresentationBoundObject(std::shared_ptr<StandinModel> model,
                                                 std::shared_ptr<AppState> app,
                                                 std::shared_ptr<PresentationState> presentation,
                                                 std::string_view class_name)
    : StandinObject(std::move(model), std::move(app), class_name),
      presentation_(std::move(presentation)) {}

// A dead application reports the RPC error first. Only a living application with a closed
// presentation reports "Object does not exist."
void PresentationBoundObject::check_exists(std::string_view member) const {
    StandinObject::check_exists(member);
    if (!presentation_->open) {
        fail_gone(member);
    }
}

std::string out_of_range_text(int index, int last) {
    // With index 0 and last 3 this gives "Integer out of range. 0 is not in the valid range of 1
    // to 3."
    return "Integer out of range. " + std::to_string(index) +
           " is not in the valid range of 1 to " + std::to_string(last) + ".";
}

}  // namespace tavlo::standin
