/*
 * Owns one Windows kernel handle and closes it on destruction or reset. Ownership can be moved but
 * not copied, so two objects never close the same handle.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace tavlo::com {

// A kernel handle closed when it goes; INVALID_HANDLE_VALUE and null both mean none.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    // The source is left holding null, so its destructor closes nothing.
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    // Closes any current handle first, then hands out the field's address so an API can write a
    // new handle into it, as CreatePipe does.
    HANDLE* receive() {
        reset();
        return &handle_;
    }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE while most other APIs use null, so
    // both count as empty and are never closed.
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr) {
        if (*this) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace tavlo::com
