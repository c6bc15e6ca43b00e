#include <string>
#include <utility>

#include "app/backend/services/automation/standin/com_coercion.h"
#include "app/backend/services/automation/standin/standin_collection.h"
#include "app/backend/services/automation/standin/standin_object.h"
#include "app/backend/services/automation/standin/standin_objects.h"

namespace tavlo::standin {

namespace {

using automation::Arguments;
using automation::Value;

// The selected slide as it was when the selection was read.
class SlideRangeObject final : public PresentationBoundObject {
  public:
    SlideRangeObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                     std::shared_ptr<PresentationState> presentation,
                     std::shared_ptr<SlideState> slide)
        : PresentationBoundObject(std::move(model), std::move(app), std::move(presentation),
                                  "SlideRange"),
          slide_(std::move(slide)) {}

  protected:
    void check_exists(std::string_view member) const override {
        PresentationBoundObject::check_exists(member);
        // index_of gives 0 for a slide no longer in the presentation, so removing the slide makes
        // the range gone.
        if (presentation_->index_of(*slide_) == 0) {
            fail_gone(member);
        }
    }
    std::optional<Value> get_member(Lock&, std::string_view member,
                                    const Arguments& args) override {
        // Both names give the slide's current 1-based position, looked up on each read: after
        // slide 2 of 5 is removed, a range made on slide 4 reports 3.
        if (is(member, "SlideIndex") || is(member, "SlideNumber")) {
            expect_argument_count(args, 0, 0);
            return static_cast<std::int64_t>(presentation_->index_of(*slide_));
        }
        if (is(member, "Count")) {
            expect_argument_count(args, 0, 0);
            // A range made from the selection always holds exactly one slide.
            return std::int64_t{1};
        }
        return std::nullopt;
    }
    std::vector<std::string_view> member_names() const override {
        return {"SlideIndex", "SlideNumber", "Count"};
    }

  private:
    // The slide itself rather than its number, so the range keeps pointing at it when other slides
    // are added or removed.
    const std::shared_ptr<SlideState> slide_;
};

// An editing window and what hangs off it: gone once the window is.
class WindowBoundObject : public PresentationBoundObject {
  protected:
    WindowBoundObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                      std::shared_ptr<PresentationState> presentation, std::uint64_t window_id,
                      std::string_view class_name)
        : PresentationBoundObject(std::move(model), std::move(app), std::move(presentation),
                                  class_name),
          window_id_(window_id) {}

    void check_exists(std::string_view member) const override {
        PresentationBoundObject::check_exists(member);
        // remove_editing_window sets the presentation's id to 0, so every object made for the old
        // window fails from then on, as it would under any other id.
        if (presentation_->window_id != window_id_) {
            fail_gone(member);
        }
    }

    const std::uint64_t window_id_;
};

class SelectionObject final : public WindowBoundObject {
  public:
    SelectionObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                    std::shared_ptr<PresentationState> presentation, std::uint64_t window_id)
        : WindowBoundObject(std::move(model), std::move(app), std::move(presentation), window_id,
                            "Selection") {}

  protected:
    std::optional<Value> get_member(Lock&, std::string_view member,
                                    const Arguments& args) override {
        if (is(member, "SlideRange")) {
            expect_argument_count(args, 0, 0);
            // selected is 1-based, with 0 meaning nothing is selected; slide n sits at slides[n -
            // 1].
            if (presentation_->selected == 0) {
                fail(member, "Invalid request. Nothing appropriate is currently selected.");
            }
            // The range holds the slide as it is now, so selecting another slide later does not
            // change this range.
            return std::make_shared<SlideRangeObject>(
                model_, app_, presentation_,
                presentation_->slides[static_cast<std::size_t>(presentation_->selected - 1)]);
        }
        return std::nullopt;
    }
    std::vector<std::string_view> member_names() const override { return {"SlideRange"}; }
};

class DocumentWindowObject final : public WindowBoundObject {
  public:
    DocumentWindowObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                         std::shared_ptr<PresentationState> presentation, std::uint64_t window_id)
        : WindowBoundObject(std::move(model), std::move(app), std::move(presentation), window_id,
                            "DocumentWindow") {}

  protected:
    std::optional<Value> get_member(Lock&, std::string_view member,
                                    const Arguments& args) override {
        if (is(member, "Selection")) {
            expect_argument_count(args, 0, 0);
            // The selection shares this window's id, so it becomes gone together with the window.
            return std::make_shared<SelectionObject>(model_, app_, presentation_, window_id_);
        }
        return std::nullopt;
    }
    std::vector<std::string_view> member_names() const override { return {"Selection"}; }
};

class DocumentWindowsObject final : public StandinCollection<PresentationBoundObject> {
  public:
    using StandinCollection::StandinCollection;

  protected:
    // 1 while the presentation has an editing window, which is a non-zero id, otherwise 0.
    int count() const override { return presentation_->window_id != 0 ? 1 : 0; }
    // The index is not used because there is at most one window. The new object takes the window
    // id current at this moment.
    Value item_at(int index) const override {
        return std::make_shared<DocumentWindowObject>(model_, app_, presentation_,
                                                      presentation_->window_id);
    }
};

}  // namespace

automation::ObjectPtr make_document_windows_object(
    std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
    std::shared_ptr<PresentationState> presentation) {
    // "DocumentWindows" is the class name shown in failure texts of the form "<Class>.<member> :
    // <text>".
    return std::make_shared<DocumentWindowsObject>(std::move(model), std::move(app),
                                                   std::move(presentation), "DocumentWindows");
}

}  // namespace tavlo::standin
