#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backend/services/automation/automation.h"
#include "app/backend/services/automation/standin/standin_model.h"

namespace tavlo::standin {

// The common frame of every stand-in automation object: it reports the access to the call
// observer, applies scripted failures, fails once the object no longer exists (application
// dead, presentation closed, show over) and then dispatches by member name, without regard
// to case, under the model's lock.
class StandinObject : public automation::Object {
  public:
    using Lock = std::unique_lock<std::mutex>;

    automation::Value get(std::string_view member, const automation::Arguments& args) final;
    void put(std::string_view member, const automation::Value& value) final;
    automation::Value call(std::string_view method, const automation::Arguments& args) final;

  protected:
    StandinObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                  std::string_view class_name);

    // Lock held. Throws when the object is gone; the default checks that the app lives.
    virtual void check_exists(std::string_view member) const;
    // Lock held. nullopt (false for put) when the object has no such property or method.
    virtual std::optional<automation::Value> get_member(Lock& lock, std::string_view member,
                                                        const automation::Arguments& args);
    virtual bool put_member(Lock& lock, std::string_view member, const automation::Value& value);
    virtual std::optional<automation::Value> call_member(Lock& lock, std::string_view member,
                                                         const automation::Arguments& args);
    // Properties that return a collection: read with arguments, as in Slides(3), the
    // arguments go to the collection's default member Item, as COM's Invoke does.
    virtual std::vector<std::string_view> collection_members() const { return {}; }
    // Every member name the object knows, to tell "Member not found." from "Unknown name.".
    virtual std::vector<std::string_view> member_names() const = 0;

    // "<Class>.<member> : <text>", the form in which the presentation applications report.
    [[noreturn]] void fail(std::string_view member, std::string_view text) const;
    [[noreturn]] void fail_gone(std::string_view member) const;
    static void expect_argument_count(const automation::Arguments& args, std::size_t least,
                                      std::size_t most);
    static bool is(std::string_view member, std::string_view name);

    const std::shared_ptr<StandinModel> model_;
    const std::shared_ptr<AppState> app_;

  private:
    Lock enter(std::string_view member);
    [[noreturn]] void no_such_member(std::string_view member) const;

    std::string class_name_;
};

// An object that belongs to one presentation: gone once the presentation is closed.
class PresentationBoundObject : public StandinObject {
  public:
    PresentationBoundObject(std::shared_ptr<StandinModel> model, std::shared_ptr<AppState> app,
                            std::shared_ptr<PresentationState> presentation,
                            std::string_view class_name);

  protected:
    void check_exists(std::string_view member) const override;

    const std::shared_ptr<PresentationState> presentation_;
};

// Integer range check shared by the collections: "Integer out of range. 6 is not in the
// valid range of 1 to 5."
std::string out_of_range_text(int index, int last);

}  // namespace tavlo::standin
