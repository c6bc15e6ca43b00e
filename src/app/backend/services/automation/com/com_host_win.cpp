/*
 * Provides the automation host on Windows through COM. A ProgID is resolved to a class ID; the
 * running instance, or a new instance in a separate process, is obtained as IDispatch and wrapped
 * in ComObject. Shell commands go to run_shell_command. initialize_thread must come before the
 * object calls on the worker thread, and each success must be balanced by uninitialize_thread.
 */
#include "app/backend/services/automation/com/com_host_win.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <memory>
#include <string>

#include "app/backend/services/automation/com/com_error_win.h"
#include "app/backend/services/automation/com/com_object_win.h"
#include "app/backend/services/automation/com/shell_command_win.h"
#include "app/backend/services/automation/com/windows_text_win.h"

namespace tavlo::com {

using Microsoft::WRL::ComPtr;

namespace {

// An unknown ProgID throws with the ProgID as the context, so both object getters fail before any
// activation is tried.
CLSID class_of(std::string_view prog_id) {
    const std::wstring name = windows_text::utf8_to_wide(prog_id);
    CLSID clsid{};
    const HRESULT result = CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(result)) {
        throw com_error(prog_id, result);
    }
    return clsid;
}

}  // namespace

void ComHost::initialize_thread() {
    // S_FALSE (already initialised on this thread) still counts and is balanced later.
    const HRESULT result = CoInitialize(nullptr);
    if (FAILED(result)) {
        throw com_error("CoInitialize", result);
    }
}

void ComHost::uninitialize_thread() {
    // Called once for each successful initialize_thread, S_FALSE included, to keep COM's
    // per-thread count balanced.
    CoUninitialize();
}

automation::ObjectPtr ComHost::get_active_object(std::string_view prog_id) {
    const CLSID clsid = class_of(prog_id);
    ComPtr<IUnknown> unknown;
    HRESULT result = GetActiveObject(clsid, nullptr, &unknown);
    // A success that returns no pointer is reported as E_POINTER, so the caller still gets a COM
    // error text.
    if (FAILED(result) || !unknown) {
        throw com_error(prog_id, FAILED(result) ? result : E_POINTER);
    }
    ComPtr<IDispatch> dispatch;
    // The running object comes back as IUnknown. Without IDispatch it cannot be driven by name, so
    // that case is reported as E_NOINTERFACE.
    result = unknown.As(&dispatch);
    if (FAILED(result) || !dispatch) {
        throw com_error(prog_id, FAILED(result) ? result : E_NOINTERFACE);
    }
    return std::make_shared<ComObject>(std::move(dispatch));
}

automation::ObjectPtr ComHost::create_object(std::string_view prog_id) {
    const CLSID clsid = class_of(prog_id);
    ComPtr<IDispatch> dispatch;
    // CLSCTX_LOCAL_SERVER asks only for an instance in a separate process, never for an in-process
    // server.
    const HRESULT result =
        CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&dispatch));
    if (FAILED(result) || !dispatch) {
        throw com_error(prog_id, FAILED(result) ? result : E_NOINTERFACE);
    }
    return std::make_shared<ComObject>(std::move(dispatch));
}

automation::ShellResult ComHost::run_command(std::string_view command_line) {
    return run_shell_command(command_line);
}

}  // namespace tavlo::com
