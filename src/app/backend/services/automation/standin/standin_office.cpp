#include "app/backend/services/automation/standin/standin_office.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "app/backend/services/automation/standin/deck_folder.h"
#include "app/backend/services/automation/standin/shell_commands.h"
#include "app/backend/services/automation/standin/standin_model.h"
#include "app/backend/services/automation/standin/standin_objects.h"

namespace tavlo::standin {

namespace {

using automation::AutomationError;
using Lock = std::unique_lock<std::mutex>;

// The demo deck's titles: slide n is drawn with the nth title, which gives create_default's
// Demo.pptx its five slides.
constexpr std::array<std::string_view, 5> kDemoTitles = {
    "Welcome to Tavlo", "Your phone is the remote", "Live slide previews", "Draw on the big screen",
    "Thank you"};

// Strips only the last extension: "Talk.v2.pptx" gives "Talk.v2", and a name without a dot is kept
// whole.
std::string title_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

// Slide numbers run from 1 to count, and every slide is drawn with the same title; count 0 gives
// an empty vector.
std::vector<std::shared_ptr<SlideState>> drawn_slides(int count, std::string_view title) {
    std::vector<std::shared_ptr<SlideState>> slides;
    for (int number = 1; number <= count; ++number) {
        slides.push_back(
            std::make_shared<SlideState>(SlideState{drawn_slide_picture(number, title)}));
    }
    return slides;
}

// An unknown ProgID is a mistake in the test script, reported as std::invalid_argument rather than
// as an automation error.
const AppKind& kind_or_throw(std::string_view prog_id) {
    const AppKind* kind = find_app_kind(prog_id);
    if (!kind) {
        throw std::invalid_argument("stand-in office: unknown ProgID " + std::string(prog_id));
    }
    return *kind;
}

// The instance the scripting calls act on; when none runs, the script is wrong and
// std::logic_error is thrown.
std::shared_ptr<AppState> app_or_throw(const StandinModel& model, std::string_view prog_id) {
    auto app = model.current_app(prog_id);
    if (!app) {
        throw std::logic_error("stand-in office: " + std::string(prog_id) + " is not running");
    }
    return app;
}

// Goes through app_or_throw first, so a missing app and a missing presentation give different
// messages.
std::shared_ptr<PresentationState> active_or_throw(const StandinModel& model,
                                                   std::string_view prog_id) {
    auto app = app_or_throw(model, prog_id);
    if (!app->active) {
        throw std::logic_error("stand-in office: " + std::string(prog_id) +
                               " has no open presentation");
    }
    return app->active;
}

// Slide numbers are 1-based: with 5 slides, 1 to 5 pass, while 0 and 6 throw std::out_of_range.
void check_slide_number(const PresentationState& presentation, int number) {
    if (number < 1 || number > presentation.slide_count()) {
        throw std::out_of_range("stand-in office: no slide " + std::to_string(number) + " in " +
                                presentation.name);
    }
}

// Goes through unsigned char because std::tolower is undefined for negative char values. It is
// used to match member and image names without regard to case.
std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The presentation a default office opens: the TAVLO_DECK folder's pictures, or the demo.
std::shared_ptr<PresentationState> default_presentation(StandinModel& model) {
    // An unset or empty TAVLO_DECK falls through to the demo deck, as does a folder from which
    // load_deck_folder yields nothing. load_deck_folder is given std::cerr for its messages.
    const char* deck_folder = std::getenv("TAVLO_DECK");
    if (deck_folder && *deck_folder) {
        if (auto deck = load_deck_folder(deck_folder, std::cerr)) {
            std::vector<std::shared_ptr<SlideState>> slides;
            for (const auto& picture : deck->pictures) {
                slides.push_back(
                    std::make_shared<SlideState>(SlideState{file_slide_picture(picture)}));
            }
            // Each presentation takes a fresh id from the model, whether it comes from a folder or
            // from the demo.
            return std::make_shared<PresentationState>(deck->presentation_name, std::move(slides),
                                                       model.new_id());
        }
    }
    std::vector<std::shared_ptr<SlideState>> slides;
    for (std::size_t i = 0; i < kDemoTitles.size(); ++i) {
        slides.push_back(std::make_shared<SlideState>(
            SlideState{drawn_slide_picture(static_cast<int>(i) + 1, kDemoTitles[i])}));
    }
    return std::make_shared<PresentationState>("Demo.pptx", std::move(slides), model.new_id());
}

}  // namespace

StandinOffice::StandinOffice(std::shared_ptr<StandinModel> model) : model_(std::move(model)) {}

StandinOffice::~StandinOffice() = default;

std::shared_ptr<StandinOffice> StandinOffice::create_empty() {
    auto model = std::make_shared<StandinModel>();
    model->processes = system_processes(*model);
    return std::make_shared<StandinOffice>(std::move(model));
}

std::shared_ptr<StandinOffice> StandinOffice::create_default() {
    auto office = create_empty();
    // No lock is taken, because the office was only just created and no other thread can reach its
    // model yet.
    StandinModel& model = *office->model_;
    model.kwpp_installed = true;
    auto app = model.launch(kind_or_throw(kKwppProgId), true);
    // The default presentation becomes both the active one and the only entry in presentations.
    app->active = default_presentation(model);
    app->presentations.push_back(app->active);
    return office;
}

// Applications and processes

void StandinOffice::set_installed(bool kwpp_installed) {
    Lock lock(model_->mutex);
    model_->kwpp_installed = kwpp_installed;
}

void StandinOffice::launch(std::string_view prog_id) {
    const AppKind& kind = kind_or_throw(prog_id);
    Lock lock(model_->mutex);
    // A no-op when a registered instance already runs, so a repeated launch never starts a second
    // registered one.
    if (!model_->registered_app(prog_id)) {
        model_->launch(kind, true);
    }
}

void StandinOffice::quit(std::string_view prog_id) {
    kind_or_throw(prog_id);
    Lock lock(model_->mutex);
    // The loop ends only when current_app finds nothing, so every instance of prog_id is killed,
    // registered or not.
    while (auto app = model_->current_app(prog_id)) {
        model_->kill(app);
    }
}

void StandinOffice::unregister(std::string_view prog_id) {
    Lock lock(model_->mutex);
    // Only the registration flag is cleared; the app keeps running and its process stays listed.
    app_or_throw(*model_, prog_id)->registered = false;
}

void StandinOffice::set_process_listed(std::string_view image_name, bool listed) {
    Lock lock(model_->mutex);
    auto& processes = model_->processes;
    // Only entries without an app count as extra, so an application's own process is never added
    // or removed here.
    const auto is_extra = [&](const ProcessEntry& entry) {
        return !entry.app && lower_case(entry.image_name) == lower_case(image_name);
    };
    const bool present = std::any_of(processes.begin(), processes.end(), is_extra);
    // Listing a name that is already listed does nothing. Unlisting removes every extra entry with
    // that name, in any case. A new entry gets a fresh pid from the model.
    if (listed && !present) {
        processes.push_back({std::string(image_name), model_->new_pid(), 12'288, nullptr});
    } else if (!listed) {
        std::erase_if(processes, is_extra);
    }
}

void StandinOffice::set_commands_runnable(bool runnable) {
    Lock lock(model_->mutex);
    model_->commands_runnable = runnable;
}

void StandinOffice::set_initialize_fails(bool fails) {
    Lock lock(model_->mutex);
    model_->initialize_fails = fails;
}

// Presentations

void StandinOffice::open_presentation(std::string_view prog_id, std::string_view name,
                                      int slide_count) {
    // Checked before locking. A count of 0 is allowed and opens an empty presentation.
    if (slide_count < 0) {
        throw std::invalid_argument("stand-in office: negative slide count");
    }
    Lock lock(model_->mutex);
    auto app = app_or_throw(*model_, prog_id);
    // The new presentation replaces the active one and is appended last, which also makes it the
    // one close_presentation falls back to.
    app->active = std::make_shared<PresentationState>(
        std::string(name), drawn_slides(slide_count, title_of(name)), model_->new_id());
    app->presentations.push_back(app->active);
}

void StandinOffice::close_presentation(std::string_view prog_id) {
    Lock lock(model_->mutex);
    auto app = app_or_throw(*model_, prog_id);
    auto presentation = active_or_throw(*model_, prog_id);
    // Any show is ended and open is cleared before the presentation leaves the list, so objects
    // still holding it count it as gone.
    presentation->end_show();
    presentation->open = false;
    std::erase(app->presentations, presentation);
    // The newest remaining presentation becomes active, or none when the list is empty.
    app->active = app->presentations.empty() ? nullptr : app->presentations.back();
}

void StandinOffice::add_slide(std::string_view prog_id) {
    Lock lock(model_->mutex);
    auto presentation = active_or_throw(*model_, prog_id);
    // The new picture is numbered one past the current count: with 5 slides, it is drawn as slide
    // 6 under the presentation's title.
    presentation->add_slide(std::make_shared<SlideState>(SlideState{
        drawn_slide_picture(presentation->slide_count() + 1, title_of(presentation->name))}));
}

void StandinOffice::remove_slide(std::string_view prog_id, int number) {
    Lock lock(model_->mutex);
    auto presentation = active_or_throw(*model_, prog_id);
    check_slide_number(*presentation, number);
    presentation->remove_slide(number);
}

void StandinOffice::select_slide(std::string_view prog_id, int number) {
    Lock lock(model_->mutex);
    auto presentation = active_or_throw(*model_, prog_id);
    check_slide_number(*presentation, number);
    // Only the number is stored; Selection.SlideRange turns it into the slide when it is read.
    presentation->selected = number;
}

void StandinOffice::remove_editing_window(std::string_view prog_id) {
    Lock lock(model_->mutex);
    // A window id of 0 means there is no editing window: DocumentWindows then counts 0, and window
    // objects made earlier no longer match, so they fail as gone.
    active_or_throw(*model_, prog_id)->window_id = 0;
}

void StandinOffice::start_show_on_pc(std::string_view prog_id, int from_slide) {
    Lock lock(model_->mutex);
    auto presentation = active_or_throw(*model_, prog_id);
    check_slide_number(*presentation, from_slide);
    // Every show start takes a fresh id from the model, even when a show is already running.
    presentation->start_show(model_->new_id(), from_slide);
}

void StandinOffice::move_show_on_pc(std::string_view prog_id, int slide) {
    Lock lock(model_->mutex);
    auto presentation = active_or_throw(*model_, prog_id);
    // A show must be running before the slide is checked, so a missing show is reported before a
    // bad number.
    if (!presentation->show_running()) {
        throw std::logic_error("stand-in office: no show runs in " + presentation->name);
    }
    check_slide_number(*presentation, slide);
    presentation->show_position = slide;
}

void StandinOffice::end_show_on_pc(std::string_view prog_id) {
    Lock lock(model_->mutex);
    // Unlike move_show_on_pc, this does not demand a running show.
    active_or_throw(*model_, prog_id)->end_show();
}

// Failures

void StandinOffice::fail_member(std::string_view member, std::string_view message) {
    Lock lock(model_->mutex);
    // Stored under the lower-cased name, matching the case-blind member dispatch. Failing the same
    // member again replaces its message.
    model_->failures[lower_case(member)] = std::string(message);
}

void StandinOffice::clear_failures() {
    Lock lock(model_->mutex);
    model_->failures.clear();
}

// Observation

std::vector<std::string> StandinOffice::commands_run() const {
    Lock lock(model_->mutex);
    // Returns a copy taken under the lock, so the caller can iterate it while automation calls go
    // on.
    return model_->commands;
}

int StandinOffice::export_count() const {
    Lock lock(model_->mutex);
    return model_->export_count;
}

int StandinOffice::selected_slide(std::string_view prog_id) const {
    Lock lock(model_->mutex);
    const auto app = model_->current_app(prog_id);
    // Also 0 when the app is not running or has no active presentation.
    return app && app->active ? app->active->selected : 0;
}

std::optional<int> StandinOffice::show_position(std::string_view prog_id) const {
    Lock lock(model_->mutex);
    const auto app = model_->current_app(prog_id);
    if (!app || !app->active || !app->active->show_running()) {
        return std::nullopt;
    }
    return app->active->show_position;
}

bool StandinOffice::visible(std::string_view prog_id) const {
    Lock lock(model_->mutex);
    const auto app = model_->current_app(prog_id);
    return app && app->visible;
}

int StandinOffice::initialize_count() const {
    Lock lock(model_->mutex);
    return model_->initialize_count;
}

int StandinOffice::uninitialize_count() const {
    Lock lock(model_->mutex);
    return model_->uninitialize_count;
}

void StandinOffice::set_call_observer(std::function<void(std::string_view member)> observer) {
    Lock lock(model_->mutex);
    // An empty std::function clears the observer rather than storing an empty callable.
    model_->call_observer =
        observer ? std::make_shared<const CallObserver>(std::move(observer)) : nullptr;
}

// automation::Host

void StandinOffice::initialize_thread() {
    Lock lock(model_->mutex);
    // The count rises before the failure check, so failed initializations are counted too.
    ++model_->initialize_count;
    if (model_->initialize_fails) {
        throw AutomationError("CoInitialize failed: Catastrophic failure");
    }
}

void StandinOffice::uninitialize_thread() {
    Lock lock(model_->mutex);
    ++model_->uninitialize_count;
}

automation::ObjectPtr StandinOffice::get_active_object(std::string_view prog_id) {
    // An unknown ProgID fails before the lock is taken.
    if (!find_app_kind(prog_id)) {
        throw AutomationError("Invalid class string");
    }
    Lock lock(model_->mutex);
    auto app = model_->registered_app(prog_id);
    if (!app) {
        // A known ProgID without a registered instance, as after quit or unregister, gives this
        // text instead.
        throw AutomationError("Operation unavailable");
    }
    return make_application_object(model_, std::move(app));
}

automation::ObjectPtr StandinOffice::create_object(std::string_view prog_id) {
    const AppKind* kind = find_app_kind(prog_id);
    Lock lock(model_->mutex);
    // Only Kwpp.Application can be created, and only while it is marked installed. Any other
    // ProgID, even a known one, gives "Invalid class string".
    if (!kind || kind->prog_id != kKwppProgId || !model_->kwpp_installed) {
        throw AutomationError("Invalid class string");
    }
    // A single-instance application hands out the running instance.
    auto app = model_->registered_app(prog_id);
    if (!app) {
        // A new instance is launched, with false, only when no registered one exists; otherwise
        // the running one is shared.
        app = model_->launch(*kind, false);
    }
    return make_application_object(model_, std::move(app));
}

automation::ShellResult StandinOffice::run_command(std::string_view command_line) {
    Lock lock(model_->mutex);
    // Recorded before the runnable check, so commands_run also lists the commands that threw.
    model_->commands.emplace_back(command_line);
    if (!model_->commands_runnable) {
        throw AutomationError("The system cannot find the file specified.");
    }
    return run_shell_command(*model_, command_line);
}

}  // namespace tavlo::standin
