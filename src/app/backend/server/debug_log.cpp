/*
 * Writes timestamped log records to one shared append-only file descriptor, falling back to
 * standard error until open succeeds, and formats exception chains into readable reports. A
 * process-wide LogFile holds the descriptor and path under a mutex; open swaps them, write builds
 * the whole record first and writes it under the lock, and current_path reads them. Line endings
 * are converted to the platform's form before writing. failure_report walks nested causes
 * recursively, printing the innermost first, then the throw site and type of each.
 */
#include "app/backend/server/debug_log.h"

#include <boost/core/demangle.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <typeinfo>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavlo::debug_log {
namespace {

#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
// Append mode places every write at the current end of file, even when other descriptors write to
// it too; the no-inherit flag keeps the descriptor out of child processes.
int open_for_append(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* data, std::size_t size) {
    return ::_write(fd, data, static_cast<unsigned>(size));
}
void close_fd(int fd) {
    ::_close(fd);
}
constexpr int stderr_fd = 2;
#else
constexpr std::string_view line_end = "\n";
int open_for_append(const std::filesystem::path& path) {
    // Same flags as the Windows branch; 0644 gives the owner read and write and everyone else
    // read.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}
long write_some(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
void close_fd(int fd) {
    ::close(fd);
}
constexpr int stderr_fd = STDERR_FILENO;
#endif

// One descriptor opened for appending and one write call per record: the record is never
// buffered, so it reaches the file before the call returns and cannot be split by the
// console lines that other threads write into the same file through their own descriptor.
struct LogFile {
    std::mutex mutex;
    int fd = -1;
    std::filesystem::path path;
};

LogFile& log_file() {
    // Never destroyed: other threads may still log while the process exits.
    static LogFile* const instance = new LogFile();
    return *instance;
}

// Loops because a write may accept only part of the bytes; an interrupted call is retried, and any
// other error or a zero-byte write ends the record silently.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        long written = write_some(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nowhere left to report a failing log
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return "INFO";
        case Level::Warning:
            return "WARNING";
        case Level::Error:
            return "ERROR";
        case Level::Critical:
            return "CRITICAL";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "INFO";
}

// "YYYY-MM-DD HH:MM:SS,mmm" in local time.
std::string timestamp_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, 0 to 999, since time_t drops them.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &seconds);
#else
    ::localtime_r(&seconds, &local);
#endif
    char text[40] = {};
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // strftime writes 19 characters and ",%03d" adds 4, so 7 milliseconds become ",007" and the
    // whole stays well under 40 bytes.
    std::snprintf(text + length, sizeof text - length, ",%03d", static_cast<int>(millis.count()));
    return text;
}

// Applies to the whole record, including newlines inside the message: on Windows "a\nb\n" becomes
// "a\r\nb\r\n", elsewhere the text is unchanged.
std::string with_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size() + line_end.size());
    for (char c : text) {
        if (c == '\n') {
            out += line_end;
        } else {
            out += c;
        }
    }
    return out;
}

void append_report(std::string& out, const std::exception& failure) {
    // A cause wrapped with std::throw_with_nested is reported first, as it came first.
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
        nested != nullptr && nested->nested_ptr() != nullptr) {
        try {
            nested->rethrow_nested();
        } catch (const std::exception& cause) {
            append_report(out, cause);
            out += "\n\nThe above exception was the direct cause of the following exception:\n\n";
        } catch (...) {
            out += "(a cause that is not a std::exception)";
            out += "\n\nThe above exception was the direct cause of the following exception:\n\n";
        }
    }

    out += "Traceback (most recent call last):\n";
    // Exceptions raised through boost::throw_exception (all of Asio and Beast) carry the place
    // they were thrown from; that is as much of the call chain as C++ keeps for a caught one.
    const char* const* file = boost::get_error_info<boost::throw_file>(failure);
    const int* line = boost::get_error_info<boost::throw_line>(failure);
    const char* const* function = boost::get_error_info<boost::throw_function>(failure);
    if (file != nullptr && *file != nullptr) {
        out += "  File \"";
        out += *file;
        out += "\", line ";
        out += std::to_string(line != nullptr ? *line : 0);
        if (function != nullptr && *function != nullptr) {
            out += ", in ";
            out += *function;
        }
        out += '\n';
    } else {
        out += "  (call trace not available)\n";
    }

    out += boost::core::demangle(typeid(failure).name());
    const std::string_view message = failure.what();
    if (!message.empty()) {
        out += ": ";
        out += message;
    }
}

}  // namespace

bool open(const std::filesystem::path& path) {
    // Opened before taking the lock so a slow open does not hold up writers; on failure the
    // previous descriptor stays in use.
    const int fd = open_for_append(path);
    LogFile& file = log_file();
    std::lock_guard lock(file.mutex);
    if (fd < 0) {
        return false;
    }
    if (file.fd >= 0) {
        close_fd(file.fd);
    }
    file.fd = fd;
    file.path = path;
    return true;
}

std::filesystem::path default_path() {
#ifdef _WIN32
    const char* home = std::getenv("USERPROFILE");
#else
    const char* home = std::getenv("HOME");
#endif
    // Without the variable the directory is empty and the result is just the file name, relative
    // to the working directory.
    const std::filesystem::path directory = home != nullptr ? home : "";
    return directory / "tavlo_debug.log";
}

std::filesystem::path current_path() {
    LogFile& file = log_file();
    std::lock_guard lock(file.mutex);
    return file.fd >= 0 ? file.path : default_path();
}

// The record is built and converted fully outside the lock; the lock covers only the write, so
// records from different threads in this process do not interleave.
void write(Level level, std::string_view message, std::string_view logger) {
    std::string record = timestamp_now();
    record += " - ";
    record += logger;
    record += " - ";
    record += level_name(level);
    record += " - ";
    record += message;
    record += '\n';
    record = with_line_ends(record);

    LogFile& file = log_file();
    std::lock_guard lock(file.mutex);
    write_all(file.fd >= 0 ? file.fd : stderr_fd, record);
}

std::string failure_report(const std::exception& failure) {
    std::string report;
    append_report(report, failure);
    return report;
}

}  // namespace tavlo::debug_log
