#include "worker_fixture.h"

#include <boost/beast/core/detail/base64.hpp>
#include <boost/json/parse.hpp>

namespace tavlo::testing {

WorkerFixture::WorkerFixture() {
    // Every test starts on the default office unless it calls make_worker again.
    make_worker(standin::StandinOffice::create_default());
}

void WorkerFixture::make_worker(std::shared_ptr<standin::StandinOffice> new_office) {
    office = std::move(new_office);
    // Assigning the new worker destroys any previous one; the recorded output vectors are kept.
    worker = std::make_unique<WPSWorker>(
        queue,
        [this](OutgoingMessage message) {
            // A one-shot failure: the text is cleared before throwing, so only this report fails
            // and the next is recorded.
            if (fail_next_report) {
                std::string text = *fail_next_report;
                fail_next_report.reset();
                throw std::runtime_error(text);
            }
            reports.push_back(std::move(message));
            // The fake time of each report is kept beside it, at the same index.
            report_times.push_back(clock->elapsed());
        },
        office, clock, [this](std::string_view line) { lines.emplace_back(line); });
}

void WorkerFixture::run_with(std::vector<WorkerCommand> commands) {
    for (auto& c : commands) {
        queue.put(std::move(c));
    }
    // Queued last, so every earlier command is taken first and run returns on this thread once
    // stop is reached.
    queue.put(WorkerCommand::with_action("stop"));
    worker->run();
}

void WorkerFixture::run_for(double seconds, std::vector<WorkerCommand> commands) {
    for (auto& c : commands) {
        queue.put(std::move(c));
    }
    bool stop_sent = false;
    // The fake clock calls this hook when the loop idles; the first idle at or after `seconds`
    // queues a single stop.
    clock->on_idle_wait = [this, seconds, &stop_sent](double) {
        if (!stop_sent && clock->elapsed() >= seconds) {
            stop_sent = true;
            queue.put(WorkerCommand::with_action("stop"));
        }
    };
    worker->run();
    // Cleared after run returns, so the hook holding a reference to the local stop_sent is never
    // called again.
    clock->on_idle_wait = nullptr;
}

void WorkerFixture::forget_output() {
    lines.clear();
    reports.clear();
    report_times.clear();
    clock->sleeps.clear();
}

const OutgoingMessage& WorkerFixture::last_report() const {
    // Throws rather than calling back() on an empty vector.
    if (reports.empty()) {
        throw std::runtime_error("no report was made");
    }
    return reports.back();
}

std::vector<std::string> WorkerFixture::statuses() const {
    std::vector<std::string> result;
    for (const auto& report : reports) {
        // Throws if any report lacks a string status.
        result.emplace_back(report.at("status").as_string());
    }
    return result;
}

WorkerCommand WorkerFixture::command(std::string_view json_object_text) {
    WorkerCommand command;
    // Throws if the text is not a JSON object.
    command.message = boost::json::parse(json_object_text).as_object();
    return command;
}

std::string decoded_preview_image(const OutgoingMessage& report) {
    namespace base64 = boost::beast::detail::base64;
    const std::string_view url = report.at("image").as_string();
    const std::string_view prefix = "data:image/jpeg;base64,";
    // Returns empty for an image that is not a JPEG data URL, such as the empty image of a no_ppt
    // report.
    if (url.substr(0, prefix.size()) != prefix) {
        return {};
    }
    const auto encoded = url.substr(prefix.size());
    // decoded_size is an upper bound, so the string is shrunk to the bytes decode actually wrote.
    std::string bytes(base64::decoded_size(encoded.size()), '\0');
    const auto decoded = base64::decode(bytes.data(), encoded.data(), encoded.size());
    bytes.resize(decoded.first);
    return bytes;
}

}  // namespace tavlo::testing
