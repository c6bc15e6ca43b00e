#include "app/backend/services/wps_service/wps_worker.h"

#include "app/backend/server/slide_image_future.h"
#include "worker_fixture.h"

namespace tavlo::testing {
namespace {

using standin::kKwppProgId;
using standin::StandinOffice;

// Bytes count as JPEG when they start with the FF D8 marker and end with FF D9. The size guard
// keeps both compares inside the string, so a string of only four bytes is rejected.
bool is_jpeg(const std::string& bytes) {
    return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 &&
           bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

// Keys are collected in iteration order, so comparing the result with a vector checks both which
// keys are present and their order.
std::vector<std::string> keys_of(const OutgoingMessage& message) {
    std::vector<std::string> keys;
    for (const auto& entry : message) {
        keys.emplace_back(entry.key());
    }
    return keys;
}

class WorkerPreview : public WorkerFixture {
  protected:
    // Connecting produces a report and lines of its own. The test below on a failed export expects
    // reports to be empty after SetUp, which shows that forget_output clears both reports and
    // lines.
    void SetUp() override {
        worker->connect_wps();
        forget_output();
    }
};

// Besides the seven keys in fixed order, the worker remembers index 2, count 5 and not playing.
// The failed-export test relies on this remembered state changing only when a preview succeeds.
TEST_F(WorkerPreview, ReportsTheCurrentSlideWithItsPicture) {
    office->select_slide(kKwppProgId, 2);
    worker->send_preview();
    const auto& report = last_report();
    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"type", "current_index", "total_count",
                                                         "image", "status", "app_type", "title"}));
    EXPECT_EQ(report.at("current_index"), 2);
    EXPECT_EQ(report.at("total_count"), 5);
    EXPECT_EQ(report.at("status"), "stopped");
    EXPECT_EQ(report.at("app_type"), "WPS");
    EXPECT_EQ(report.at("title"), "Demo");
    EXPECT_TRUE(is_jpeg(decoded_preview_image(report)));
    EXPECT_EQ(worker->last_index(), 2);
    EXPECT_EQ(worker->last_count(), 5);
    EXPECT_FALSE(worker->last_playing_state());
}

// With slide 2 selected and a show running at slide 4, the show position wins and the status
// becomes "playing".
TEST_F(WorkerPreview, DuringAShowReportsTheShownSlideNotTheSelectedOne) {
    office->select_slide(kKwppProgId, 2);
    office->start_show_on_pc(kKwppProgId, 4);
    worker->send_preview();
    EXPECT_EQ(last_report().at("current_index"), 4);
    EXPECT_EQ(last_report().at("status"), "playing");
    EXPECT_TRUE(worker->last_playing_state());
}

// Once the editing window is gone, no position can be read, so index 1 is reported even though
// slide 3 was selected.
TEST_F(WorkerPreview, FallsBackToSlideOneWhenNoPositionCanBeRead) {
    office->select_slide(kKwppProgId, 3);
    office->remove_editing_window(kKwppProgId);
    worker->send_preview();
    EXPECT_EQ(last_report().at("current_index"), 1);
    EXPECT_EQ(last_report().at("status"), "stopped");
}

// Each case builds a fresh worker over an empty office, so connect_wps reports that file alone.
// The name is cut at its last dot: "a.b.pptx" gives "a.b", a name with no dot is kept whole,
// ".pptx" gives an empty title, and non-ASCII names are cut the same way.
TEST_F(WorkerPreview, TitleIsTheNameBeforeItsLastDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.b.pptx", "a.b"}, {"Lesson", "Lesson"}, {".pptx", ""}, {"讲义.pptx", "讲义"}};
    for (const auto& [name, title] : cases) {
        make_worker(StandinOffice::create_empty());
        office->launch(kKwppProgId);
        office->open_presentation(kKwppProgId, name, 2);
        worker->connect_wps();
        EXPECT_EQ(last_report().at("title"), title) << name;
    }
}

// A Name member that throws does not fail the preview; a fixed generic title is reported instead.
TEST_F(WorkerPreview, UnreadableNameGivesTheGenericTitle) {
    office->fail_member("Name", "Name is not available");
    worker->send_preview();
    EXPECT_EQ(last_report().at("title"), "PPT演示");
}

// When Export fails, no report is sent and one line carries the error text. last_index stays at 1,
// the value from connecting, not the selected 3, so the remembered state is updated only after a
// successful export.
TEST_F(WorkerPreview, FailedExportSendsNothingAndKeepsThePreviewMemory) {
    office->select_slide(kKwppProgId, 3);
    office->fail_member("Export", "Disk full");
    worker->send_preview();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"Preview export error: Disk full"});
    EXPECT_EQ(worker->last_index(), 1);
}

// Moving past slide 5 of 5 leaves a show position that names no slide. Only an error line is
// logged; rfind at position 0 checks that the line starts with the prefix.
TEST_F(WorkerPreview, AShowPositionPastTheLastSlideFailsTheExport) {
    office->start_show_on_pc(kKwppProgId, 5);
    worker->next_slide();  // the black end-of-show screen names no slide
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Preview export error: ", 0), 0u) << lines[0];
}

// Indices 0 and 6 fall outside 1..5 and settle the future with "Index out of bounds"; 1 and 5 give
// JPEG bytes. A zero wait must already hold a result, so the future is settled before
// handle_get_slide_image returns. Asking for slide 5 again must not raise export_count, so an
// exported picture is reused.
TEST_F(WorkerPreview, SlidePicturesAreCheckedAndExportedOnce) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Index out of bounds"}, {1, nullptr}, {5, nullptr}, {6, "Index out of bounds"}};
    for (const auto& [index, error] : cases) {
        SlideImageFuture future;
        worker->handle_get_slide_image(index, &future);
        const auto result = future.wait_for(std::chrono::milliseconds(0));
        ASSERT_TRUE(result.has_value()) << index;
        if (error != nullptr) {
            EXPECT_FALSE(result->ok);
            EXPECT_EQ(result->error, error);
        } else {
            EXPECT_TRUE(result->ok);
            EXPECT_TRUE(is_jpeg(result->bytes)) << index;
        }
    }

    const int exports_before = office->export_count();
    SlideImageFuture again;
    worker->handle_get_slide_image(5, &again);
    EXPECT_EQ(office->export_count(), exports_before) << "slide 5 was exported already";
    EXPECT_TRUE(again.wait_for(std::chrono::milliseconds(0))->ok);
}

// The text of the Export failure reaches the future's error unchanged.
TEST_F(WorkerPreview, ExportFailureReachesTheRequester) {
    office->fail_member("Export", "Export failed: access denied");
    SlideImageFuture future;
    worker->handle_get_slide_image(2, &future);
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0))->error, "Export failed: access denied");
}

// A future that already holds an error, or a null future, makes the call throw instead of settling
// anything.
TEST_F(WorkerPreview, AnAlreadySettledFutureMakesTheOperationFail) {
    SlideImageFuture future;
    future.set_error("cancelled");
    EXPECT_THROW(worker->handle_get_slide_image(2, &future), std::exception);
    EXPECT_THROW(worker->handle_get_slide_image(2, nullptr), std::exception);
}

class WorkerWithoutPresentation : public WorkerFixture {
  protected:
    void SetUp() override {
        make_worker(StandinOffice::create_empty());
        office->launch(kKwppProgId);
        worker->connect_wps();
        forget_output();
    }
};

// With nothing open, the report is fixed: zeros, an empty image, "no_ppt" and a fixed title, and
// there is no app_type key. A slide-picture request fails with "No presentation open".
TEST_F(WorkerWithoutPresentation, PreviewAndSlidePicturesSayNothingIsOpen) {
    worker->send_preview();
    EXPECT_EQ(
        to_json_text(last_report()),
        R"({"type":"update","current_index":0,"total_count":0,"image":"","status":"no_ppt","title":"未打开PPT"})");
    SlideImageFuture future;
    worker->handle_get_slide_image(1, &future);
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0))->error, "No presentation open");
}

}  // namespace
}  // namespace tavlo::testing
