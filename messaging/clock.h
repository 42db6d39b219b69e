#pragma once
// One seam for "what time is it": production code asks Clock, tests may replace the source.
#include <QDateTime>
#include <functional>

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
double toDayCount(const QDateTime& dateTime);
QDateTime fromDayCount(double days);
double nowAsDayCount();

} // namespace panora
