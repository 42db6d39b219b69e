/*
 * Subclasses QApplication only to wrap event delivery in a catch-all that reports escaping
 * exceptions.
 */
#include "ui/shell/terminal_application.h"

#include "app/error_boundary.h"

namespace panora {

TerminalApplication::TerminalApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TerminalApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorBoundary::reportCurrentException("QApplication::notify");
        // False tells Qt the event went unhandled.
        return false;
    }
}

} // namespace panora
