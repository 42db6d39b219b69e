#include "app/error_boundary.h"

#include "app/register_log.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

namespace panora {
namespace {

struct ReporterSlot {
    const void* owner = nullptr;
    ErrorBoundary::Reporter show;
};

ReporterSlot& reporter()
{
    static ReporterSlot slot;
    return slot;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void ErrorBoundary::setReporter(const void* owner, Reporter value)
{
    reporter() = {owner, std::move(value)};
}

void ErrorBoundary::clearReporter(const void* owner)
{
    if (reporter().owner == owner)
        reporter() = {};
}

void ErrorBoundary::report(const char* where, const QString& text) noexcept
{
    try {
        TRegisterLog::i().Log(QStringLiteral("Erro em %1: %2").arg(QString::fromUtf8(where), text));
        // The reporter belongs to the main thread; elsewhere the log line is all there is.
        if (onMainThread() && reporter().show)
            reporter().show(text);
    } catch (...) {
        // Showing the error failed as well; nothing is left to tell.
    }
}

void ErrorBoundary::reportCurrentException(const char* where) noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        report(where, QString::fromUtf8(e.what()));
    } catch (...) {
        report(where, QStringLiteral("erro desconhecido"));
    }
}

} // namespace panora
