#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backend/services/automation/automation.h"

// An in-process presentation application for systems without COM: it answers the same
// members by name as WPS Presentation and PowerPoint do, keeps its own process table for
// "tasklist" / "taskkill", and can be scripted by tests (apps that die, failing members,
// slides added or removed, a show moved from the PC). Every method is thread-safe.
//
// Scripting an application that is not running, a presentation that is not open or a slide
// that does not exist throws std::logic_error: that is a mistake in the test. The scripting
// calls act on the registered instance of prog_id, else on its newest living one, and on
// its active presentation. A slide keeps its picture when others are added or removed.
namespace tavlo::standin {

inline constexpr std::string_view kKwppProgId = "Kwpp.Application";
inline constexpr std::string_view kWppProgId = "Wpp.Application";
inline constexpr std::string_view kPowerPointProgId = "PowerPoint.Application";

class StandinModel;

class StandinOffice : public automation::Host {
  public:
    // A running "Kwpp.Application" with "Demo.pptx" (5 slides) open, slide 1 selected, no
    // show; TAVLO_DECK=<folder> presents that folder's pictures instead.
    static std::shared_ptr<StandinOffice> create_default();
    // Nothing installed, nothing running.
    static std::shared_ptr<StandinOffice> create_empty();

    explicit StandinOffice(std::shared_ptr<StandinModel> model);
    ~StandinOffice() override;

    // Applications and processes
    void set_installed(bool kwpp_installed);  // whether create_object("Kwpp.Application") works
    void launch(std::string_view prog_id);    // app running + registered + process listed; visible
    void quit(std::string_view prog_id);      // app dies; its objects fail; process gone
    void unregister(std::string_view prog_id);  // process still listed, no automation object
    // Extra tasklist entries, besides the applications' own processes.
    void set_process_listed(std::string_view image_name, bool listed);
    void set_commands_runnable(bool runnable);  // false: run_command throws
    void set_initialize_fails(bool fails);

    // Presentations (of the given app)
    void open_presentation(std::string_view prog_id, std::string_view name,
                           int slide_count);            // becomes active, slide 1 selected
    void close_presentation(std::string_view prog_id);  // closes the active one
    void add_slide(std::string_view prog_id);           // appended at the end
    void remove_slide(std::string_view prog_id, int number);
    void select_slide(std::string_view prog_id, int number);
    void remove_editing_window(std::string_view prog_id);  // Windows(1) then fails
    void start_show_on_pc(std::string_view prog_id, int from_slide = 1);
    void move_show_on_pc(std::string_view prog_id, int slide);
    void end_show_on_pc(std::string_view prog_id);

    // Failures: any get/put/call of that member name throws AutomationError(message).
    void fail_member(std::string_view member, std::string_view message);
    void clear_failures();

    // Observation
    std::vector<std::string> commands_run() const;       // every command line given to run_command
    int export_count() const;                            // Export calls that wrote a file
    int selected_slide(std::string_view prog_id) const;  // 0 when nothing is selected
    std::optional<int> show_position(std::string_view prog_id) const;  // nullopt when no show
    bool visible(std::string_view prog_id) const;
    int initialize_count() const;
    int uninitialize_count() const;

    // Called at the start of every member access with the member name (latency benchmarks).
    void set_call_observer(std::function<void(std::string_view member)> observer);

    // automation::Host
    void initialize_thread() override;
    void uninitialize_thread() override;
    automation::ObjectPtr get_active_object(std::string_view prog_id) override;
    automation::ObjectPtr create_object(std::string_view prog_id) override;
    automation::ShellResult run_command(std::string_view command_line) override;

  private:
    std::shared_ptr<StandinModel> model_;
};

}  // namespace tavlo::standin
