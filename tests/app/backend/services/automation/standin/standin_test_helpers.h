#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/backend/services/automation/automation.h"
#include "app/backend/services/automation/standin/standin_office.h"

namespace tavlo::standin::testing {

inline automation::ObjectPtr object_of(const automation::Value& value) {
    return automation::as_object(value);
}

inline automation::ObjectPtr get_object(const automation::ObjectPtr& object,
                                        std::string_view member) {
    return automation::as_object(object->get(member));
}

inline std::int64_t get_integer(const automation::ObjectPtr& object, std::string_view member) {
    return automation::as_integer(object->get(member));
}

inline automation::ObjectPtr item(const automation::ObjectPtr& collection,
                                  automation::Value index) {
    return automation::as_object(collection->call("Item", {std::move(index)}));
}

inline automation::ObjectPtr active_presentation(StandinOffice& office,
                                                 std::string_view prog_id = kKwppProgId) {
    return get_object(office.get_active_object(prog_id), "ActivePresentation");
}

// The show view as the worker reaches it: presentation.SlideShowWindow.View.
inline automation::ObjectPtr show_view(const automation::ObjectPtr& presentation) {
    return get_object(get_object(presentation, "SlideShowWindow"), "View");
}

// Windows(1).Selection.SlideRange.SlideIndex
inline std::int64_t selected_index(const automation::ObjectPtr& presentation) {
    const auto window = item(get_object(presentation, "Windows"), std::int64_t{1});
    return get_integer(get_object(get_object(window, "Selection"), "SlideRange"), "SlideIndex");
}

// The AutomationError text of the action, or "(no error)".
inline std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const automation::AutomationError& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace tavlo::standin::testing
