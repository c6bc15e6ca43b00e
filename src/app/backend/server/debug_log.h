#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

// The program's one log file, "tavlo_debug.log" in the home directory. Any thread may write;
// each record reaches the file whole and flushed, so the last record before an immediate
// process end is on disk.
namespace tavlo::debug_log {

enum class Level { Debug, Info, Warning, Error, Critical };

// Opens the file for appending; called once at program start. Records written before
// (or when the file cannot be opened) go to standard error instead. Returns whether the
// file could be opened. Opening again switches to the new file.
bool open(const std::filesystem::path& path);
std::filesystem::path default_path();
// The file records go to: the one given to the last successful open(), else default_path().
// The console is redirected into this same file.
std::filesystem::path current_path();

void write(Level level, std::string_view message, std::string_view logger = "root");
inline void info(std::string_view message) {
    write(Level::Info, message);
}
inline void warning(std::string_view message) {
    write(Level::Warning, message);
}
inline void error(std::string_view message) {
    write(Level::Error, message);
}
inline void critical(std::string_view message) {
    write(Level::Critical, message);
}

// The failure report: where it arose as far as the platform tells, then its kind and its
// message, over several lines.
std::string failure_report(const std::exception& failure);

}  // namespace tavlo::debug_log
