#pragma once

#include <windows.h>

#include <oaidl.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "app/backend/services/automation/automation.h"

namespace tavlo::com {

// One VARIANT, cleared (strings freed, objects released) when it goes.
class ScopedVariant {
  public:
    ScopedVariant() { VariantInit(&value_); }
    ~ScopedVariant() { VariantClear(&value_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() { return &value_; }
    const VARIANT& value() const { return value_; }

  private:
    VARIANT value_;
};

// Arguments for DISPPARAMS: one contiguous array, every element cleared when it goes.
class VariantArray {
  public:
    explicit VariantArray(std::size_t size);
    ~VariantArray();
    VariantArray(const VariantArray&) = delete;
    VariantArray& operator=(const VariantArray&) = delete;

    VARIANT* data() { return items_.data(); }
    VARIANT& operator[](std::size_t index) { return items_[index]; }
    std::size_t size() const { return items_.size(); }

  private:
    std::vector<VARIANT> items_;
};

// Fills `out` (empty on entry) with a new VARIANT that the caller clears. Integers that
// fit go as VT_I4, which every automation server accepts; text goes as a BSTR. Throws
// AutomationError for an object of another backend.
void to_variant(const automation::Value& value, VARIANT& out);

// Reads a result without taking it over: objects are wrapped with their own reference,
// VT_BYREF is followed. Throws AutomationError naming `member` for a type the program has
// no use for, and for a null object.
automation::Value from_variant(const VARIANT& value, std::string_view member);

}  // namespace tavlo::com
