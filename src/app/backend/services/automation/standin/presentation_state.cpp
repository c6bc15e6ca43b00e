#include "app/backend/services/automation/standin/presentation_state.h"

#include <algorithm>
#include <utility>

namespace tavlo::standin {

PresentationState::PresentationState(std::string name,
                                     std::vector<std::shared_ptr<SlideState>> slides,
                                     std::uint64_t window_id)
    : name(std::move(name)),
      slides(std::move(slides)),
      selected(this->slides.empty() ? 0 : 1),
      window_id(window_id) {}

int PresentationState::index_of(const SlideState& slide) const {
    for (std::size_t i = 0; i < slides.size(); ++i) {
        if (slides[i].get() == &slide) {
            // Slides are found by address, so a slide is still located after others are inserted
            // before it; 0 means it was removed.
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

void PresentationState::add_slide(std::shared_ptr<SlideState> slide) {
    slides.push_back(std::move(slide));
    // Adding to an empty deck selects the new slide; otherwise the selection stays where it was.
    if (selected == 0) {
        selected = 1;
    }
}

void PresentationState::remove_slide(int number) {
    // number is 1-based and not checked here: removing slide 2 of 3 erases slides[1].
    slides.erase(slides.begin() + (number - 1));
    // The selection moves to the slide that took the removed one's place, or the new last.
    if (selected > number) {
        --selected;
    }
    // Removing slide 3 of 3 while it is selected leaves 3, which min lowers to 2; removing the
    // only slide leaves 0.
    selected = std::min(selected, slide_count());
    if (show_running()) {
        if (show_position > number) {
            --show_position;
        }
        if (slides.empty()) {
            end_show();
        } else {
            // A show on the end screen, position 4 of 3 slides, drops to 3 when slide 2 goes,
            // still the end screen of the 2 left.
            show_position = std::min(show_position, slide_count() + 1);
        }
    }
}

void PresentationState::start_show(std::uint64_t id, int from_slide) {
    show_id = id;
    show_position = from_slide;
}

void PresentationState::next() {
    // From the end screen, position count + 1, next ends the show; from the last slide it moves to
    // that end screen.
    if (show_position > slide_count()) {
        end_show();
    } else {
        ++show_position;
    }
}

void PresentationState::previous() {
    if (show_position > 1) {
        --show_position;
    }
}

void PresentationState::end_show() {
    // Zero in both fields marks that no show runs; show_running reads only show_id.
    show_id = 0;
    show_position = 0;
}

}  // namespace tavlo::standin
