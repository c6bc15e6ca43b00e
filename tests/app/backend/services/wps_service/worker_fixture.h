#pragma once

#include "app/backend/services/automation/standin/standin_office.h"
#include "app/backend/services/wps_service/wps_worker.h"
#include "support/fake_worker_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavlo::testing {

// A worker on the scripted stand-in office and the fake clock, with its console lines and
// reports recorded together with the fake time at which they were made.
class WorkerFixture : public ::testing::Test {
  protected:
    WorkerFixture();
    void make_worker(std::shared_ptr<standin::StandinOffice> office);

    // Puts the commands, then "stop", and runs the worker loop on this thread.
    void run_with(std::vector<WorkerCommand> commands);
    // Runs the loop until the fake clock passes `seconds` after start, then stops it.
    void run_for(double seconds, std::vector<WorkerCommand> commands = {});

    void forget_output();
    const OutgoingMessage& last_report() const;
    std::vector<std::string> statuses() const;

    static WorkerCommand command(std::string_view json_object_text);

    std::shared_ptr<standin::StandinOffice> office;
    std::shared_ptr<FakeWorkerClock> clock = std::make_shared<FakeWorkerClock>();
    CommandQueue queue;
    std::unique_ptr<WPSWorker> worker;

    std::vector<std::string> lines;
    std::vector<OutgoingMessage> reports;
    std::vector<double> report_times;
    // When set, the next report throws this text instead of being recorded.
    std::optional<std::string> fail_next_report;
};

// The JPEG bytes inside a preview's data URL.
std::string decoded_preview_image(const OutgoingMessage& report);

}  // namespace tavlo::testing
