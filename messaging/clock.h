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
    // Replace the time source; an empty function restores the system clock.
    static void setSource(Source source);
};

// Date-times as day counts since 1899-12-30, the fraction being the time of day (local time).
double toDayCount(const QDateTime& dateTime);
QDateTime fromDayCount(double days);
double nowAsDayCount();

} // namespace panora
