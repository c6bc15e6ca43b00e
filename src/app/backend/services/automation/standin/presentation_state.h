#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/services/automation/standin/slide_picture.h"

namespace tavlo::standin {

// A slide keeps its identity when others are added or removed, as in a real deck: its
// picture stays and only its index changes.
struct SlideState {
    std::shared_ptr<const SlidePicture> picture;
};

// One open presentation of a stand-in application. Guarded by the model's mutex.
class PresentationState {
  public:
    PresentationState(std::string name, std::vector<std::shared_ptr<SlideState>> slides,
                      std::uint64_t window_id);

    std::string name;
    std::vector<std::shared_ptr<SlideState>> slides;
    int selected = 0;  // 1-based; 0 when the deck is empty
    bool open = true;
    std::uint64_t window_id = 0;  // the editing window; 0 when there is none
    std::uint64_t show_id = 0;    // the running show; 0 when none runs
    // 1-based; slide_count() + 1 is the black screen after the last slide.
    int show_position = 0;

    int slide_count() const { return static_cast<int>(slides.size()); }
    bool show_running() const { return show_id != 0; }
    // 1-based index of the slide, 0 when it is no longer in the deck.
    int index_of(const SlideState& slide) const;

    void add_slide(std::shared_ptr<SlideState> slide);
    void remove_slide(int number);

    void start_show(std::uint64_t id, int from_slide);
    // Past the last slide comes the black end screen, then the show ends.
    void next();
    // Stays on slide 1.
    void previous();
    void end_show();
};

}  // namespace tavlo::standin
