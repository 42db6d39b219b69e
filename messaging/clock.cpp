#include "messaging/clock.h"

#include <QTimeZone>
#include <cmath>
#include <mutex>

namespace panora {
namespace {
std::mutex sourceMutex;
Clock::Source& source()
{
    static Clock::Source s;
    return s;
}
const QDate epoch(1899, 12, 30);
constexpr qint64 msPerDay = 86'400'000;
} // namespace

QDateTime Clock::now()
{
    std::lock_guard lock(sourceMutex);
    if (source())
        return source()();
    return QDateTime::currentDateTime();
}

qint64 Clock::currentMSecsSinceEpoch()
{
    std::lock_guard lock(sourceMutex);
    if (source())
        return source()().toMSecsSinceEpoch();
    return QDateTime::currentMSecsSinceEpoch();
}

void Clock::setSource(Source s)
{
    std::lock_guard lock(sourceMutex);
    source() = std::move(s);
}

double toDayCount(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    const QDateTime local = dateTime.toLocalTime();
    const qint64 days = epoch.daysTo(local.date());
    const qint64 ms = local.time().msecsSinceStartOfDay();
    // Before the epoch the fraction still counts forward in time, as in the day-count convention.
    if (days < 0)
        return static_cast<double>(days) - static_cast<double>(ms) / msPerDay;
    return static_cast<double>(days) + static_cast<double>(ms) / msPerDay;
}

QDateTime fromDayCount(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3'000'000.0)
        return {};
    double whole = std::trunc(days);
    double fraction = std::fabs(days - whole);
    qint64 ms = std::llround(fraction * msPerDay);
    if (ms >= msPerDay) {
        ms -= msPerDay;
        whole += days < 0 ? -1 : 1;
    }
    const QDate date = epoch.addDays(static_cast<qint64>(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

double nowAsDayCount()
{
    return toDayCount(Clock::now());
}

} // namespace panora
