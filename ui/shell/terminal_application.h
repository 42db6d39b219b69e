#pragma once
// The terminal's QApplication (also the UI tests' one). Every handler of our own stops its errors
// at the error boundary (app/error_boundary.h); an exception that still escapes an event handler
// is caught here, at the outermost edge of event delivery, and goes to the same boundary, so the
// program goes on instead of ending.
#include <QApplication>

namespace panora {

class TerminalApplication : public QApplication {
public:
    TerminalApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace panora
