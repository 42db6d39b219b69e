#include "messaging/clock.h"
#include "messaging/cp1252.h"

#include <gtest/gtest.h>

#include <thread>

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

// The day count of now is the local date and time of day, also in zones with half-hour offsets
// and with daylight saving time, each read on a thread of its own (the offset is kept per thread).
TEST(DayCount, NowIsTheLocalDateAndTime)
{
    const QByteArray saved = qgetenv("TZ");
    for (const char* zone : {"UTC", "America/Sao_Paulo", "Asia/Kolkata", "Europe/Berlin", "Pacific/Chatham"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        double now = 0, before = 0, after = 0;
        std::thread([&] {
            before = toDayCount(QDateTime::currentDateTime());
            now = nowAsDayCount();
            after = toDayCount(QDateTime::currentDateTime());
        }).join();
        EXPECT_GE(now, before);
        EXPECT_LE(now, after);
        EXPECT_LT(after - before, 1.0 / 24 / 60) << "the two readings are not a minute apart";
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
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

// The one-pass conversions of the packet layer give what the two-step ones give, in every length
// around the 4- and 8-unit steps and at every cut of a text into packets.
TEST(Cp1252, OnePassConversionsMatchTheTwoStepOnes)
{
    const QString samples[] = {
        QString(),
        QStringLiteral("plain ASCII text that runs past a few blocks"),
        QStringLiteral("Produção à vista: €12,50 “ok” – ü ñ Ÿ"),
        QString(QChar(0x80)) + QChar(0x81) + QChar(0x8D) + QChar(0x9F) + QChar(0xA0) + QChar(0xFF),
        QStringLiteral("中文 and \U0001F600 emoji, ħ, ɐ, Ω"),
        QStringLiteral("\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604\U0001F605\U0001F606\U0001F607"),
        QString(QChar(0xD800)) + QStringLiteral("lone") + QChar(0xDC00) + QChar(0xFEFF) + QChar(0xFFFE),
    };
    for (const QString& sample : samples) {
        for (int pad = 0; pad < 9; ++pad) {
            const QString text = QString(pad, QLatin1Char('a')) + sample + QString(8 - pad, QLatin1Char('z'));
            SCOPED_TRACE(text.toStdString());
            const QByteArray bytes = cp1252::encode(text);
            EXPECT_EQ(cp1252::encodedLength(text), bytes.size());
            // Every cut into two packets, as the sender cuts by code points.
            for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
                QByteArray out("head|");
                const qsizetype used = cp1252::appendAsUtf8(out, text, cut);
                ASSERT_EQ(out, "head|" + cp1252::decode(bytes.left(cut)).toUtf8()) << "cut " << cut;
                cp1252::appendAsUtf8(out, QStringView(text).mid(used), bytes.size() - cut);
                ASSERT_EQ(out, "head|" + cp1252::decode(bytes).toUtf8());
            }
            const QByteArray utf8 = text.toUtf8();
            QByteArray direct("x");
            ASSERT_TRUE(cp1252::appendFromUtf8(direct, utf8));
            EXPECT_EQ(direct, "x" + cp1252::encode(QString::fromUtf8(utf8)));
        }
    }
    // Not UTF-8: refused, and the buffer is left as it was.
    const char* const invalid[] = {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x80\x80\x80",
                                   "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\x80", "ab\xC3", "ab\xE2\x82",
                                   "\xE2\x28\xA1"};
    for (const char* bad : invalid) {
        SCOPED_TRACE(QByteArray(bad).toHex().toStdString());
        QByteArray out("kept");
        EXPECT_FALSE(cp1252::appendFromUtf8(out, QByteArray("plain text ") + bad));
        EXPECT_EQ(out, "kept");
    }
}
