/*
 * Makes late-bound calls on an IDispatch. Each get, put or call looks up the member name with
 * GetIDsOfNames, converts the arguments to VARIANTs, runs Invoke and converts the result back. A
 * failure at either step throws AutomationError, named by the member.
 */
#include "app/backend/services/automation/com/com_object_win.h"

#include <oleauto.h>

#include <string>
#include <utility>

#include "app/backend/services/automation/com/com_error_win.h"
#include "app/backend/services/automation/com/variant_conversion_win.h"
#include "app/backend/services/automation/com/windows_text_win.h"

namespace tavlo::com {

using automation::Arguments;
using automation::Value;

ComObject::ComObject(Microsoft::WRL::ComPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

Value ComObject::get(std::string_view member, const Arguments& args) {
    // Both flags let the server treat the name as either a property read or a method, so Slides(3)
    // works whichever it is.
    return invoke(member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
}

void ComObject::put(std::string_view member, const Value& value) {
    // The value travels as the single positional argument, which invoke marks as the named
    // argument DISPID_PROPERTYPUT.
    invoke(member, DISPATCH_PROPERTYPUT, {value});
}

Value ComObject::call(std::string_view method, const Arguments& args) {
    return invoke(method, DISPATCH_METHOD, args);
}

DISPID ComObject::dispatch_id(std::string_view member) {
    std::wstring name = windows_text::utf8_to_wide(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    // Names are resolved anew on every call; no DISPIDs are cached.
    const HRESULT result = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(result)) {
        throw com_error(member, result);
    }
    return id;
}

Value ComObject::invoke(std::string_view member, WORD flags, const Arguments& args) {
    const DISPID id = dispatch_id(member);

    // IDispatch takes positional arguments last to first.
    VariantArray arguments(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        // For args (a, b, c) the array holds c, b, a. VariantArray clears every slot when invoke
        // returns or throws.
        to_variant(args[args.size() - 1 - i], arguments[i]);
    }
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{};
    // An empty argument list passes a null array with a count of 0.
    parameters.rgvarg = arguments.size() > 0 ? arguments.data() : nullptr;
    parameters.cArgs = static_cast<UINT>(arguments.size());
    if (flags == DISPATCH_PROPERTYPUT) {
        // The new value of a put is the one named argument DISPID_PROPERTYPUT.
        parameters.rgdispidNamedArgs = &put_id;
        parameters.cNamedArgs = 1;
    }

    ScopedVariant result;
    EXCEPINFO exception{};
    UINT argument_error = 0;
    const HRESULT status = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                             flags == DISPATCH_PROPERTYPUT ? nullptr : result.get(),
                                             &exception, &argument_error);
    if (FAILED(status)) {
        // Also frees whatever the server put into `exception`.
        throw com_error(member, status, exception);
    }
    // from_variant takes its own reference to any returned object, so the Value does not depend on
    // the result VARIANT.
    return from_variant(result.value(), member);
}

}  // namespace tavlo::com
