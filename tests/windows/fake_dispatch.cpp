/*
 * Implements IDispatch by hand so tests can act as a COM server without type libraries. Members
 * are registered by name with a handler. GetIDsOfNames maps a name, ignoring case, to its 1-based
 * position. Invoke then logs "name:flags" and unpacks DISPPARAMS into a FakeCall, with positional
 * arguments in first-to-last order and any put value kept apart, before running the handler.
 * Reference counting is only a counter, and Release never frees the object, so tests can compare
 * counts against a baseline. Free helpers fill the result VARIANT or EXCEPINFO, or coerce
 * arguments; a coercion that fails throws, and Invoke turns that into DISP_E_TYPEMISMATCH.
 */
#include "fake_dispatch.h"

#include <oleauto.h>

#include <stdexcept>

#include "app/backend/services/automation/com/windows_text_win.h"

namespace tavlo::wintest {

// A member's DISPID is its index plus one; members are only appended, so ids already handed out
// stay valid.
void FakeDispatch::add_member(std::wstring name, FakeMember handler) {
    members_.push_back({std::move(name), std::move(handler)});
}

HRESULT FakeDispatch::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FakeDispatch::AddRef() {
    return ++references_;
}

ULONG FakeDispatch::Release() {
    // Only decrements: the object is never freed here, its owner controls its lifetime, and tests
    // compare counts.
    return --references_;
}

HRESULT FakeDispatch::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT FakeDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // Only a single name is resolved; requests that also name parameters are refused.
    if (count != 1) {
        return DISP_E_UNKNOWNNAME;
    }
    // Automation names are case-insensitive.
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (lstrcmpiW(members_[i].name.c_str(), names[0]) == 0) {
            ids[0] = static_cast<DISPID>(i + 1);
            return S_OK;
        }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT FakeDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                             VARIANT* result, EXCEPINFO* exception, UINT* argument_error) {
    if (id < 1 || static_cast<std::size_t>(id) > members_.size()) {
        return DISP_E_MEMBERNOTFOUND;
    }
    const Member& member = members_[static_cast<std::size_t>(id - 1)];
    // Logged before argument checks and the handler, so calls that fail are still recorded.
    invocations_.push_back(windows_text::wide_to_utf8(member.name) + ":" + std::to_string(flags));

    FakeCall call;
    call.flags = flags;
    call.result = result;
    call.exception = exception;
    UINT positional = parameters->cArgs;
    // For example, a put with one index has cArgs 2, rgvarg[0] the value and rgvarg[1] the index,
    // so args receives only the index.
    if ((flags & DISPATCH_PROPERTYPUT) != 0) {
        // A put names its value DISPID_PROPERTYPUT; anything else is a caller's mistake.
        if (parameters->cNamedArgs != 1 || parameters->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT ||
            parameters->cArgs < 1) {
            return DISP_E_PARAMNOTFOUND;
        }
        call.put_value = &parameters->rgvarg[0];
        positional -= 1;
    } else if (parameters->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    // rgvarg holds the arguments last to first.
    const UINT first = parameters->cArgs - 1;
    for (UINT i = 0; i < positional; ++i) {
        call.args.push_back(&parameters->rgvarg[first - i]);
    }
    try {
        return member.handler(call);
    } catch (const std::exception&) {
        if (argument_error != nullptr) {
            *argument_error = 0;
        }
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT return_text(FakeCall& call, std::wstring_view text) {
    if (call.result != nullptr) {
        call.result->vt = VT_BSTR;
        // Allocated with an explicit length, so embedded nulls in text survive.
        call.result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    return S_OK;
}

HRESULT return_long(FakeCall& call, LONG value) {
    if (call.result != nullptr) {
        call.result->vt = VT_I4;
        call.result->lVal = value;
    }
    return S_OK;
}

HRESULT return_bool(FakeCall& call, bool value) {
    if (call.result != nullptr) {
        call.result->vt = VT_BOOL;
        call.result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT return_object(FakeCall& call, IDispatch* object) {
    if (call.result != nullptr) {
        call.result->vt = VT_DISPATCH;
        call.result->pdispVal = object;
        if (object != nullptr) {
            // The caller receives an owned reference, which it must release.
            object->AddRef();
        }
    }
    return S_OK;
}

HRESULT raise(FakeCall& call, HRESULT code, std::wstring_view description) {
    if (call.exception != nullptr) {
        call.exception->wCode = 0;
        call.exception->scode = code;
        call.exception->bstrSource = SysAllocString(L"Fake Office");
        call.exception->bstrDescription =
            description.empty()
                ? nullptr
                : SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
    }
    return DISP_E_EXCEPTION;
}

namespace {
VARIANT coerced(const FakeCall& call, std::size_t index, VARTYPE type) {
    if (index >= call.args.size()) {
        throw std::invalid_argument("missing argument");
    }
    VARIANT value;
    VariantInit(&value);
    // Converts into a fresh VARIANT and leaves the caller's argument unchanged.
    if (FAILED(VariantChangeType(&value, const_cast<VARIANT*>(call.args[index]), 0, type))) {
        throw std::invalid_argument("argument of the wrong type");
    }
    return value;
}
}  // namespace

LONG long_argument(const FakeCall& call, std::size_t index) {
    return coerced(call, index, VT_I4).lVal;
}

std::wstring text_argument(const FakeCall& call, std::size_t index) {
    VARIANT value = coerced(call, index, VT_BSTR);
    // Copies by SysStringLen length, then frees the converted BSTR.
    std::wstring text(value.bstrVal, SysStringLen(value.bstrVal));
    VariantClear(&value);
    return text;
}

}  // namespace tavlo::wintest
