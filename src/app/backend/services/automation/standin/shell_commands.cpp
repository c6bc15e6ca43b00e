#include "app/backend/services/automation/standin/shell_commands.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "app/backend/services/automation/standin/com_coercion.h"

namespace tavlo::standin {

namespace {

// A quote toggles a mode in which spaces stay inside the word, and the quote itself is dropped:
// taskkill /IM "my app.exe" gives three words, the last being my app.exe. An unclosed quote runs
// to the end.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string with_thousands(int number) {
    std::string digits = std::to_string(number);
    // Commas go in from the right every three digits: 98516 becomes 98,516 and 1234567 becomes
    // 1,234,567.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), ",");
    }
    return digits;
}

std::string tasklist_text(const std::vector<ProcessEntry>& processes) {
    std::string text =
        "\r\n"
        "Image Name                     PID Session Name        Session#    Mem Usage\r\n"
        "========================= ======== ================ =========== ============\r\n";
    for (const auto& entry : processes) {
        // PIDs below 1000 are listed in session 0 as Services, the rest in session 1 as Console.
        const bool service = entry.pid < 1000;
        char line[160];
        // %-25.25s pads or cuts the image name to exactly 25 characters so the columns line up
        // under the header rules.
        std::snprintf(line, sizeof line, "%-25.25s %8d %-16s %11d %12s\r\n",
                      entry.image_name.c_str(), entry.pid, service ? "Services" : "Console",
                      service ? 0 : 1, (with_thousands(entry.memory_kb) + " K").c_str());
        text += line;
    }
    return text;
}

automation::ShellResult taskkill(StandinModel& model, const std::vector<std::string>& words) {
    std::string image_name;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // /IM takes the next word as the image name, and a later /IM replaces it; a final /IM with
        // nothing after it falls to the else branch and is reported as an invalid option. /F is
        // accepted and has no effect.
        if (same_name_ignoring_case(words[i], "/IM") && i + 1 < words.size()) {
            image_name = words[++i];
        } else if (!same_name_ignoring_case(words[i], "/F")) {
            return {1, "ERROR: Invalid argument/option - '" + words[i] + "'.\r\n"};
        }
    }
    if (image_name.empty()) {
        return {1, "ERROR: Invalid syntax.\r\n"};
    }
    const auto killed = model.kill_processes(image_name);
    if (killed.empty()) {
        // No matching process gives exit code 128 and an error naming the image.
        return {128, "ERROR: The process \"" + image_name + "\" not found.\r\n"};
    }
    std::string text;
    // Each killed process gets its own SUCCESS line, so two matches give two lines and exit code
    // 0.
    for (const auto& entry : killed) {
        text += "SUCCESS: The process \"" + entry.image_name + "\" with PID " +
                std::to_string(entry.pid) + " has been terminated.\r\n";
    }
    return {0, text};
}

}  // namespace

std::vector<ProcessEntry> system_processes(StandinModel& model) {
    // The first three entries have fixed PIDs 0, 4 and 988, which tasklist shows as Services;
    // explorer.exe takes its PID from new_pid.
    return {
        {"System Idle Process", 0, 8, nullptr},
        {"System", 4, 144, nullptr},
        {"svchost.exe", 988, 21'344, nullptr},
        {"explorer.exe", model.new_pid(), 98'516, nullptr},
    };
}

automation::ShellResult run_shell_command(StandinModel& model, std::string_view command_line) {
    const auto words = split_words(command_line);
    // tasklist takes no options: "tasklist /v" is not matched and ends in exit code 1 with no
    // text.
    if (words.size() == 1 && same_name_ignoring_case(words[0], "tasklist")) {
        return {0, tasklist_text(model.processes)};
    }
    if (!words.empty() && same_name_ignoring_case(words[0], "taskkill")) {
        return taskkill(model, words);
    }
    return {1, ""};
}

}  // namespace tavlo::standin
