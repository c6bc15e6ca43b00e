#pragma once

#include <windows.h>

#include <oaidl.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::wintest {

// One Invoke as a member handler sees it.
struct FakeCall {
    WORD flags = 0;
    std::vector<const VARIANT*> args;    // positional, first argument first
    const VARIANT* put_value = nullptr;  // the named DISPID_PROPERTYPUT value of a put
    VARIANT* result = nullptr;           // null when the caller wants none
    EXCEPINFO* exception = nullptr;
};
using FakeMember = std::function<HRESULT(FakeCall&)>;

// An IDispatch whose members are a table of handlers, as an automation server's objects
// look from outside. The test owns every fake; COM references are only counted, so a test
// can check that the code under test released everything it took.
class FakeDispatch final : public IDispatch {
  public:
    FakeDispatch() = default;
    FakeDispatch(const FakeDispatch&) = delete;
    FakeDispatch& operator=(const FakeDispatch&) = delete;
    virtual ~FakeDispatch() = default;

    void add_member(std::wstring name, FakeMember handler);
    ULONG references() const { return references_; }
    // "Name:flags" of every Invoke, in order.
    const std::vector<std::string>& invocations() const { return invocations_; }
    void clear_invocations() { invocations_.clear(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argument_error) override;

  private:
    struct Member {
        std::wstring name;
        FakeMember handler;
    };
    std::vector<Member> members_;
    std::vector<std::string> invocations_;
    std::atomic<ULONG> references_{0};
};

// Result and failure helpers for member handlers.
HRESULT return_text(FakeCall& call, std::wstring_view text);
HRESULT return_long(FakeCall& call, LONG value);
HRESULT return_bool(FakeCall& call, bool value);
HRESULT return_object(FakeCall& call, IDispatch* object);  // adds the caller's reference
// Fails the call as a server does: DISP_E_EXCEPTION with an EXCEPINFO.
HRESULT raise(FakeCall& call, HRESULT code, std::wstring_view description);
// A positional argument coerced as an automation server would; throws on a bad type.
LONG long_argument(const FakeCall& call, std::size_t index);
std::wstring text_argument(const FakeCall& call, std::size_t index);

}  // namespace tavlo::wintest
