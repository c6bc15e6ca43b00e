#include "app/ui/console_redirect.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>

namespace tavlo::console_redirect {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A GUI program starts with stdout and stderr attached to nothing: no descriptor (-2) or a
// descriptor without an operating-system handle.
bool stream_exists(std::FILE* stream) {
    const int fd = _fileno(stream);
    return fd >= 0 && _get_osfhandle(fd) >= 0;
}

}  // namespace

void redirect_to(const std::filesystem::path& path) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);

    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_TEXT | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        throw_errno("Cannot open " + path.string());
    }
    for (std::FILE* stream : {stdout, stderr}) {
        // A stream without a descriptor gets one first, so that _dup2 has something to replace.
        if (_fileno(stream) < 0 && std::freopen("NUL", "w", stream) == nullptr) {
            const int error_number = errno;
            _close(fd);
            errno = error_number;
            throw_errno("Cannot redirect to " + path.string());
        }
        if (_dup2(fd, _fileno(stream)) != 0) {
            const int error_number = errno;
            _close(fd);
            errno = error_number;
            throw_errno("Cannot redirect to " + path.string());
        }
    }
    _close(fd);

    // The Microsoft runtime has no line buffering (_IOLBF buffers fully), so the streams are
    // unbuffered: each printf or print_console_line call still reaches the file in one write.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void attach_missing_streams_to_null_device() {
    for (std::FILE* stream : {stdout, stderr}) {
        if (!stream_exists(stream)) {
            std::freopen("NUL", "w", stream);
        }
    }
}

}  // namespace tavlo::console_redirect
