/*
 * Models a running slide show's window and its view as automation objects tied to one run of a
 * presentation's show. make_slide_show_window_object builds a window tagged with a show id, and
 * the window's View getter builds a view carrying the same id. The view's members read or move
 * show_position, or call end_show, on the PresentationState they share. Every access first passes
 * check_exists, which adds a show id comparison to the presentation checks, so these objects stop
 * working once the presentation's show_id differs from the id they were made with.
 */
#include <string>
#include <utility>

#include "app/backend/services/automation/standin/com_coercion.h"
#include "app/backend/services/automation/standin/standin_object.h"
#include "app/backend/services/automation/standin/standin_objects.h"

namespace tavlo::standin {

namespace {

using automation::Arguments;
using automation::Value;

// The window and view of one run of a show: both are gone once that show ends.
class ShowBoundObject : public PresentationBoundObject {
  protected:
    // show_id is fixed at construction and never changes. Later checks compare it with the
    // presentation's show_id as it is at that time.
    ShowBoundObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                    std::shared_ptr<PresentationState> presentation, std::uint64_t show_id,
                    std::string_view class_name)
        : PresentationBoundObject(std::move(model), std::move(app), std::move(presentation),
                                  class_name),
          show_id_(show_id) {}

    // The base checks run first (application alive, presentation open), so their errors take
    // precedence. Only then are the show ids compared: an object made for show 7 answers "Object
    // does not exist." once the presentation reports show 8.
    void check_exists(std::string_view member) const override {
        PresentationBoundObject::check_exists(member);
        if (presentation_->show_id != show_id_) {
            fail_gone(member);
        }
    }

    const std::uint64_t show_id_;
};

class SlideShowViewObject final : public ShowBoundObject {
  public:
    SlideShowViewObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                        std::shared_ptr<PresentationState> presentation, std::uint64_t show_id)
        : ShowBoundObject(std::move(model), std::move(app), std::move(presentation), show_id,
                          "SlideShowView") {}

  protected:
    // CurrentShowPosition is the only readable member. It takes no arguments and returns
    // show_position widened to int64. Any other name yields nullopt, which the base class turns
    // into an error.
    std::optional<Value> get_member(Lock&, std::string_view member,
                                    const Arguments& args) override {
        if (is(member, "CurrentShowPosition")) {
            expect_argument_count(args, 0, 0);
            return static_cast<std::int64_t>(presentation_->show_position);
        }
        return std::nullopt;
    }
    // Each recognised method checks its argument count, acts on the shared presentation and
    // returns an empty Value. An unrecognised name returns nullopt.
    std::optional<Value> call_member(Lock&, std::string_view member,
                                     const Arguments& args) override {
        if (is(member, "Next")) {
            expect_argument_count(args, 0, 0);
            presentation_->next();
        } else if (is(member, "Previous")) {
            expect_argument_count(args, 0, 0);
            presentation_->previous();
        } else if (is(member, "GotoSlide")) {
            // The second argument (ResetSlide) only concerns animations.
            expect_argument_count(args, 1, 2);
            // Positions are 1-based. With 5 slides, GotoSlide(5) is accepted, and GotoSlide(6)
            // fails with "Integer out of range. 6 is not in the valid range of 1 to 5." fail
            // throws, so an invalid index never reaches the assignment.
            const int index = to_int_argument(args[0]);
            if (index < 1 || index > presentation_->slide_count()) {
                fail(member, out_of_range_text(index, presentation_->slide_count()));
            }
            presentation_->show_position = index;
        } else if (is(member, "Exit")) {
            expect_argument_count(args, 0, 0);
            presentation_->end_show();
        } else {
            return std::nullopt;
        }
        return Value{};
    }
    // Names listed here change the error for accesses the object does not answer. For example,
    // reading Next as a property gives "Member not found." instead of "Unknown name."
    std::vector<std::string_view> member_names() const override {
        return {"CurrentShowPosition", "Next", "Previous", "GotoSlide", "Exit"};
    }
};

class SlideShowWindowObject final : public ShowBoundObject {
  public:
    SlideShowWindowObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                          std::shared_ptr<PresentationState> presentation, std::uint64_t show_id)
        : ShowBoundObject(std::move(model), std::move(app), std::move(presentation), show_id,
                          "SlideShowWindow") {}

  protected:
    std::optional<Value> get_member(Lock&, std::string_view member,
                                    const Arguments& args) override {
        if (is(member, "View")) {
            expect_argument_count(args, 0, 0);
            // Each read makes a new view object that shares the window's model, application,
            // presentation and show id, so the view stops working under the same condition as the
            // window.
            return std::make_shared<SlideShowViewObject>(model_, app_, presentation_, show_id_);
        }
        return std::nullopt;
    }
    std::vector<std::string_view> member_names() const override { return {"View"}; }
};

}  // namespace

// The returned window works only while the show_id passed here equals the presentation's show_id.
automation::ObjectPtr make_slide_show_window_object(std::shared_ptr<StandinModel> model,
                                                    std::shared_ptr<AppState> app,
                                                    std::shared_ptr<PresentationState> presentation,
                                                    std::uint64_t show_id) {
    return std::make_shared<SlideShowWindowObject>(std::move(model), std::move(app),
                                                   std::move(presentation), show_id);
}

}  // namespace tavlo::standin
