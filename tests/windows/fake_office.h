#pragma once

#include <windows.h>

#include <oaidl.h>

#include <array>
#include <string>
#include <vector>

#include "fake_dispatch.h"

namespace tavlo::wintest {

// A presentation application as the worker sees it through IDispatch: the members it
// uses, with state a test can script, in one apartment with the test.
class FakeOffice {
  public:
    static constexpr int kMaxSlides = 12;

    struct State {
        std::wstring application_name = L"WPS Presentation";
        bool alive = true;  // false: every member fails as a vanished server does
        bool visible = false;
        int presentation_count = 1;
        std::wstring presentation_name = L"Demo.pptx";
        int slide_count = 5;
        int selected_slide = 1;
        bool editing_window = true;
        bool show_running = false;
        int show_position = 1;
        std::vector<std::wstring> exported_paths;
    };

    FakeOffice();
    FakeOffice(const FakeOffice&) = delete;
    FakeOffice& operator=(const FakeOffice&) = delete;

    State state;

    IDispatch* application() { return &application_; }
    const FakeDispatch& presentations() const { return presentations_; }
    // Sum of the COM references held on every object of this application.
    ULONG references() const;
    std::vector<const FakeDispatch*> objects() const;

  private:
    void build_application();
    void build_presentation();
    void build_show();
    void build_windows();
    void build_slides();
    // Every member of every object first checks that the application still lives.
    void add(FakeDispatch& object, std::wstring name, FakeMember handler);

    FakeDispatch application_;
    FakeDispatch presentations_;
    FakeDispatch presentation_;
    FakeDispatch slides_;
    std::array<FakeDispatch, kMaxSlides> slide_objects_;
    FakeDispatch slide_show_window_;
    FakeDispatch view_;
    FakeDispatch slide_show_settings_;
    FakeDispatch windows_;
    FakeDispatch window_;
    FakeDispatch selection_;
    FakeDispatch slide_range_;
};

// The fake's picture for a slide: JPEG markers around a readable label.
std::string fake_jpeg(int slide_number);

}  // namespace tavlo::wintest
