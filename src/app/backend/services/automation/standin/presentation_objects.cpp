#include <algorithm>
#include <string>
#include <utility>

#include "app/backend/services/automation/standin/standin_object.h"
#include "app/backend/services/automation/standin/standin_objects.h"

namespace tavlo::standin {

namespace {

using automation::Arguments;
using automation::Value;

class SlideShowSettingsObject final : public PresentationBoundObject {
  public:
    using PresentationBoundObject::PresentationBoundObject;

  protected:
    std::optional<Value> call_member(Lock&, std::string_view member,
                                     const Arguments& args) override {
        if (is(member, "Run")) {
            expect_argument_count(args, 0, 0);
            // An empty deck cannot start a show, so when Run succeeds, position 1 is a real slide.
            if (presentation_->slide_count() == 0) {
                fail(member, "Invalid request. The presentation has no slides.");
            }
            // A show already running starts over, as a second Run does in the applications.
            presentation_->start_show(model_->new_id(), 1);
            // The returned window is built with the show_id that start_show has just stored.
            return make_slide_show_window_object(model_, app_, presentation_,
                                                 presentation_->show_id);
        }
        return std::nullopt;
    }
    std::vector<std::string_view> member_names() const override { return {"Run"}; }
};

class PresentationObject final : public PresentationBoundObject {
  public:
    using PresentationBoundObject::PresentationBoundObject;

  protected:
    std::optional<Value> get_member(Lock&, std::string_view member,
                                    const Arguments& args) override {
        // Every listed member is a property read without arguments, so the argument count is
        // checked once up front; an unknown member skips the check and falls through to nullopt.
        const auto names = member_names();
        if (std::any_of(names.begin(), names.end(), [&](auto name) { return is(member, name); })) {
            expect_argument_count(args, 0, 0);
        }
        if (is(member, "Name")) {
            return presentation_->name;
        }
        if (is(member, "Slides")) {
            return make_slides_object(model_, app_, presentation_);
        }
        if (is(member, "Windows")) {
            return make_document_windows_object(model_, app_, presentation_);
        }
        if (is(member, "SlideShowSettings")) {
            // A new settings wrapper is made on each read; Run through any of them acts on the
            // same presentation_.
            return std::make_shared<SlideShowSettingsObject>(model_, app_, presentation_,
                                                             "SlideShowSettings");
        }
        if (is(member, "SlideShowWindow")) {
            // show_running tests show_id, so after end_show this read fails until Run is called
            // again.
            if (!presentation_->show_running()) {
                fail(member, "Invalid request. There is currently no slide show running.");
            }
            return make_slide_show_window_object(model_, app_, presentation_,
                                                 presentation_->show_id);
        }
        return std::nullopt;
    }
    // Slides and Windows are the collections; SlideShowSettings and SlideShowWindow are single
    // objects and Name is a string.
    std::vector<std::string_view> collection_members() const override {
        return {"Slides", "Windows"};
    }
    std::vector<std::string_view> member_names() const override {
        return {"Name", "Slides", "Windows", "SlideShowSettings", "SlideShowWindow"};
    }
};

}  // namespace

automation::ObjectPtr make_presentation_object(std::shared_ptr<StandinModel> model,
                                               std::shared_ptr<AppState> app,
                                               std::shared_ptr<PresentationState> presentation) {
    // The object is created under the name "Presentation", as the settings object is under
    // "SlideShowSettings".
    return std::make_shared<PresentationObject>(std::move(model), std::move(app),
                                                std::move(presentation), "Presentation");
}

}  // namespace tavlo::standin
