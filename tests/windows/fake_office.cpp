/*
 * Builds a scriptable presentation application out of FakeDispatch objects. The constructor
 * registers each object's members as handlers that read and change the one public State, and
 * members that return an object hand out a sibling fake owned by this FakeOffice. Every handler
 * goes through add, so setting state.alive to false makes each member of every object fail at
 * once. Refusals the real application would report go through raise with its message text. objects
 * and references let a test add up the COM references still held across all fakes.
 */
#include "fake_office.h"

#include <filesystem>
#include <fstream>

namespace tavlo::wintest {

namespace {
// Returned by every member once state.alive is false; it is the HRESULT a client gets when the
// server has disconnected.
constexpr HRESULT kServerGone = RPC_E_DISCONNECTED;
// Code passed to raise for the application's own refusals.
constexpr HRESULT kServerFailure = E_FAIL;
}  // namespace

// The slide number sits in readable text, so a test can tell which slide an exported file came
// from; slide 3 gives the opening markers, " fake slide 3 ", then the closing markers.
std::string fake_jpeg(int slide_number) {
    return "\xFF\xD8\xFF\xE0 fake slide " + std::to_string(slide_number) + " \xFF\xD9";
}

// The build steps only register handlers, and the objects they hand out are members already
// constructed before this body runs.
FakeOffice::FakeOffice() {
    build_application();
    build_presentation();
    build_show();
    build_windows();
    build_slides();
}

// The wrapper captures this, so the FakeOffice must stay at its address for as long as any client
// calls its objects.
void FakeOffice::add(FakeDispatch& object, std::wstring name, FakeMember handler) {
    object.add_member(std::move(name), [this, handler = std::move(handler)](FakeCall& call) {
        if (!state.alive) {
            return kServerGone;
        }
        return handler(call);
    });
}

void FakeOffice::build_application() {
    add(application_, L"Name",
        [this](FakeCall& call) { return return_text(call, state.application_name); });
    // A put sets visible from the named put value, and any value that is not VT_BOOL counts as
    // false rather than being coerced. A get returns the current flag.
    add(application_, L"Visible", [this](FakeCall& call) {
        if (call.put_value != nullptr) {
            state.visible =
                call.put_value->vt == VT_BOOL && call.put_value->boolVal != VARIANT_FALSE;
            return S_OK;
        }
        return return_bool(call, state.visible);
    });
    add(application_, L"Presentations",
        [this](FakeCall& call) { return return_object(call, &presentations_); });
    // Raises only when presentation_count is 0; for any other count the single presentation object
    // is returned.
    add(application_, L"ActivePresentation", [this](FakeCall& call) {
        if (state.presentation_count == 0) {
            return raise(call, kServerFailure, L"No presentation is open.");
        }
        return return_object(call, &presentation_);
    });
    add(presentations_, L"Count",
        [this](FakeCall& call) { return return_long(call, state.presentation_count); });
}

void FakeOffice::build_presentation() {
    add(presentation_, L"Name",
        [this](FakeCall& call) { return return_text(call, state.presentation_name); });
    add(presentation_, L"Slides", [this](FakeCall& call) { return return_object(call, &slides_); });
    // Only a running show has a window, so before Run or after Exit this raises the application's
    // message.
    add(presentation_, L"SlideShowWindow", [this](FakeCall& call) {
        if (!state.show_running) {
            return raise(call, kServerFailure,
                         L"SlideShowWindows (unknown member) : Invalid request.");
        }
        return return_object(call, &slide_show_window_);
    });
    add(presentation_, L"SlideShowSettings",
        [this](FakeCall& call) { return return_object(call, &slide_show_settings_); });
    add(presentation_, L"Windows",
        [this](FakeCall& call) { return return_object(call, &windows_); });
}

void FakeOffice::build_show() {
    add(slide_show_window_, L"View",
        [this](FakeCall& call) { return return_object(call, &view_); });
    add(view_, L"CurrentShowPosition",
        [this](FakeCall& call) { return return_long(call, state.show_position); });
    // Next stops at slide_count and Previous stops at 1, so stepping past either end does nothing;
    // with 5 slides at position 5, Next leaves it at 5.
    add(view_, L"Next", [this](FakeCall&) {
        if (state.show_position < state.slide_count) {
            ++state.show_position;
        }
        return S_OK;
    });
    add(view_, L"Previous", [this](FakeCall&) {
        if (state.show_position > 1) {
            --state.show_position;
        }
        return S_OK;
    });
    // long_argument throws on an argument it cannot coerce. An index outside 1..slide_count raises
    // instead and leaves the position unchanged.
    add(view_, L"GotoSlide", [this](FakeCall& call) {
        const LONG index = long_argument(call, 0);
        if (index < 1 || index > state.slide_count) {
            return raise(call, kServerFailure, L"Slide index out of range.");
        }
        state.show_position = index;
        return S_OK;
    });
    add(view_, L"Exit", [this](FakeCall&) {
        state.show_running = false;
        return S_OK;
    });
    // Starting a show always restarts it at slide 1 and returns the same window that
    // SlideShowWindow gives.
    add(slide_show_settings_, L"Run", [this](FakeCall& call) {
        state.show_running = true;
        state.show_position = 1;
        return return_object(call, &slide_show_window_);
    });
}

// The editing window exists only while state.editing_window is set, and then only at index 1.
// Item(2), or any index with the flag cleared, raises the out-of-bounds message.
void FakeOffice::build_windows() {
    add(windows_, L"Count",
        [this](FakeCall& call) { return return_long(call, state.editing_window ? 1 : 0); });
    add(windows_, L"Item", [this](FakeCall& call) {
        if (!state.editing_window || long_argument(call, 0) != 1) {
            return raise(call, kServerFailure,
                         L"The index into the specified collection is out of bounds.");
        }
        return return_object(call, &window_);
    });
    add(window_, L"Selection", [this](FakeCall& call) { return return_object(call, &selection_); });
    add(selection_, L"SlideRange",
        [this](FakeCall& call) { return return_object(call, &slide_range_); });
    // Reports state.selected_slide, which the slides' Select members change.
    add(slide_range_, L"SlideIndex",
        [this](FakeCall& call) { return return_long(call, state.selected_slide); });
}

// Item also rejects indexes above kMaxSlides, because only that many slide objects exist; with
// slide_count 20, Item(13) raises.
void FakeOffice::build_slides() {
    add(slides_, L"Count", [this](FakeCall& call) { return return_long(call, state.slide_count); });
    add(slides_, L"Item", [this](FakeCall& call) {
        const LONG index = long_argument(call, 0);
        if (index < 1 || index > state.slide_count || index > kMaxSlides) {
            return raise(call, kServerFailure, L"Slides.Item : Integer out of range.");
        }
        return return_object(call, &slide_objects_[static_cast<std::size_t>(index - 1)]);
    });
    // Each slide object captures its own 1-based number, so SlideIndex and the exported picture
    // stay tied to that slide whatever slide_count becomes.
    for (int number = 1; number <= kMaxSlides; ++number) {
        FakeDispatch& slide = slide_objects_[static_cast<std::size_t>(number - 1)];
        add(slide, L"SlideIndex", [number](FakeCall& call) { return return_long(call, number); });
        add(slide, L"Select", [this, number](FakeCall&) {
            state.selected_slide = number;
            return S_OK;
        });
        add(slide, L"Export", [this, number](FakeCall& call) {
            // The first argument is the destination path and the second the filter name. Only
            // "JPG" is accepted, and it is checked before any file is created.
            const std::wstring path = text_argument(call, 0);
            if (text_argument(call, 1) != L"JPG") {
                return raise(call, kServerFailure, L"Unsupported filter.");
            }
            std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
            file << fake_jpeg(number);
            // Checking the stream after the write makes a failed open and a failed write both
            // raise. Only a written file's path is recorded.
            if (!file) {
                return raise(call, kServerFailure, L"The file could not be written.");
            }
            state.exported_paths.push_back(path);
            return S_OK;
        });
    }
}

// Lists the fixed objects, then all kMaxSlides slide objects in order, whether or not slide_count
// reaches them.
std::vector<const FakeDispatch*> FakeOffice::objects() const {
    std::vector<const FakeDispatch*> all = {
        &application_, &presentations_,       &presentation_, &slides_, &slide_show_window_,
        &view_,        &slide_show_settings_, &windows_,      &window_, &selection_,
        &slide_range_};
    for (const auto& slide : slide_objects_) {
        all.push_back(&slide);
    }
    return all;
}

// Zero means every reference handed out by any fake has been released; serve_office waits for
// this.
ULONG FakeOffice::references() const {
    ULONG total = 0;
    for (const auto* object : objects()) {
        total += object->references();
    }
    return total;
}

}  // namespace tavlo::wintest
