/*
 * Lets this process act as the COM server of the test class. A class factory is registered from a
 * single-threaded apartment, and each creation hands out the one FakeOffice application object. A
 * message loop pumps window messages so that calls from clients are dispatched on this thread. The
 * loop ends once an object was created and every reference on the fakes is released, or when the
 * deadline passes. Afterwards the visible flag and the leftover reference count are written to the
 * report file.
 */
#include "office_server.h"

#include <windows.h>

#include <objbase.h>

#include <filesystem>
#include <fstream>

#include "fake_office.h"
#include "test_environment.h"

namespace tavlo::wintest {

namespace {

// Hands out the one application object; counts its own references like every fake.
class OfficeFactory final : public IClassFactory {
  public:
    // Holds the office by reference; both live on serve_office's stack, and the office outlives
    // the factory's registration.
    explicit OfficeFactory(FakeOffice& office) : office_(office) {}
    virtual ~OfficeFactory() = default;

    bool created() const { return created_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // References are only counted; the factory is a local object, so reaching zero never deletes
    // it.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    // Aggregation is refused. Otherwise created_ is set before the query, so even a failed query
    // counts as a creation for the loop's exit test.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        created_ = true;
        return office_.application()->QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    FakeOffice& office_;
    ULONG references_ = 0;
    bool created_ = false;
};

}  // namespace

int serve_office(const std::wstring& report_path) {
    // CoInitialize makes this thread a single-threaded apartment, so client calls arrive as
    // messages that the loop below must pump.
    if (FAILED(CoInitialize(nullptr))) {
        return 2;
    }
    int status = 0;
    {
        FakeOffice office;
        OfficeFactory factory(office);
        DWORD cookie = 0;
        // A failed registration gives exit status 3; the report is still written.
        if (FAILED(CoRegisterClassObject(test_clsid(L"Kwpp.Application"), &factory,
                                         CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
            status = 3;
        } else {
            // Calls into this apartment arrive as window messages.
            const ULONGLONG deadline = GetTickCount64() + 60000;
            // Requiring created keeps the loop from ending before any client has connected, since
            // the reference count is also zero then.
            while (GetTickCount64() < deadline &&
                   !(factory.created() && office.references() == 0)) {
                // Waits at most 50 ms for input, so the deadline is rechecked even when no call
                // arrives.
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            // Revoked before the office and factory leave scope, so no new activation can reach
            // destroyed objects.
            CoRevokeClassObject(cookie);
        }
        // Written after the loop even on a timeout, so a nonzero references value shows what a
        // client kept.
        std::ofstream(std::filesystem::path(report_path))
            << "visible=" << (office.state.visible ? 1 : 0) << " references=" << office.references()
            << "\n";
    }
    CoUninitialize();
    return status;
}

}  // namespace tavlo::wintest
