#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/backend/services/automation/standin/presentation_state.h"

namespace tavlo::standin {

// What the automation names of one kind of application answer to.
struct AppKind {
    std::string_view prog_id;
    std::string_view name;
    std::string_view image_name;
};

// The kind registered under prog_id (compared without case), or nullptr.
const AppKind* find_app_kind(std::string_view prog_id);

struct AppState {
    const AppKind* kind = nullptr;
    bool alive = true;
    bool registered = true;
    bool visible = false;
    int pid = 0;
    std::vector<std::shared_ptr<PresentationState>> presentations;
    std::shared_ptr<PresentationState> active;
};

struct ProcessEntry {
    std::string image_name;
    int pid = 0;
    int memory_kb = 0;
    std::shared_ptr<AppState> app;  // nullptr for an extra entry set by a test
};

using CallObserver = std::function<void(std::string_view member)>;

// The state of the whole stand-in office, shared by the host and every automation object.
// Every field is guarded by `mutex`.
class StandinModel {
  public:
    std::mutex mutex;

    std::vector<std::shared_ptr<AppState>> apps;  // living applications, oldest first
    std::vector<ProcessEntry> processes;          // in start order
    bool kwpp_installed = false;
    bool commands_runnable = true;
    bool initialize_fails = false;
    std::map<std::string, std::string> failures;  // lower-cased member name → message
    std::vector<std::string> commands;
    int export_count = 0;
    int initialize_count = 0;
    int uninitialize_count = 0;
    std::shared_ptr<const CallObserver> call_observer;

    // The registered, living application of prog_id, or nullptr.
    std::shared_ptr<AppState> registered_app(std::string_view prog_id) const;
    // The registered application of prog_id, else its newest living one, or nullptr.
    std::shared_ptr<AppState> current_app(std::string_view prog_id) const;
    // Starts an application with its process; no presentation open.
    std::shared_ptr<AppState> launch(const AppKind& kind, bool visible);
    // The application dies: its objects fail from now on and its process is gone.
    void kill(const std::shared_ptr<AppState>& app);
    // Ends every process of that image name (compared without case); returns the ended ones.
    std::vector<ProcessEntry> kill_processes(std::string_view image_name);

    std::uint64_t new_id() { return next_id_++; }
    int new_pid() {
        const int pid = next_pid_;
        next_pid_ += 4;  // Windows process ids are multiples of 4
        return pid;
    }
    // The scripted failure message of a member, or nullptr.
    const std::string* failure_of(std::string_view member) const;

  private:
    std::uint64_t next_id_ = 1;
    int next_pid_ = 4812;
};

}  // namespace tavlo::standin
