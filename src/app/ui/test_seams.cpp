/*
 * Implements the two environment-driven test hooks. One throws at a named point; the other
 * installs a repeating timer on the application that closes whatever modal dialog is active.
 */
#include "app/ui/test_seams.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tavlo::test_seams {

void fail_if_injected(std::string_view point) {
    const char* requested = std::getenv("TAVLO_FAULT_INJECT");
    // Exact whole-string match: an unset variable or any other point name does nothing.
    if (requested != nullptr && point == requested) {
        throw std::runtime_error("injected failure at " + std::string(point));
    }
}

void dismiss_dialogs_if_requested() {
    if (std::getenv("TAVLO_DISMISS_DIALOGS") == nullptr) {
        return;
    }
    constexpr int poll_interval_ms = 50;
    // Parented to qApp, which must already exist; the timer then polls every 50 ms for as long as
    // the application lives.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        QString text;
        // Only message boxes have body text to report; other dialogs print an empty text after
        // their title.
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            text = box->text();
        }
        std::fprintf(stderr, "dismissed dialog: %s: %s\n",
                     dialog->windowTitle().toStdString().c_str(), text.toStdString().c_str());
        std::fflush(stderr);
        // Rejecting closes the dialog as Cancel or Escape would, rather than accepting it.
        dialog->reject();
    });
    timer->start(poll_interval_ms);
}

}  // namespace tavlo::test_seams
