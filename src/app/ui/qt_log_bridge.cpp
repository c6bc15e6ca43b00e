/*
 * Routes every Qt log message through one process-wide handler into the debug log. Qt's five
 * severities collapse into four levels, with critical and fatal sharing Critical, and each record
 * carries its Qt category.
 */
#include "app/ui/qt_log_bridge.h"

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include "app/backend/server/debug_log.h"

namespace tavlo {
namespace {

debug_log::Level level_of(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return debug_log::Level::Debug;
        case QtInfoMsg:
            return debug_log::Level::Info;
        case QtWarningMsg:
            return debug_log::Level::Warning;
        case QtCriticalMsg:
        case QtFatalMsg:
            return debug_log::Level::Critical;
    }
    // Reached only for a QtMsgType value outside the cases above, which then logs as a warning.
    return debug_log::Level::Warning;
}

void log_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A null or empty category is logged as "default", so records from Qt's unnamed category are
    // never written without a name.
    const char* category =
        context.category != nullptr && *context.category != '\0' ? context.category : "default";
    debug_log::write(level_of(type), message.toStdString(), category);
    // Qt itself aborts after a fatal message once the handler returns.
}

}  // namespace

void install_qt_message_handler() {
    qInstallMessageHandler(log_qt_message);
}

}  // namespace tavlo
