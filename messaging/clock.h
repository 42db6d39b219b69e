#pragma once
// One seam for "what time is it": production code asks Clock, tests may replace the source.
#include <QDateTime>
#include <functional>
#include <optional>

namespace panora {

class Clock {
public:
    using Source = std::function<QDateTime()>;

    // Current local date-time (the test source when one is set).
    static QDateTime now();
    // Milliseconds since 1970-01-01 UTC of now(), without its local-time conversion (cheaper for
    // measuring intervals).
    static qint64 currentMSecsSinceEpoch();
    // Replace the time source; an empty function restores the system clock.
    static void setSource(Source source);
};

// Date-times as day counts since 1899-12-30, the fraction being the time of day (local time).
// Before the epoch the fraction still counts forward within the day (-1.25 is 1899-12-29 06:00).
inline constexpr qint64 kMsPerDay = 86'400'000;

double toDayCount(const QDateTime& dateTime);
double toDayCount(const QDate& date, qint64 msOfDay);
QDateTime fromDayCount(double days); // invalid for values that are not finite or too far out
double nowAsDayCount();

// A day count as its date and its time of day, rounded to the millisecond.
struct DayCountParts {
    QDate date;
    qint64 msOfDay = 0;
};
std::optional<DayCountParts> splitDayCount(double days);

// Whole seconds between two day counts, either way round (milliseconds rounded first, then
// truncated); a span too large to count saturates.
qint64 wholeSecondsBetween(double later, double earlier);

} // namespace panora
