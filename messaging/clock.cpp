#include "messaging/clock.h"

#include <QTimeZone>
#include <cmath>
#include <limits>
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

double toDayCount(const QDate& date, qint64 msOfDay)
{
    const auto days = static_cast<double>(epoch.daysTo(date));
    const double fraction = static_cast<double>(msOfDay) / kMsPerDay;
    return days < 0 ? days - fraction : days + fraction;
}

double toDayCount(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    const QDateTime local = dateTime.toLocalTime();
    return toDayCount(local.date(), local.time().msecsSinceStartOfDay());
}

std::optional<DayCountParts> splitDayCount(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3'000'000.0)
        return std::nullopt;
    double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        whole += days < 0 ? -1 : 1;
    }
    return DayCountParts{epoch.addDays(static_cast<qint64>(whole)), ms};
}

QDateTime fromDayCount(double days)
{
    const std::optional<DayCountParts> parts = splitDayCount(days);
    if (!parts)
        return {};
    return QDateTime(parts->date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts->msOfDay)));
}

qint64 wholeSecondsBetween(double later, double earlier)
{
    const double ms = std::abs(later - earlier) * double(kMsPerDay);
    if (!std::isfinite(ms) || ms > 9.0e15)
        return std::numeric_limits<qint64>::max() / 1000;
    return qint64(std::llround(ms)) / 1000;
}

double nowAsDayCount()
{
    return toDayCount(Clock::now());
}

} // namespace panora
