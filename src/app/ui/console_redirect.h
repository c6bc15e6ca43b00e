#pragma once

#include <filesystem>

// Process-wide console output: once redirected, every thread's standard output and standard
// error, through stdio or iostreams, append to one file line by line.
namespace tavlo::console_redirect {

// Points standard output and standard error at the end of `path` (created when missing) and
// makes both line-buffered, so a line reaches the file whole. Throws std::system_error when
// the file cannot be opened; the streams are then left as they were.
void redirect_to(const std::filesystem::path& path);

// For a process without a console: a standard stream that does not exist at all is pointed
// at the null device so that writing to it is harmless. Existing streams stay as they are.
void attach_missing_streams_to_null_device();

}  // namespace tavlo::console_redirect
