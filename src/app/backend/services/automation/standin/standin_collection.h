#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/backend/services/automation/standin/com_coercion.h"
#include "app/backend/services/automation/standin/standin_object.h"

namespace tavlo::standin {

// The frame every stand-in collection shares: "Count", and "Item"(i) read or called with a
// 1-based index checked against the count. Base is the object kind the collection belongs
// to (StandinObject or PresentationBoundObject).
template <class Base>
class StandinCollection : public Base {
  public:
    using Base::Base;

  protected:
    using Lock = typename Base::Lock;

    // Lock held.
    virtual int count() const = 0;
    // Lock held; index already checked to lie in 1..count().
    virtual automation::Value item_at(int index) const = 0;

    std::optional<automation::Value> get_member(Lock&, std::string_view member,
                                                const automation::Arguments& args) override {
        if (Base::is(member, "Count")) {
            Base::expect_argument_count(args, 0, 0);
            return std::int64_t{count()};
        }
        if (Base::is(member, "Item")) {
            return item(args);
        }
        return std::nullopt;
    }
    std::optional<automation::Value> call_member(Lock&, std::string_view member,
                                                 const automation::Arguments& args) override {
        if (Base::is(member, "Item")) {
            return item(args);
        }
        return std::nullopt;
    }
    std::vector<std::string_view> member_names() const override { return {"Count", "Item"}; }

  private:
    automation::Value item(const automation::Arguments& args) const {
        Base::expect_argument_count(args, 1, 1);
        const int index = to_int_argument(args[0]);
        const int last = count();
        if (index < 1 || index > last) {
            Base::fail("Item", out_of_range_text(index, last));
        }
        return item_at(index);
    }
};

}  // namespace tavlo::standin
