#include "messaging/clock.h"
#include "messaging/cp1252.h"

#include <gtest/gtest.h>

using namespace panora;

TEST(DayCount, KnownDatesAndRoundTrip)
{
    EXPECT_DOUBLE_EQ(toDayCount(QDateTime(QDate(2012, 4, 1), QTime(0, 0))), 41000.0);
    EXPECT_DOUBLE_EQ(toDayCount(QDateTime(QDate(1899, 12, 30), QTime(12, 0))), 0.5);
    const QDateTime t(QDate(2026, 12, 12), QTime(15, 30, 45, 250));
    EXPECT_EQ(fromDayCount(toDayCount(t)), t);
    EXPECT_FALSE(fromDayCount(std::numeric_limits<double>::quiet_NaN()).isValid());
}

TEST(DayCount, ClockSeamIsUsed)
{
    const QDateTime fixed(QDate(2020, 1, 2), QTime(3, 4, 5));
    Clock::setSource([&] { return fixed; });
    EXPECT_EQ(Clock::now(), fixed);
    Clock::setSource({});
    EXPECT_NE(Clock::now(), fixed);
}

TEST(Cp1252, RoundTripAndReplacement)
{
    const QString text = QStringLiteral("Produção € “ok” – ü");
    const QByteArray bytes = cp1252::encode(text);
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0xE7); // ç
    EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 0x80); // €
    EXPECT_EQ(cp1252::decode(bytes), text);
    // Outside the page, a surrogate pair included, becomes one '?'.
    EXPECT_EQ(cp1252::encode(QStringLiteral("a\u4E2Db\U0001F600c")), QByteArray("a?b?c"));
    EXPECT_EQ(cp1252::encodedLength(QStringLiteral("a\U0001F600")), 2);
    // Every byte decodes and encodes back to itself.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    EXPECT_EQ(cp1252::encode(cp1252::decode(all)), all);
}
