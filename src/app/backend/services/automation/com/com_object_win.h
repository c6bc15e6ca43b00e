#pragma once

#include <windows.h>

#include <oaidl.h>
#include <wrl/client.h>

#include <string_view>

#include "app/backend/services/automation/automation.h"

namespace tavlo::com {

// Late-bound calls on any IDispatch by member name: GetIDsOfNames, then Invoke. There is
// no per-member code; the object model is the server's affair. Used on the thread (COM
// apartment) that obtained it.
class ComObject final : public automation::Object {
  public:
    // `dispatch` is not null.
    explicit ComObject(Microsoft::WRL::ComPtr<IDispatch> dispatch);

    // A property read, or a parameterised property or method with a result: the
    // application decides which, as VBScript lets it.
    automation::Value get(std::string_view member, const automation::Arguments& args = {}) override;
    void put(std::string_view member, const automation::Value& value) override;
    automation::Value call(std::string_view method,
                           const automation::Arguments& args = {}) override;

    IDispatch* dispatch() const { return dispatch_.Get(); }

  private:
    DISPID dispatch_id(std::string_view member);
    automation::Value invoke(std::string_view member, WORD flags,
                             const automation::Arguments& args);

    Microsoft::WRL::ComPtr<IDispatch> dispatch_;
};

}  // namespace tavlo::com
