/*
 * Reads date, time and number conventions from the default QLocale and formats or parses with
 * them; day counts are turned into dates through fromDayCount.
 */
#include "app/regional.h"

#include "messaging/clock.h"

#include <QDateTime>
#include <QTime>
#include <cmath>

namespace panora {
namespace {

// Returns the first character that is not a letter, quote or space, so "dd.MM.yyyy" yields "."; a
// format without one gives padrao.
QString firstSeparator(const QString& format, const QString& padrao)
{
    for (const QChar c : format) {
        if (!c.isLetter() && c != u'\'' && !c.isSpace())
            return QString(c);
    }
    return padrao;
}

constexpr qint64 kMsPorDia = 86'400'000;

} // namespace

QLocale LocaleRegional()
{
    return QLocale();
}

QString SeparadorData(const QLocale& locale)
{
    return firstSeparator(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString SeparadorHora(const QLocale& locale)
{
    return firstSeparator(locale.timeFormat(QLocale::LongFormat), QStringLiteral(":"));
}

QString FormatoHoraLonga(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Drops the time-zone letter 't' from the long time format, then trims the space it leaves.
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

QString FormatarDataHoraRegional(double dayCount, const QLocale& locale)
{
    const QDateTime dt = fromDayCount(dayCount);
    QString text = locale.toString(dt.date(), locale.dateFormat(QLocale::ShortFormat));
    // At exactly midnight only the date is shown.
    if (dt.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(dt.time(), FormatoHoraLonga(locale));
    return text;
}

QString FormatarHoraDoDia(double dayCount, const QString& format)
{
    // Only the absolute fraction of the day is used: 1.75 gives 0.75, which is 64,800,000 ms,
    // shown as 18:00. The modulo wraps a fraction that rounds up to a full day back to 00:00.
    double fracao = std::abs(dayCount - std::trunc(dayCount));
    if (!std::isfinite(fracao))
        fracao = 0;
    const qint64 ms = std::llround(fracao * double(kMsPorDia)) % kMsPorDia;
    return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(format);
}

QString FormatarDecimal(double value, int casas, const QLocale& locale)
{
    QLocale semGrupo = locale;
    semGrupo.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return semGrupo.toString(value, 'f', casas);
}

std::optional<double> LerDecimal(const QString& text, const QLocale& locale)
{
    QLocale semGrupo = locale;
    // This replaces the locale's options instead of adding to them, so text containing a group
    // separator is refused; NaN and infinity are refused as well.
    semGrupo.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = semGrupo.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace panora
