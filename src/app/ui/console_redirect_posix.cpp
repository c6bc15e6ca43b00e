#include "app/ui/console_redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace tavlo::console_redirect {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Room for a whole long line (a JSON record, a stack of QR rows) so it goes out in one write;
// the streams keep these buffers for the rest of the process.
constexpr std::size_t line_buffer_bytes = 64 * 1024;
char stdout_buffer[line_buffer_bytes];
char stderr_buffer[line_buffer_bytes];

bool stream_exists(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

void redirect_to(const std::filesystem::path& path) {
    // Whatever is still buffered belongs to where the streams pointed so far.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);

    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw_errno("Cannot open " + path.string());
    }
    // Descriptor level, so that every thread and every writer (stdio, iostreams, libraries
    // writing to fd 1 or 2) follows. dup2 leaves close-on-exec off on the copies.
    if (::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
        const int error_number = errno;
        ::close(fd);
        errno = error_number;
        throw_errno("Cannot redirect to " + path.string());
    }
    ::close(fd);

    // Line-buffered: each line goes out in one write, never mixed into a log record, and is in
    // the file as soon as it ends.
    std::setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
    std::setvbuf(stderr, stderr_buffer, _IOLBF, sizeof stderr_buffer);
}

void attach_missing_streams_to_null_device() {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (stream_exists(fd)) {
            continue;
        }
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd < 0) {
            continue;
        }
        if (null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

}  // namespace tavlo::console_redirect
