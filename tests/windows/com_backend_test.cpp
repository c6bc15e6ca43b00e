// The COM backend against fakes registered in the running object table: ProgID lookup,
// property reads and writes, method calls, object results, failures and VARIANT edge cases
// all go through CLSIDFromProgID, GetActiveObject, GetIDsOfNames and Invoke.
#include "app/backend/services/automation/com/com_host_win.h"

#include <windows.h>

#include <oleauto.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "fake_dispatch.h"
#include "fake_office.h"
#include "test_environment.h"
#include "test_runner.h"

namespace tavlo::wintest {
namespace {

using automation::AutomationError;
using automation::ObjectPtr;
using automation::Value;

// Names the variant's alternative by index, so one string carries both kind and value. The default
// branch covers the object alternative and separates a null pointer from a live one. Doubles go
// through std::to_string, so 2.5 shows as "double:2.500000".
std::string show(const Value& value) {
    switch (value.index()) {
        case 0:
            return "empty";
        case 1:
            return std::get<bool>(value) ? "bool:true" : "bool:false";
        case 2:
            return "integer:" + std::to_string(std::get<std::int64_t>(value));
        case 3:
            return "double:" + std::to_string(std::get<double>(value));
        case 4:
            return "text:" + std::get<std::string>(value);
        default:
            return std::get<ObjectPtr>(value) ? "object" : "null object";
    }
}

// "A", U+1F600 (a surrogate pair in UTF-16), "中".
const std::string kNonBmpUtf8 = "A\xF0\x9F\x98\x80\xE4\xB8\xAD";
// The same three characters in UTF-16. The surrogate pair makes four code units, against eight
// UTF-8 bytes.
const std::wstring kNonBmpWide = L"A\xD83D\xDE00\x4E2D";

// The flags a property read is expected to pass, so a member exposed either as a property or as a
// method answers a read.
constexpr WORD kGetFlags = DISPATCH_PROPERTYGET | DISPATCH_METHOD;

// The fake office running under "Kwpp.Application", with a host to reach it; on leaving,
// every reference the code under test took must have been given back.
struct OfficeFixture {
    FakeOffice office;
    // Members initialise in declaration order, so this registration exists before baseline is
    // sampled and before the host is built.
    RunningObject registration{office.application(), L"Kwpp.Application"};
    // Sampled after the registration's own references and before the host touches anything, so any
    // later difference belongs to the code under test.
    ULONG baseline = office.references();
    // Declared last, so it is destroyed first, while the registration and the office are still
    // alive.
    com::ComHost host;

    // Call only after the scope holding every ObjectPtr has closed; a leaked AddRef or an extra
    // Release shows as a count different from baseline.
    void check_released() const { CHECK_EQ(office.references(), baseline); }
};

// ---- ProgID lookup, reads, writes, calls ----------------------------------------------

TEST_CASE(active_object_by_prog_id_reads_properties_and_nested_objects) {
    OfficeFixture fixture;
    {
        const ObjectPtr application = fixture.host.get_active_object("Kwpp.Application");
        CHECK_EQ(show(application->get("Name")), std::string("text:WPS Presentation"));
        // as_object unwraps the returned Value into an ObjectPtr; each intermediate object holds
        // its own reference until the block closes.
        const ObjectPtr presentations = as_object(application->get("Presentations"));
        CHECK_EQ(show(presentations->get("Count")), std::string("integer:1"));
        const ObjectPtr presentation = as_object(application->get("ActivePresentation"));
        CHECK_EQ(show(presentation->get("Name")), std::string("text:Demo.pptx"));
        // Parameterised reads and collection items, as the worker reaches Windows(1).
        const ObjectPtr window =
            as_object(as_object(presentation->get("Windows"))->call("Item", {std::int64_t{1}}));
        const ObjectPtr range = as_object(as_object(window->get("Selection"))->get("SlideRange"));
        CHECK_EQ(show(range->get("SlideIndex")), std::string("integer:1"));
    }
    // Runs outside the inner block, so every wrapper, including the unnamed intermediate ones, has
    // already been destroyed.
    fixture.check_released();
}

TEST_CASE(reads_use_propertyget_or_method_and_calls_use_method) {
    OfficeFixture fixture;
    const FakeDispatch& presentations = fixture.office.presentations();
    {
        const ObjectPtr application = fixture.host.get_active_object("Kwpp.Application");
        // The fake matches names with lstrcmpiW, so the lowercase name resolves to the
        // "Presentations" member.
        const ObjectPtr collection = as_object(application->get("presentations"));  // any case
        collection->get("Count");
        collection->call("Count");
    }
    // Each Invoke on the collection appends one "name:flags" entry. The read of "presentations"
    // goes to the application's fake, so exactly these two entries are expected here.
    CHECK_EQ(presentations.invocations().size(), std::size_t{2});
    // get sends both flags; call at the next check sends DISPATCH_METHOD alone.
    CHECK_EQ(presentations.invocations()[0], "Count:" + std::to_string(kGetFlags));
    CHECK_EQ(presentations.invocations()[1], "Count:" + std::to_string(DISPATCH_METHOD));
    fixture.check_released();
}

TEST_CASE(put_passes_the_value_as_named_propertyput) {
    OfficeFixture fixture;
    {
        const ObjectPtr application = fixture.host.get_active_object("Kwpp.Application");
        // The fake refuses a put unless its value is the single named argument DISPID_PROPERTYPUT,
        // so a change in state.visible shows the host packed it that way.
        application->put("Visible", true);
        CHECK(fixture.office.state.visible);
        CHECK_EQ(show(application->get("Visible")), std::string("bool:true"));
        application->put("Visible", false);
        CHECK(!fixture.office.state.visible);
    }
    fixture.check_released();
}

TEST_CASE(method_calls_pass_arguments_in_order) {
    OfficeFixture fixture;
    TempDirectory directory;
    // A non-ASCII path with a character outside the BMP reaches the server intact.
    const std::filesystem::path path =
        std::filesystem::path(directory.path()) / (L"\x5E7B\x706F\x7247 " + kNonBmpWide + L".jpg");
    const std::u8string path_utf8 = path.u8string();
    {
        const ObjectPtr presentation = as_object(
            fixture.host.get_active_object("Kwpp.Application")->get("ActivePresentation"));
        const ObjectPtr slide =
            as_object(as_object(presentation->get("Slides"))->call("Item", {std::int64_t{3}}));
        // Value carries text as std::string, so the UTF-8 bytes of u8string are copied in; the
        // host must turn them back into the same wide path.
        slide->call("Export",
                    {std::string(path_utf8.begin(), path_utf8.end()), std::string("JPG")});
        slide->call("Select");
    }
    CHECK_EQ(fixture.office.state.exported_paths.size(), std::size_t{1});
    // Comparing with path.wstring() checks the exact UTF-16 the server received.
    CHECK(fixture.office.state.exported_paths[0] == path.wstring());
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The fake writes fake_jpeg of the slide number, so this content proves Export ran on the
    // slide fetched through Item(3).
    CHECK_EQ(bytes, fake_jpeg(3));
    CHECK_EQ(fixture.office.state.selected_slide, 3);
    fixture.check_released();
}

TEST_CASE(show_view_navigation_through_late_bound_calls) {
    OfficeFixture fixture;
    {
        const ObjectPtr presentation = as_object(
            fixture.host.get_active_object("Kwpp.Application")->get("ActivePresentation"));
        // Before Run the fake has no show window; the server's failure text must reach the
        // AutomationError.
        CHECK_THROWS_WITH(presentation->get("SlideShowWindow"), AutomationError, "Invalid request");
        as_object(presentation->get("SlideShowSettings"))->call("Run");
        const ObjectPtr view =
            as_object(as_object(presentation->get("SlideShowWindow"))->get("View"));
        // From slide 1, Next, Next, Previous moves 1 to 2 to 3 and back to 2, which
        // CurrentShowPosition then reports.
        view->call("Next");
        view->call("Next");
        view->call("Previous");
        CHECK_EQ(show(view->get("CurrentShowPosition")), std::string("integer:2"));
        view->call("GotoSlide", {std::int64_t{5}});
        CHECK_EQ(show(view->get("CurrentShowPosition")), std::string("integer:5"));
        view->call("Exit");
        // Exit on the view ends the show in the fake's state.
        CHECK(!fixture.office.state.show_running);
    }
    fixture.check_released();
}

// ---- Failures --------------------------------------------------------------------------

TEST_CASE(missing_or_idle_prog_ids_fail_with_the_system_message_and_code) {
    // A bare host with no fake registered, so every lookup depends only on the system's own
    // registration state.
    com::ComHost host;
    struct Case {
        std::string_view prog_id;
        std::string expected;
    };
    const Case cases[] = {
        {kMissingProgId, "Invalid class string (0x800401F3)"},
        {"Wpp.Application", "Operation unavailable (0x800401E3)"},  // registered, not running
    };
    // Each ProgID is checked twice: once for the system message with its code, and once for the
    // ProgID prefix placed before it.
    for (const auto& test : cases) {
        CHECK_THROWS_WITH(host.get_active_object(test.prog_id), AutomationError, test.expected);
        CHECK_THROWS_WITH(host.get_active_object(test.prog_id), AutomationError,
                          std::string(test.prog_id) + ": ");
    }
    // create_object fails at the same ProgID lookup, so the same code appears.
    CHECK_THROWS_WITH(host.create_object(kMissingProgId), AutomationError, "0x800401F3");
    // Registered with no server to start: the local-server creation fails cleanly.
    CHECK_THROWS_WITH(host.create_object("Wpp.Application"), AutomationError,
                      "Wpp.Application: Class not registered (0x80040154)");
}

TEST_CASE(thread_initialisation_is_counted_and_refused_in_another_apartment_model) {
    std::string refused;
    // A fresh thread starts with no COM initialisation and leaves the test runner's thread
    // untouched.
    std::thread([&] {
        com::ComHost host;
        host.initialize_thread();  // a second initialisation of this thread counts too
        host.initialize_thread();
        // Each initialize_thread is matched by one uninitialize_thread, which leaves the thread
        // uninitialised before the multithreaded step.
        host.uninitialize_thread();
        host.uninitialize_thread();
        // A thread already in the multithreaded apartment cannot become single-threaded.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        try {
            host.initialize_thread();
        } catch (const AutomationError& error) {
            refused = error.what();
        }
        // Balances the CoInitializeEx above; the refused host call took no initialisation that
        // would need undoing.
        CoUninitialize();
    }).join();
    // refused is written inside the thread and read only after join, so no further synchronisation
    // is needed.
    CHECK_EQ(refused, std::string("CoInitialize: Cannot change thread mode after it is set. "
                                  "(0x80010106)"));
}

TEST_CASE(a_vanished_application_fails_every_call) {
    OfficeFixture fixture;
    {
        const ObjectPtr application = fixture.host.get_active_object("Kwpp.Application");
        // Flipping alive after the object was obtained makes the next Invoke fail, and the host
        // must report the server's code.
        fixture.office.state.alive = false;
        CHECK_THROWS_WITH(application->get("Name"), AutomationError, "0x80010108");
    }
    fixture.check_released();
}

// Has the deferred fill-in signature. The EXCEPINFO holds no description or scode until the host
// calls this, so the expected text proves the host did.
HRESULT STDMETHODCALLTYPE fill_in_later(EXCEPINFO* info) {
    info->bstrDescription = SysAllocString(L"Filled in when asked");
    info->scode = E_INVALIDARG;
    return S_OK;
}

// A server object whose members return every kind of result and failure.
class Probe {
  public:
    Probe() {
        // Weighting by 100, 10 and 1 makes the result spell the argument order: arguments 1, 2, 3
        // give 123, while a reversed order would give 321.
        object.add_member(L"Sum3", [](FakeCall& call) {
            return return_long(call, long_argument(call, 0) * 100 + long_argument(call, 1) * 10 +
                                         long_argument(call, 2));
        });
        object.add_member(L"Echo", [this](FakeCall& call) {
            // Clears the previous capture first, so a held string or object reference is freed
            // before the next copy.
            VariantClear(&received);
            VariantCopy(&received, const_cast<VARIANT*>(call.args.at(0)));
            // result is null when the caller wants no result, and then the copy back is skipped.
            return call.result != nullptr ? VariantCopy(call.result, &received) : S_OK;
        });
        // make_result and make_failure are assigned per case before the member is invoked.
        object.add_member(L"Result", [this](FakeCall& call) { return make_result(*call.result); });
        object.add_member(L"Fail", [this](FakeCall& call) { return make_failure(call); });
        object.add_member(L"Name", [](FakeCall& call) { return return_text(call, L"probe"); });
    }
    // Frees whatever the last Echo captured, including any object reference.
    ~Probe() { VariantClear(&received); }

    FakeDispatch object;
    VARIANT received{};
    std::function<HRESULT(VARIANT&)> make_result;
    std::function<HRESULT(FakeCall&)> make_failure;
    // Targets for VT_BYREF results. They live in the Probe so the pointers stay valid after Invoke
    // returns; the result VARIANT does not own them.
    LONG referenced_long = 42;
    VARIANT referenced_variant{};
};

struct ProbeFixture {
    Probe probe;
    FakeDispatch other;  // a second object for object-valued results
    // Declared before baseline, which is sampled before the host exists; host is declared before
    // object, which is initialised from it.
    RunningObject registration{&probe.object, L"Tavlo.TestProbe"};
    ULONG baseline = probe.object.references();
    com::ComHost host;
    ObjectPtr object = host.get_active_object(kProbeProgId);

    ProbeFixture() {
        // Gives other a Name member, so an object result wrapping it can be called.
        other.add_member(L"Name", [](FakeCall& call) { return return_text(call, L"other"); });
    }

    void check_released() {
        // Drops the fixture's own wrapper first; otherwise the probe would still count the host's
        // reference.
        object.reset();
        CHECK_EQ(probe.object.references(), baseline);
        // other is never registered, so any reference left on it came from a result that was not
        // released.
        CHECK_EQ(other.references(), ULONG{0});
    }
};

TEST_CASE(failures_carry_the_description_else_the_system_message_and_the_code) {
    struct Case {
        const char* name;
        std::function<HRESULT(FakeCall&)> failure;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"description",
         [](FakeCall& call) { return raise(call, E_FAIL, L"Slide show is not running.\r\n"); },
         {"Fail: Slide show is not running. (0x80004005)"}},
        {"description outside the BMP",
         [](FakeCall& call) { return raise(call, E_FAIL, kNonBmpWide); },
         {"Fail: " + kNonBmpUtf8 + " (0x80004005)"}},
        {"no description: the system message of scode",
         [](FakeCall& call) { return raise(call, E_ACCESSDENIED, L""); },
         {"Fail: ", "(0x80070005)"}},
        {"deferred fill-in",
         [](FakeCall& call) {
             // Leaves description and scode empty; only the callback supplies them, so the
             // expected code is the one it fills in.
             call.exception->pfnDeferredFillIn = fill_in_later;
             return DISP_E_EXCEPTION;
         },
         {"Fail: Filled in when asked (0x80070057)"}},
        {"application-defined wCode",
         [](FakeCall& call) {
             // Only wCode is set, so the message must name the application error, and the code
             // shown is the DISP_E_EXCEPTION returned by Invoke.
             call.exception->wCode = 1000;
             return DISP_E_EXCEPTION;
         },
         {"Fail: Application error 1000 (0x80020009)"}},
        {"plain HRESULT", [](FakeCall&) { return E_NOTIMPL; }, {"Fail: ", "(0x80004001)"}},
        {"HRESULT with no system message",
         [](FakeCall&) { return HRESULT(0x8004ABCDL); },
         {"Fail: Unknown COM error (0x8004ABCD)"}},
    };
    for (const auto& test : cases) {
        // A fresh fixture per case keeps each reference check confined to that case.
        ProbeFixture fixture;
        fixture.probe.make_failure = test.failure;
        std::string text;
        try {
            fixture.object->call("Fail");
        } catch (const AutomationError& error) {
            text = error.what();
        }
        // System messages vary by machine, so cases with a plain code check only the member prefix
        // and the code.
        for (const auto& part : test.expected) {
            if (text.find(part) == std::string::npos) {
                fail(__FILE__, __LINE__,
                     std::string(test.name) + ": \"" + text + "\" lacks \"" + part + "\"");
            }
        }
        // A plain code still names something readable before the code.
        CHECK(text.size() > std::string("Fail: (0x00000000)").size());
        fixture.check_released();
    }
}

TEST_CASE(an_unknown_member_name_fails_with_the_member_and_code) {
    ProbeFixture fixture;
    // GetIDsOfNames fails for this name, so the error carries the member name and
    // DISP_E_UNKNOWNNAME's code.
    CHECK_THROWS_WITH(fixture.object->get("NoSuchMember"), AutomationError, "NoSuchMember: ");
    CHECK_THROWS_WITH(fixture.object->get("NoSuchMember"), AutomationError, "(0x80020006)");
    fixture.check_released();
}

// ---- VARIANT conversion ----------------------------------------------------------------

TEST_CASE(arguments_reach_the_server_last_to_first_as_positional) {
    ProbeFixture fixture;
    CHECK_EQ(
        show(fixture.object->call("Sum3", {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}})),
        std::string("integer:123"));
    fixture.check_released();
}

TEST_CASE(arguments_are_converted_to_variants_and_back) {
    ProbeFixture fixture;
    struct Case {
        Value value;
        VARTYPE expected_type;
        std::string expected_back;
    };
    // -7 fits in 32 bits and goes as VT_I4; 2^40 does not, so it goes as VT_I8. The empty string
    // still becomes a BSTR, not VT_EMPTY.
    const Case cases[] = {
        {Value{}, VT_EMPTY, "empty"},
        {true, VT_BOOL, "bool:true"},
        {false, VT_BOOL, "bool:false"},
        {std::int64_t{-7}, VT_I4, "integer:-7"},
        {std::int64_t{1} << 40, VT_I8, "integer:1099511627776"},
        {2.5, VT_R8, "double:2.500000"},
        {std::string(""), VT_BSTR, "text:"},
        {kNonBmpUtf8, VT_BSTR, "text:" + kNonBmpUtf8},
    };
    for (const auto& test : cases) {
        const Value back = fixture.object->call("Echo", {test.value});
        // received is the VARIANT exactly as the server saw it, so its vt checks the type the host
        // chose.
        CHECK_EQ(fixture.probe.received.vt, test.expected_type);
        CHECK_EQ(show(back), test.expected_back);
    }
    // Text arrives as UTF-16 with the surrogate pair intact.
    fixture.object->call("Echo", {kNonBmpUtf8});
    CHECK(std::wstring(fixture.probe.received.bstrVal) == kNonBmpWide);
    fixture.check_released();
}

TEST_CASE(objects_pass_as_their_own_idispatch_with_balanced_references) {
    ProbeFixture fixture;
    {
        // Passing the probe's own wrapper back to it must hand over the same IDispatch, which the
        // pointer comparison below checks.
        const Value back = fixture.object->call("Echo", {Value{fixture.object}});
        CHECK_EQ(fixture.probe.received.vt, VARTYPE{VT_DISPATCH});
        CHECK(fixture.probe.received.pdispVal == static_cast<IDispatch*>(&fixture.probe.object));
        CHECK_EQ(show(as_object(back)->get("Name")), std::string("text:probe"));
        // Releases the reference Echo's copy holds, before check_released counts.
        VariantClear(&fixture.probe.received);
    }
    // An object of another backend cannot become an IDispatch.
    class Foreign final : public automation::Object {
      public:
        Value get(std::string_view, const automation::Arguments&) override { return {}; }
        void put(std::string_view, const Value&) override {}
        Value call(std::string_view, const automation::Arguments&) override { return {}; }
    };
    // Foreign implements the automation interface with no COM object behind it, so converting it
    // to a VARIANT must throw.
    CHECK_THROWS_WITH(fixture.object->call("Echo", {Value{ObjectPtr(std::make_shared<Foreign>())}}),
                      AutomationError, "another automation backend");
    fixture.check_released();
}

TEST_CASE(results_of_every_kind_convert_or_fail_clearly) {
    struct Case {
        const char* name;
        std::function<void(VARIANT&, ProbeFixture&)> make;
        std::string expected;  // show() of the value, or a part of the error text
        bool fails = false;
    };
    const std::vector<Case> cases = {
        {"VT_EMPTY", [](VARIANT& v, ProbeFixture&) { v.vt = VT_EMPTY; }, "empty"},
        {"VT_NULL", [](VARIANT& v, ProbeFixture&) { v.vt = VT_NULL; }, "empty"},
        {"VT_BOOL",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_BOOL;
             v.boolVal = VARIANT_TRUE;
         },
         "bool:true"},
        {"VT_I1",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_I1;
             v.cVal = -5;
         },
         "integer:-5"},
        {"VT_I2",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_I2;
             v.iVal = -300;
         },
         "integer:-300"},
        {"VT_I4",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_I4;
             v.lVal = 70000;
         },
         "integer:70000"},
        {"VT_INT",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_INT;
             v.intVal = -2;
         },
         "integer:-2"},
        {"VT_I8",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_I8;
             v.llVal = -(1LL << 50);
         },
         "integer:-1125899906842624"},
        {"VT_UI1",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_UI1;
             v.bVal = 200;
         },
         "integer:200"},
        {"VT_UI2",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_UI2;
             v.uiVal = 60000;
         },
         "integer:60000"},
        {"VT_UI4",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_UI4;
             v.ulVal = 4000000000UL;
         },
         "integer:4000000000"},
        {"VT_UINT",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_UINT;
             v.uintVal = 7;
         },
         "integer:7"},
        {"VT_UI8",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_UI8;
             v.ullVal = 1ULL << 40;
         },
         "integer:1099511627776"},
        {"VT_UI8 beyond int64",
         [](VARIANT& v, ProbeFixture&) {
             // All bits set exceeds the int64 range, so the conversion must fail rather than
             // produce a negative integer.
             v.vt = VT_UI8;
             v.ullVal = ~0ULL;
         },
         "Result: result 18446744073709551615 is out of range", true},
        {"VT_R4",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_R4;
             v.fltVal = 1.5F;
         },
         "double:1.500000"},
        {"VT_R8",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_R8;
             v.dblVal = -0.25;
         },
         "double:-0.250000"},
        {"VT_BSTR outside the BMP",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_BSTR;
             v.bstrVal = SysAllocString(kNonBmpWide.c_str());
         },
         "text:" + kNonBmpUtf8},
        {"VT_BSTR null",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_BSTR;
             // A null BSTR counts as an empty string, so it shows as "text:".
             v.bstrVal = nullptr;
         },
         "text:"},
        {"VT_BSTR lone surrogate",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_BSTR;
             v.bstrVal = SysAllocString(L"x\xD800y");
         },
         "text:x\xEF\xBF\xBDy"},
        {"VT_DISPATCH",
         [](VARIANT& v, ProbeFixture& f) {
             v.vt = VT_DISPATCH;
             v.pdispVal = &f.probe.object;
             // The result VARIANT owns this added reference; the host must release it along with
             // its wrapper, or check_released fails.
             f.probe.object.AddRef();
         },
         "object"},
        {"VT_DISPATCH null",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_DISPATCH;
             v.pdispVal = nullptr;
         },
         "Result: returned no object (null IDispatch)", true},
        {"VT_UNKNOWN with IDispatch",
         [](VARIANT& v, ProbeFixture& f) {
             v.vt = VT_UNKNOWN;
             // An IUnknown that answers IDispatch through QueryInterface must still come back as
             // an object.
             v.punkVal = &f.other;
             f.other.AddRef();
         },
         "object"},
        {"VT_UNKNOWN null",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_UNKNOWN;
             v.punkVal = nullptr;
         },
         "null IUnknown", true},
        {"VT_BYREF|VT_I4",
         [](VARIANT& v, ProbeFixture& f) {
             v.vt = VT_BYREF | VT_I4;
             // A by-reference value is read through the pointer and owns nothing, so no AddRef is
             // needed.
             v.plVal = &f.probe.referenced_long;
         },
         "integer:42"},
        {"VT_BYREF|VT_VARIANT",
         [](VARIANT& v, ProbeFixture& f) {
             f.probe.referenced_variant.vt = VT_I2;
             f.probe.referenced_variant.iVal = 9;
             v.vt = VT_BYREF | VT_VARIANT;
             // A VARIANT by reference is unwrapped to its inner VT_I2 before conversion.
             v.pvarVal = &f.probe.referenced_variant;
         },
         "integer:9"},
        {"VT_DATE",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_DATE;
             v.date = 45000.5;
         },
         "Result: unsupported result type VT_DATE", true},
        {"VT_CY",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_CY;
             v.cyVal.int64 = 10000;
         },
         "unsupported result type VT_CY", true},
        {"VT_ERROR",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_ERROR;
             v.scode = DISP_E_PARAMNOTFOUND;
         },
         "unsupported result type VT_ERROR", true},
        {"VT_ARRAY|VT_I4",
         [](VARIANT& v, ProbeFixture&) {
             v.vt = VT_ARRAY | VT_I4;
             v.parray = SafeArrayCreateVector(VT_I4, 0, 3);
         },
         "unsupported result type VT_ARRAY|VT_I4", true},
        {"VT_BYREF|VT_DATE",
         [](VARIANT& v, ProbeFixture&) {
             // Static, so the pointer stays valid after the lambda returns.
             static DATE date = 1.0;
             v.vt = VT_BYREF | VT_DATE;
             v.pdate = &date;
         },
         "unsupported result type VT_DATE", true},
    };
    for (const auto& test : cases) {
        ProbeFixture fixture;
        // Captures test and fixture by reference; the lambda runs only during the get below, while
        // both are alive.
        fixture.probe.make_result = [&](VARIANT& result) {
            test.make(result, fixture);
            return S_OK;
        };
        std::string outcome;
        try {
            const Value value = fixture.object->get("Result");
            if (test.expected == "object") {
                // The wrapped object works, and holds its own reference while it lives.
                CHECK_EQ(show(as_object(value)->get("Name")).substr(0, 5), std::string("text:"));
            }
            outcome = show(value);
        } catch (const AutomationError& error) {
            outcome = std::string("error:") + error.what();
        }
        // A failing case needs the "error:" prefix and the expected fragment; any other case must
        // match show() exactly.
        const bool matches = test.fails ? outcome.rfind("error:", 0) == 0 &&
                                              outcome.find(test.expected) != std::string::npos
                                        : outcome == test.expected;
        if (!matches) {
            fail(__FILE__, __LINE__,
                 std::string(test.name) + ": got \"" + outcome + "\", expected " +
                     (test.fails ? "an error with \"" : "\"") + test.expected + "\"");
        }
        fixture.check_released();
    }
}

}  // namespace
}  // namespace tavlo::wintest
