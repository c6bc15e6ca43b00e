#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// What a slide looks like when exported: JPEG bytes made on first use and kept, so repeated
// exports cost a file write only.
namespace tavlo::standin {

class SlidePicture {
  public:
    virtual ~SlidePicture() = default;

    // Throws automation::AutomationError when the picture cannot be made.
    std::shared_ptr<const std::string> jpeg_bytes() const;

  protected:
    virtual std::string encode() const = 0;

  private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const std::string> bytes_;
};

// A drawn slide (number and title); equal slides share one picture across offices.
std::shared_ptr<const SlidePicture> drawn_slide_picture(int number, std::string_view title);

// A picture file shown as a slide: JPEG files as they are, other formats converted.
std::shared_ptr<const SlidePicture> file_slide_picture(std::filesystem::path path);

}  // namespace tavlo::standin
