/*
 * Implements the model's lookups and its process bookkeeping: which application answers a program
 * id, starting and killing applications, and scripted failures. Applications and process entries
 * are kept in step. launch appends one of each, kill marks the application dead and unregistered
 * and removes both, and kill_processes routes matching entries that have an application through
 * kill. Names are compared without case throughout, and failure lookups lower-case the member name
 * to match the keys of failures.
 */
#include "app/backend/services/automation/standin/standin_model.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app/backend/services/automation/standin/com_coercion.h"

namespace tavlo::standin {

namespace {

// Lookups scan in this order and stop at the first case-insensitive match. Two program ids share
// one name and one image name, so killing that image name ends applications of both.
constexpr std::array<AppKind, 3> kAppKinds = {{
    {"Kwpp.Application", "WPS Presentation", "wpp.exe"},
    {"Wpp.Application", "WPS Presentation", "wpp.exe"},
    {"PowerPoint.Application", "Microsoft PowerPoint", "POWERPNT.EXE"},
}};

std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

const AppKind* find_app_kind(std::string_view prog_id) {
    for (const auto& kind : kAppKinds) {
        if (same_name_ignoring_case(kind.prog_id, prog_id)) {
            return &kind;
        }
    }
    return nullptr;
}

// Scans apps in start order, so when several applications of one id are registered, the oldest
// wins.
std::shared_ptr<AppState> StandinModel::registered_app(std::string_view prog_id) const {
    for (const auto& app : apps) {
        if (app->registered && same_name_ignoring_case(app->kind->prog_id, prog_id)) {
            return app;
        }
    }
    return nullptr;
}

std::shared_ptr<AppState> StandinModel::current_app(std::string_view prog_id) const {
    if (auto app = registered_app(prog_id)) {
        return app;
    }
    // Falls back to the newest application of that id by scanning from the back, whether or not it
    // is registered.
    for (auto it = apps.rbegin(); it != apps.rend(); ++it) {
        if (same_name_ignoring_case((*it)->kind->prog_id, prog_id)) {
            return *it;
        }
    }
    return nullptr;
}

std::shared_ptr<AppState> StandinModel::launch(const AppKind& kind, bool visible) {
    auto app = std::make_shared<AppState>();
    app->kind = &kind;
    app->visible = visible;
    app->pid = new_pid();
    apps.push_back(app);
    // Each launch adds one process with memory_kb 86'412 and a link back to the application, which
    // kill later uses to find and remove it.
    processes.push_back({std::string(kind.image_name), app->pid, 86'412, app});
    return app;
}

void StandinModel::kill(const std::shared_ptr<AppState>& app) {
    // The flags are cleared before erasing, so objects still holding this AppState fail their
    // existence check from then on.
    app->alive = false;
    app->registered = false;
    std::erase(apps, app);
    std::erase_if(processes, [&](const ProcessEntry& entry) { return entry.app == app; });
}

std::vector<ProcessEntry> StandinModel::kill_processes(std::string_view image_name) {
    // Matches are collected first and removed in a second pass, so the loop over processes never
    // erases from it while iterating.
    std::vector<ProcessEntry> killed;
    for (const auto& entry : processes) {
        if (same_name_ignoring_case(entry.image_name, image_name)) {
            killed.push_back(entry);
        }
    }
    for (const auto& entry : killed) {
        // Entries with an application die through kill, which also removes the application.
        // Entries added by a test without an application are removed by pid.
        if (entry.app) {
            kill(entry.app);
        } else {
            std::erase_if(processes, [&](const ProcessEntry& e) { return e.pid == entry.pid; });
        }
    }
    return killed;
}

const std::string* StandinModel::failure_of(std::string_view member) const {
    // The member is lower-cased, so "Open" and "OPEN" both find a failure stored under "open".
    const auto it = failures.find(lower_case(member));
    return it == failures.end() ? nullptr : &it->second;
}

}  // namespace tavlo::standin
