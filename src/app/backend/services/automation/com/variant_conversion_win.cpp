/*
 * Converts between automation Values and COM VARIANTs in both directions. to_variant fills
 * argument slots that VariantArray initialises and clears. from_variant turns an Invoke result
 * back into a Value: it dereferences results passed by reference and wraps object results in
 * ComObject. A result type it cannot represent throws AutomationError with the member name and a
 * readable type name.
 */
#include "app/backend/services/automation/com/variant_conversion_win.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "app/backend/services/automation/com/com_error_win.h"
#include "app/backend/services/automation/com/com_object_win.h"
#include "app/backend/services/automation/com/windows_text_win.h"

namespace tavlo::com {

using automation::AutomationError;
using automation::Value;
using Microsoft::WRL::ComPtr;

namespace {

// Names a type for error texts: the flags first, then the base name from the table, else the base
// number in hex. For example, a by-reference date gives "VT_BYREF|VT_DATE".
std::string type_name(VARTYPE type) {
    static constexpr std::array<std::pair<VARTYPE, const char*>, 14> kNames{{
        {VT_CY, "VT_CY"},
        {VT_DATE, "VT_DATE"},
        {VT_ERROR, "VT_ERROR"},
        {VT_VARIANT, "VT_VARIANT"},
        {VT_DECIMAL, "VT_DECIMAL"},
        {VT_RECORD, "VT_RECORD"},
        {VT_UNKNOWN, "VT_UNKNOWN"},
        {VT_DISPATCH, "VT_DISPATCH"},
        {VT_BSTR, "VT_BSTR"},
        {VT_I4, "VT_I4"},
        {VT_R8, "VT_R8"},
        {VT_BOOL, "VT_BOOL"},
        {VT_EMPTY, "VT_EMPTY"},
        {VT_NULL, "VT_NULL"},
    }};
    std::string name;
    if ((type & VT_ARRAY) != 0) {
        name += "VT_ARRAY|";
    }
    if ((type & VT_BYREF) != 0) {
        name += "VT_BYREF|";
    }
    // VT_TYPEMASK strips the ARRAY and BYREF flags that are already spelled out above.
    const auto base = static_cast<VARTYPE>(type & VT_TYPEMASK);
    for (const auto& [code, text] : kNames) {
        if (code == base) {
            return name + text;
        }
    }
    // Bases missing from the table, such as VT_I8, print as four hex digits.
    std::array<char, 16> number{};
    std::snprintf(number.data(), number.size(), "0x%04X", static_cast<unsigned>(base));
    return name + number.data();
}

[[noreturn]] void unsupported(std::string_view member, VARTYPE type) {
    throw AutomationError(std::string(member) + ": unsupported result type " + type_name(type));
}

// The text is converted to UTF-16 first. A null from SysAllocStringLen means no memory, which is
// reported as bad_alloc rather than as an AutomationError.
BSTR allocate_bstr(std::string_view text) {
    const std::wstring wide = windows_text::utf8_to_wide(text);
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (bstr == nullptr) {
        throw std::bad_alloc();
    }
    return bstr;
}

// A VT_DISPATCH holding null is an error here rather than an empty Value, since the caller expects
// an object.
Value wrap_dispatch(IDispatch* dispatch, std::string_view member) {
    if (dispatch == nullptr) {
        throw AutomationError(std::string(member) + ": returned no object (null IDispatch)");
    }
    // The ComPtr takes its own reference; the VARIANT keeps and later releases its own.
    return automation::ObjectPtr(std::make_shared<ComObject>(ComPtr<IDispatch>(dispatch)));
}

// An IUnknown result can be driven by name only if QueryInterface yields IDispatch; any other
// throws with the member named.
Value wrap_unknown(IUnknown* unknown, std::string_view member) {
    if (unknown == nullptr) {
        throw AutomationError(std::string(member) + ": returned no object (null IUnknown)");
    }
    ComPtr<IDispatch> dispatch;
    const HRESULT result = unknown->QueryInterface(IID_PPV_ARGS(&dispatch));
    if (FAILED(result) || !dispatch) {
        throw com_error(std::string(member) + ": result object has no IDispatch", result);
    }
    return automation::ObjectPtr(std::make_shared<ComObject>(std::move(dispatch)));
}

// VT_UI8 values above INT64_MAX would turn negative in the cast, so they are rejected. For
// example, 2^63 throws while 2^63-1 passes.
Value from_unsigned(std::uint64_t number, std::string_view member) {
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw AutomationError(std::string(member) + ": result " + std::to_string(number) +
                              " is out of range");
    }
    return static_cast<std::int64_t>(number);
}

}  // namespace

// Every slot starts as VT_EMPTY, so the destructor can clear all of them, including slots left
// unfilled when to_variant threw.
VariantArray::VariantArray(std::size_t size) : items_(size) {
    for (auto& item : items_) {
        VariantInit(&item);
    }
}

VariantArray::~VariantArray() {
    for (auto& item : items_) {
        VariantClear(&item);
    }
}

// out must be an initialised, empty VARIANT. Each alternative maps to one VARIANT type, except
// integers, which take VT_I4 when they fit and VT_I8 otherwise.
void to_variant(const Value& value, VARIANT& out) {
    if (std::holds_alternative<std::monostate>(value)) {
        out.vt = VT_EMPTY;
    } else if (const auto* boolean = std::get_if<bool>(&value)) {
        out.vt = VT_BOOL;
        out.boolVal = *boolean ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        // For example, 5 becomes VT_I4, while 2^40 needs VT_I8.
        if (*integer >= std::numeric_limits<LONG>::min() &&
            *integer <= std::numeric_limits<LONG>::max()) {
            out.vt = VT_I4;
            out.lVal = static_cast<LONG>(*integer);
        } else {
            out.vt = VT_I8;
            out.llVal = *integer;
        }
    } else if (const auto* real = std::get_if<double>(&value)) {
        out.vt = VT_R8;
        out.dblVal = *real;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        // vt is set only after the allocation succeeds, so a throw leaves the slot VT_EMPTY with
        // nothing for VariantClear to free.
        out.bstrVal = allocate_bstr(*text);
        out.vt = VT_BSTR;
    } else {
        const auto& object = std::get<automation::ObjectPtr>(value);
        // A null ObjectPtr is passed as a VT_DISPATCH holding null.
        IDispatch* dispatch = nullptr;
        if (object) {
            const auto* com_object = dynamic_cast<const ComObject*>(object.get());
            // Only ComObject wraps an IDispatch, so any other Object implementation cannot become
            // a VARIANT.
            if (com_object == nullptr) {
                throw AutomationError("An object of another automation backend cannot be passed");
            }
            dispatch = com_object->dispatch();
            dispatch->AddRef();  // released by VariantClear
        }
        out.vt = VT_DISPATCH;
        out.pdispVal = dispatch;
    }
}

// A result passed by reference is first copied to a plain VARIANT, which is converted by a
// recursive call. Other results map by type, and EMPTY and NULL both give an empty Value.
Value from_variant(const VARIANT& value, std::string_view member) {
    if ((value.vt & VT_BYREF) != 0) {
        ScopedVariant target;
        // VariantCopyInd only reads its source, whatever its signature says.
        const HRESULT result = VariantCopyInd(target.get(), const_cast<VARIANT*>(&value));
        if (FAILED(result)) {
            throw com_error(
                std::string(member) + ": cannot read a " + type_name(value.vt) + " result", result);
        }
        // Checking again keeps the recursion below to one level.
        if ((target.value().vt & VT_BYREF) != 0) {
            unsupported(member, target.value().vt);
        }
        return from_variant(target.value(), member);
    }
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return Value{};
        case VT_BOOL:
            // Any nonzero boolVal counts as true, not only VARIANT_TRUE.
            return value.boolVal != VARIANT_FALSE;
        case VT_I1:
            return std::int64_t{value.cVal};
        case VT_I2:
            return std::int64_t{value.iVal};
        case VT_I4:
            return std::int64_t{value.lVal};
        case VT_INT:
            return std::int64_t{value.intVal};
        case VT_I8:
            return std::int64_t{value.llVal};
        case VT_UI1:
            return std::int64_t{value.bVal};
        case VT_UI2:
            return std::int64_t{value.uiVal};
        case VT_UI4:
            // Unsigned 32-bit values always fit in int64, so only VT_UI8 needs a range check.
            return std::int64_t{value.ulVal};
        case VT_UINT:
            return std::int64_t{value.uintVal};
        case VT_UI8:
            return from_unsigned(value.ullVal, member);
        case VT_R4:
            return double{value.fltVal};
        case VT_R8:
            return value.dblVal;
        case VT_BSTR:
            // The length comes from SysStringLen, so embedded null characters are kept and a null
            // BSTR gives empty text.
            return windows_text::wide_to_utf8(
                std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
        case VT_DISPATCH:
            return wrap_dispatch(value.pdispVal, member);
        case VT_UNKNOWN:
            return wrap_unknown(value.punkVal, member);
        default:
            // Types such as VT_DATE, VT_CY, VT_DECIMAL and arrays end up here and throw.
            unsupported(member, value.vt);
    }
}

}  // namespace tavlo::com
