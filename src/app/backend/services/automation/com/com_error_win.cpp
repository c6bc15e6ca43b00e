/*
 * Turns failed COM calls into AutomationError texts of the form "context: message (hex code)".
 * describe_hresult takes the system message for a code; when there is none it uses a built-in
 * table, and then a generic text. The EXCEPINFO overload prefers the server's own description, and
 * releases the BSTRs the call left in that structure. The host, the object wrapper and the variant
 * conversions all throw through these helpers.
 */
#include "app/backend/services/automation/com/com_error_win.h"

#include <oleauto.h>

#include "app/backend/services/automation/com/windows_text_win.h"

namespace tavlo::com {

namespace {

// The three strings of an EXCEPINFO belong to the caller of Invoke.
class ExcepInfoStrings {
  public:
    // Holds a reference, not a copy, so the strings freed are the ones in the caller's structure.
    explicit ExcepInfoStrings(EXCEPINFO& info) : info_(info) {}
    // Runs on every return path of com_error below, after the message text has been copied out.
    // Nulling the fields stops a second free from touching released memory, and SysFreeString
    // accepts null, so absent strings need no check.
    ~ExcepInfoStrings() {
        SysFreeString(info_.bstrSource);
        SysFreeString(info_.bstrDescription);
        SysFreeString(info_.bstrHelpFile);
        info_.bstrSource = nullptr;
        info_.bstrDescription = nullptr;
        info_.bstrHelpFile = nullptr;
    }
    ExcepInfoStrings(const ExcepInfoStrings&) = delete;
    ExcepInfoStrings& operator=(const ExcepInfoStrings&) = delete;

  private:
    EXCEPINFO& info_;
};

// Texts for the codes an automation client meets most, for systems whose message tables
// lack them (Wine has none for most OLE codes); Windows' own text is preferred.
std::string_view known_com_message(HRESULT result) {
    // Any other code gives an empty view, which tells describe_hresult to fall back to its generic
    // text.
    switch (result) {
        case CO_E_CLASSSTRING:
            return "Invalid class string";
        case MK_E_UNAVAILABLE:
            return "Operation unavailable";
        case REGDB_E_CLASSNOTREG:
            return "Class not registered";
        case CO_E_SERVER_EXEC_FAILURE:
            return "Server execution failed";
        case DISP_E_UNKNOWNNAME:
            return "Unknown name.";
        case DISP_E_MEMBERNOTFOUND:
            return "Member not found.";
        case DISP_E_EXCEPTION:
            return "Exception occurred.";
        case DISP_E_TYPEMISMATCH:
            return "Type mismatch.";
        case DISP_E_BADPARAMCOUNT:
            return "Invalid number of parameters.";
        case DISP_E_PARAMNOTFOUND:
            return "Parameter not found.";
        case DISP_E_BADINDEX:
            return "Invalid index.";
        case RPC_E_DISCONNECTED:
            return "The object invoked has disconnected from its clients.";
        case RPC_E_CALL_REJECTED:
            return "Call was rejected by callee.";
        case RPC_E_SERVERCALL_RETRYLATER:
            return "The message filter indicated that the application is busy.";
        case RPC_E_CHANGED_MODE:
            return "Cannot change thread mode after it is set.";
        default:
            return {};
    }
}

// An empty context leaves the text unprefixed. Otherwise, for example, context "Slides" with "Type
// mismatch. (code)" gives "Slides: Type mismatch. (code)".
std::string with_context(std::string_view context, const std::string& text) {
    return context.empty() ? text : std::string(context) + ": " + text;
}

}  // namespace

// The system message is tried first, then the table above, then "Unknown COM error". The code is
// always appended in hex.
std::string describe_hresult(HRESULT result) {
    std::string message = windows_text::system_message(result);
    if (message.empty()) {
        message = known_com_message(result);
    }
    if (message.empty()) {
        message = "Unknown COM error";
    }
    return message + " (" + windows_text::hex_code(static_cast<DWORD>(result)) + ")";
}

automation::AutomationError com_error(std::string_view context, HRESULT result) {
    return automation::AutomationError(with_context(context, describe_hresult(result)));
}

automation::AutomationError com_error(std::string_view context, HRESULT result, EXCEPINFO& info) {
    // Declared first so that the strings are released however this function returns, and only
    // after the text has been built from them.
    const ExcepInfoStrings strings(info);
    // A server may leave the fields empty and supply this function to fill them on demand, so it
    // must run before any field is read.
    if (info.pfnDeferredFillIn != nullptr) {
        info.pfnDeferredFillIn(&info);
    }
    // scode carries the server's own code; an application-defined wCode leaves it 0.
    const HRESULT code = info.scode != 0 ? info.scode : result;
    // SysStringLen returns 0 for a null BSTR, so a missing description and an empty one take the
    // same path.
    const UINT description_length = SysStringLen(info.bstrDescription);
    if (description_length == 0) {
        // Only an application-defined wCode with no scode gives "Application error N (code)",
        // where the code is then the Invoke result. With neither set, the system message of the
        // Invoke result is used.
        if (info.scode == 0 && info.wCode != 0) {
            return automation::AutomationError(
                with_context(context, "Application error " + std::to_string(info.wCode) + " (" +
                                          windows_text::hex_code(static_cast<DWORD>(code)) + ")"));
        }
        return com_error(context, code);
    }
    std::wstring_view description(info.bstrDescription, description_length);
    // Trailing CR and LF characters are cut so the message stays on one line before the code is
    // appended.
    while (!description.empty() && (description.back() == L'\r' || description.back() == L'\n')) {
        description.remove_suffix(1);
    }
    return automation::AutomationError(
        with_context(context, windows_text::wide_to_utf8(description) + " (" +
                                  windows_text::hex_code(static_cast<DWORD>(code)) + ")"));
}

}  // namespace tavlo::com
