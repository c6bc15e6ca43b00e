/*
 * Builds the line with its newline before locking, then writes it with one fwrite and flushes
 * under a shared mutex.
 */
#include "console_line.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tavlo {

// The mutex is a function-local static, so every caller in the process shares it and the lock
// covers only the write and flush.
void print_console_line(std::string_view line) {
    static std::mutex console_mutex;
    std::string whole(line);
    whole += '\n';
    std::lock_guard lock(console_mutex);
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tavlo
