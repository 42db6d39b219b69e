#include "messaging/clock.h"

#include <QTimeZone>
#include <atomic>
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
// Whether a test source is set; read without the lock on the path that has none.
std::atomic<bool> hasSource{false};
const QDate epoch(1899, 12, 30);
// Days from the epoch to 1970-01-01.
constexpr qint64 kUnixEpochDay = 25569;
constexpr qint64 kMsPerMinute = 60'000;

// The local time's offset from UTC in milliseconds at utcMs (after 1970). The system works local
// time out once a minute per thread (today's zones change their offset on whole minutes), not
// for every call: that reads the time zone and costs more than the rest of a small message.
qint64 localOffsetMs(qint64 utcMs)
{
    thread_local qint64 minute = -1;
    thread_local qint64 offset = 0;
    const qint64 m = utcMs / kMsPerMinute;
    if (m != minute) {
        offset = qint64(QDateTime::fromMSecsSinceEpoch(m * kMsPerMinute).offsetFromUtc()) * 1000;
        minute = m;
    }
    return offset;
}
} // namespace

QDateTime Clock::now()
{
    if (hasSource) {
        std::lock_guard lock(sourceMutex);
        if (source())
            return source()();
    }
    return QDateTime::currentDateTime();
}

qint64 Clock::currentMSecsSinceEpoch()
{
    if (hasSource) {
        std::lock_guard lock(sourceMutex);
        if (source())
            return source()().toMSecsSinceEpoch();
    }
    return QDateTime::currentMSecsSinceEpoch();
}

void Clock::setSource(Source s)
{
    std::lock_guard lock(sourceMutex);
    hasSource = bool(s);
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
    if (hasSource)
        return toDayCount(Clock::now());
    // As toDayCount() of the local date and time of day, without going through them.
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 localMs = utcMs + localOffsetMs(utcMs);
    const auto days = static_cast<double>(kUnixEpochDay + localMs / kMsPerDay);
    return days + static_cast<double>(localMs % kMsPerDay) / kMsPerDay;
}

} // namespace panora
