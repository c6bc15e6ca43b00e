#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/backend/services/automation/standin/standin_office.h"
#include "standin_test_helpers.h"

namespace tavlo::standin {
namespace {

using automation::Value;
using namespace testing;

struct IndexCase {
    std::string label;
    Value index;
    std::string outcome;  // the slide index reached, or the error text
};

class IndexCoercionTest : public ::testing::TestWithParam<IndexCase> {};

// Index arguments are converted as COM converts them for an integer parameter.
TEST_P(IndexCoercionTest, SlidesItemAndGotoSlideConvertLikeCom) {
    const auto office = StandinOffice::create_default();
    const auto presentation = active_presentation(*office);
    const auto slides = get_object(presentation, "Slides");
    std::string reached;
    // error_of yields "(no error)" when the call throws nothing; only then is reached the outcome.
    const std::string error = error_of([&] {
        reached = std::to_string(get_integer(item(slides, GetParam().index), "SlideIndex"));
    });
    EXPECT_EQ(error == "(no error)" ? reached : error, GetParam().outcome);

    // Running the slide show first lets show_view find a view on which to call GotoSlide.
    get_object(presentation, "SlideShowSettings")->call("Run");
    const auto view = show_view(presentation);
    const std::string show_error = error_of([&] {
        view->call("GotoSlide", {GetParam().index});
        reached = std::to_string(get_integer(view, "CurrentShowPosition"));
    });
    std::string show_outcome = GetParam().outcome;
    // "Slides.Item" is 11 characters; only the range error names its method, so only it is
    // rewritten for GotoSlide.
    if (show_outcome.starts_with("Slides.Item")) {
        show_outcome.replace(0, 11, "SlideShowView.GotoSlide");
    }
    EXPECT_EQ(show_error == "(no error)" ? reached : show_error, show_outcome);
}

const std::string kMismatch = "Type mismatch.";

// Each instance is named by its label. 5'000'000'000 is above 2,147,483,647, so it overflows, as
// do 1e300, infinity and "1e20". Zero converts but lies outside slides 1 to 5.
INSTANTIATE_TEST_SUITE_P(
    Values, IndexCoercionTest,
    ::testing::Values(
        IndexCase{"integer", std::int64_t{2}, "2"}, IndexCase{"double", 3.0, "3"},
        IndexCase{"double_rounds_down", 2.4, "2"}, IndexCase{"half_rounds_to_even_down", 2.5, "2"},
        IndexCase{"half_rounds_to_even_up", 3.5, "4"},
        IndexCase{"numeric_text", std::string("3"), "3"},
        IndexCase{"padded_text", std::string(" 4 "), "4"},
        IndexCase{"fractional_text", std::string("1.5"), "2"},
        IndexCase{"word", std::string("two"), kMismatch},
        IndexCase{"empty_text", std::string(""), kMismatch},
        IndexCase{"nan_text", std::string("nan"), kMismatch},
        IndexCase{"hex_text", std::string("0x2"), kMismatch}, IndexCase{"boolean", true, kMismatch},
        IndexCase{"empty", Value{}, kMismatch},
        IndexCase{"huge_integer", std::int64_t{5'000'000'000}, "Overflow."},
        IndexCase{"huge_double", 1e300, "Overflow."},
        IndexCase{"infinity", std::numeric_limits<double>::infinity(), "Overflow."},
        IndexCase{"huge_text", std::string("1e20"), "Overflow."},
        IndexCase{"zero", std::int64_t{0},
                  "Slides.Item : Integer out of range. 0 is not in the valid range of 1 to 5."}),
    [](const auto& info) { return info.param.label; });

// An object passed where an index is expected is a type mismatch, the same error as for text that
// is not a number.
TEST(IndexCoercionObjectTest, AnObjectIsNoIndex) {
    const auto office = StandinOffice::create_default();
    const auto presentation = active_presentation(*office);
    const auto slides = get_object(presentation, "Slides");
    EXPECT_EQ(error_of([&] { item(slides, Value{presentation}); }), "Type mismatch.");
}

}  // namespace
}  // namespace tavlo::standin
