#pragma once

#include "app/backend/server/debug_log.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tavlo::test {

// Everything the debug log holds so far; tests look at what their own steps appended.
inline std::string debug_log_text() {
    std::ifstream in(debug_log::current_path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline int count_of(const std::string& text, const std::string& needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Log records written while one of these lives.
class LogCapture {
  public:
    LogCapture() : start_(debug_log_text().size()) {}
    std::string text() const { return debug_log_text().substr(start_); }

  private:
    std::size_t start_;
};

// Answers modal dialogs as they open, in turn, with the given actions; what each dialog was
// is kept for the test to check.
class ModalAnswerer {
  public:
    struct Seen {
        QString class_name;
        QString title;
        QString text;  // the text of a message box
    };
    using Answer = std::function<void(QDialog&)>;

    explicit ModalAnswerer(std::vector<Answer> answers) : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer_open_dialog(); });
        timer_.start(5);
    }

    const std::vector<Seen>& seen() const { return seen_; }

    static Answer accept() {
        return [](QDialog& dialog) { dialog.accept(); };
    }
    static Answer reject() {
        return [](QDialog& dialog) { dialog.reject(); };
    }

  private:
    void answer_open_dialog() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog == last_) {
            return;
        }
        last_ = dialog;
        Seen seen{
            QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seen.text = box->text();
        }
        seen_.push_back(seen);
        const std::size_t index = seen_.size() - 1;
        if (index < answers_.size()) {
            answers_[index](*dialog);
        } else {
            dialog->reject();
        }
    }

    std::vector<Answer> answers_;
    std::vector<Seen> seen_;
    QPointer<QDialog> last_;
    QTimer timer_;
};

}  // namespace tavlo::test
