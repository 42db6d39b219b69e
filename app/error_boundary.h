#pragma once
// The one policy for an error that reaches the edge of an event handler, slot, timer callback or
// queued call. Qt does not let exceptions pass through its event loop (its widget libraries are
// built without exception support), so the error stops there: it is logged, handed to the
// reporter (the main window shows it) and the program goes on.
#include <QString>

#include <functional>
#include <utility>

namespace panora {

class ErrorBoundary {
public:
    using Reporter = std::function<void(const QString& text)>;

    ErrorBoundary() = delete;

    // Where reported errors are shown, until `owner` clears it or another owner takes over;
    // without a reporter they are only logged. Main thread.
    static void setReporter(const void* owner, Reporter reporter);
    static void clearReporter(const void* owner);
    // Logs "Erro em <where>: <text>" and, on the main thread, hands the text to the reporter.
    static void report(const char* where, const QString& text) noexcept;
    // report() with the exception being handled; call it inside a catch block only.
    static void reportCurrentException(const char* where) noexcept;
};

// Runs `f`; an exception it raises goes to ErrorBoundary instead of into Qt.
template <class F>
void runGuarded(const char* where, F&& f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (...) {
        ErrorBoundary::reportCurrentException(where);
    }
}

// `f` (no arguments) wrapped in runGuarded, for connect(), QTimer::singleShot and invokeMethod.
template <class F>
auto guarded(const char* where, F f)
{
    return [where, f = std::move(f)]() mutable { runGuarded(where, f); };
}

} // namespace panora
