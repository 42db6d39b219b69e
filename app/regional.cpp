#include "app/regional.h"

#include "messaging/clock.h"

#include <QDateTime>
#include <QTime>
#include <cmath>

namespace panora {
namespace {

QString primeiroSeparador(const QString& formato, const QString& padrao)
{
    for (const QChar c : formato) {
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
    return primeiroSeparador(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString SeparadorHora(const QLocale& locale)
{
    return primeiroSeparador(locale.timeFormat(QLocale::LongFormat), QStringLiteral(":"));
}

QString FormatoHoraLonga(const QLocale& locale)
{
    QString formato = locale.timeFormat(QLocale::LongFormat);
    formato.remove(QLatin1Char('t'));
    return formato.trimmed();
}

QString FormatarDataHoraRegional(double diaContado, const QLocale& locale)
{
    const QDateTime dt = fromDayCount(diaContado);
    QString texto = locale.toString(dt.date(), locale.dateFormat(QLocale::ShortFormat));
    if (dt.time() != QTime(0, 0))
        texto += QLatin1Char(' ') + locale.toString(dt.time(), FormatoHoraLonga(locale));
    return texto;
}

QString FormatarHoraDoDia(double diaContado, const QString& formato)
{
    double fracao = std::abs(diaContado - std::trunc(diaContado));
    if (!std::isfinite(fracao))
        fracao = 0;
    const qint64 ms = std::llround(fracao * double(kMsPorDia)) % kMsPorDia;
    return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(formato);
}

QString FormatarDecimal(double valor, int casas, const QLocale& locale)
{
    QLocale semGrupo = locale;
    semGrupo.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return semGrupo.toString(valor, 'f', casas);
}

std::optional<double> LerDecimal(const QString& texto, const QLocale& locale)
{
    QLocale semGrupo = locale;
    semGrupo.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double valor = semGrupo.toDouble(texto.trimmed(), &ok);
    if (!ok || !std::isfinite(valor))
        return std::nullopt;
    return valor;
}

} // namespace panora
