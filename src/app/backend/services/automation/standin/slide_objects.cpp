/*
 * Exposes a presentation's slides as an automation collection, and each slide as an object that
 * reports its position, can be selected and can export itself as a JPEG file. SlidesObject hands
 * out a SlideObject for a 1-based index after the shared collection frame has checked the range.
 * Each SlideObject holds the SlideState itself rather than an index, so its position is looked up
 * again on every call. Export gets the bytes from the slide's picture while the model lock is
 * released, and it counts each successful export in the model.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "app/backend/services/automation/standin/com_coercion.h"
#include "app/backend/services/automation/standin/standin_collection.h"
#include "app/backend/services/automation/standin/standin_object.h"
#include "app/backend/services/automation/standin/standin_objects.h"

namespace tavlo::standin {

namespace {

using automation::Arguments;
using automation::AutomationError;
using automation::Value;

class SlideObject final : public PresentationBoundObject {
  public:
    SlideObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                std::shared_ptr<PresentationState> presentation, std::shared_ptr<SlideState> slide)
        : PresentationBoundObject(std::move(model), std::move(app), std::move(presentation),
                                  "Slide"),
          slide_(std::move(slide)) {}

  protected:
    // index_of gives the slide's 1-based position, and 0 is taken to mean the slide is no longer
    // in the presentation. In that case every member answers "Object does not exist."
    void check_exists(std::string_view member) const override {
        PresentationBoundObject::check_exists(member);
        if (presentation_->index_of(*slide_) == 0) {
            fail_gone(member);
        }
    }
    std::optional<Value> get_member(Lock&, std::string_view member,
                                    const Arguments& args) override {
        // Both names return the current position, so the same object gives a new answer after
        // slides move.
        if (is(member, "SlideIndex") || is(member, "SlideNumber")) {
            expect_argument_count(args, 0, 0);
            return static_cast<std::int64_t>(presentation_->index_of(*slide_));
        }
        return std::nullopt;
    }
    std::optional<Value> call_member(Lock& lock, std::string_view member,
                                     const Arguments& args) override {
        if (is(member, "Select")) {
            expect_argument_count(args, 0, 0);
            // A window_id of 0 refuses selection. Otherwise the slide's current position becomes
            // the presentation's selection.
            if (presentation_->window_id == 0) {
                fail(member, "Invalid request. This view does not support selection.");
            }
            presentation_->selected = presentation_->index_of(*slide_);
            return Value{};
        }
        if (is(member, "Export")) {
            export_to(lock, args);
            return Value{};
        }
        return std::nullopt;
    }
    std::vector<std::string_view> member_names() const override {
        return {"SlideIndex", "SlideNumber", "Select", "Export"};
    }

  private:
    // Exactly two text arguments are required. The filter is checked before the path, so a bad
    // filter combined with an empty path reports the filter. The filter accepts JPG or JPEG in any
    // case.
    void export_to(Lock& lock, const Arguments& args) {
        expect_argument_count(args, 2, 2);
        const std::string path = as_text_argument(args[0]);
        const std::string filter = as_text_argument(args[1]);
        if (!same_name_ignoring_case(filter, "JPG") && !same_name_ignoring_case(filter, "JPEG")) {
            fail("Export", "Invalid request. The filter \"" + filter + "\" is not supported.");
        }
        if (path.empty()) {
            fail("Export", "Invalid request. The path is empty.");
        }
        // The shared picture pointer is copied while the lock is held, so the picture stays alive
        // through the unlocked work even if the slide is changed meanwhile.
        const auto picture = slide_->picture;
        // Encoding and writing happen unlocked: tests keep scripting meanwhile.
        lock.unlock();
        // The first export of a picture encodes it. Later exports reuse the cached bytes, so they
        // cost only the file write.
        const auto bytes = picture->jpeg_bytes();
        // A new file instead of a truncated one: ext4 flushes a file that is truncated and
        // rewritten when it is closed, which costs milliseconds per export.
        std::error_code ignored;
        // symlink_status does not follow links, so a symlink itself is removed, not its target.
        // Errors from the status query and from the removal are ignored. Anything else at the path
        // is left for the open to fail on.
        if (const auto status = std::filesystem::symlink_status(path, ignored);
            std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) {
            std::filesystem::remove(path, ignored);
        }
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        file.close();
        // The lock is taken again before the stream state is checked, so fail and the export count
        // run under the lock. A failed open, write or close reports the path, and only a success
        // raises export_count.
        lock.lock();
        if (!file) {
            fail("Export", "The file cannot be written: " + path);
        }
        ++model_->export_count;
    }

    // Only a string Value is accepted. Anything else throws "Type mismatch." without the
    // "Slide.Export :" prefix that fail adds.
    static std::string as_text_argument(const Value& value) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            return *text;
        }
        throw AutomationError("Type mismatch.");
    }

    const std::shared_ptr<SlideState> slide_;
};

class SlidesObject final : public StandinCollection<PresentationBoundObject> {
  public:
    using StandinCollection::StandinCollection;

  protected:
    int count() const override { return presentation_->slide_count(); }
    // The collection frame has already checked that index is in 1..count(), so index - 1 is a
    // valid position in slides. Each call makes a new SlideObject for that slide's state.
    Value item_at(int index) const override {
        return std::make_shared<SlideObject>(
            model_, app_, presentation_,
            presentation_->slides[static_cast<std::size_t>(index - 1)]);
    }
};

}  // namespace

automation::ObjectPtr make_slides_object(std::shared_ptr<StandinModel> model,
                                         std::shared_ptr<AppState> app,
                                         std::shared_ptr<PresentationState> presentation) {
    // "Slides" prefixes this collection's errors, as in "Slides.Item : Integer out of range. 9 is
    // not in the valid range of 1 to 4."
    return std::make_shared<SlidesObject>(std::move(model), std::move(app), std::move(presentation),
                                          "Slides");
}

}  // namespace tavlo::standin
