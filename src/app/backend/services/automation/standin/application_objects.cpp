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

class PresentationsObject final : public StandinCollection<StandinObject> {
  public:
    PresentationsObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app)
        : StandinCollection(std::move(model), std::move(app), "Presentations") {}

  protected:
    // The count is read live from app_->presentations, so it follows changes made after this
    // collection was created.
    int count() const override { return static_cast<int>(app_->presentations.size()); }
    Value item_at(int index) const override {
        // item_at takes a 1-based index: item 1 reads presentations[0].
        return make_presentation_object(model_, app_,
                                        app_->presentations[static_cast<std::size_t>(index - 1)]);
    }
};

class ApplicationObject final : public StandinObject {
  public:
    ApplicationObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app)
        : StandinObject(std::move(model), std::move(app), "Application") {}

  protected:
    std::optional<Value> get_member(Lock&, std::string_view member,
                                    const Arguments& args) override {
        if (is(member, "Name")) {
            expect_argument_count(args, 0, 0);
            return std::string(app_->kind->name);
        }
        if (is(member, "Visible")) {
            expect_argument_count(args, 0, 0);
            return app_->visible;
        }
        if (is(member, "Presentations")) {
            expect_argument_count(args, 0, 0);
            return std::make_shared<PresentationsObject>(model_, app_);
        }
        if (is(member, "ActivePresentation")) {
            expect_argument_count(args, 0, 0);
            // With no active presentation the read fails with an error naming the member instead
            // of returning an empty object.
            if (!app_->active) {
                fail(member, "Invalid request. There is no active presentation.");
            }
            return make_presentation_object(model_, app_, app_->active);
        }
        return std::nullopt;
    }
    bool put_member(Lock&, std::string_view member, const Value& value) override {
        if (is(member, "Visible")) {
            // Visible accepts anything to_bool_argument takes, such as 1, 0 or "True"; other kinds
            // throw "Type mismatch.".
            app_->visible = to_bool_argument(value);
            return true;
        }
        return false;
    }
    std::optional<Value> call_member(Lock&, std::string_view member,
                                     const Arguments& args) override {
        if (is(member, "Quit")) {
            expect_argument_count(args, 0, 0);
            // Quit hands the whole AppState to the model's kill; this object keeps its own shared
            // pointer to that state afterwards.
            model_->kill(app_);
            // An empty Value is the result of a call that returns nothing.
            return Value{};
        }
        return std::nullopt;
    }
    // Presentations is the only collection member; Name and Visible are plain values and
    // ActivePresentation a single object.
    std::vector<std::string_view> collection_members() const override { return {"Presentations"}; }
    std::vector<std::string_view> member_names() const override {
        return {"Name", "Visible", "Presentations", "ActivePresentation", "Quit"};
    }
};

}  // namespace

automation::ObjectPtr make_application_object(std::shared_ptr<StandinModel> model,
                                              std::shared_ptr<AppState> app) {
    return std::make_shared<ApplicationObject>(std::move(model), std::move(app));
}

}  // namespace tavlo::standin
