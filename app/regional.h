#pragma once
// Numbers and date-times as text in the terminal's regional settings (QLocale).
#include <QLocale>
#include <QString>
#include <optional>

namespace panora {

// The locale the terminal formats with: QLocale() (the system's, pt_BR on the plant).
QLocale LocaleRegional();

// First separator of the locale's short date format ("/" in pt_BR) and of its time format (":").
QString SeparadorData(const QLocale& locale);
QString SeparadorHora(const QLocale& locale);
// The locale's long time format without time-zone parts ("HH:mm:ss" in pt_BR).
QString FormatoHoraLonga(const QLocale& locale);

// The short date, then, unless the value is exactly midnight, a blank and the long time:
// 0.4166666 (10 h on the zero date) gives "30/12/1899 10:00:00" in pt_BR.
QString FormatarDataHoraRegional(double dayCount, const QLocale& locale);

// A time of day (or the time part of a day count) "hh:mm:ss"-style with the given Qt format;
// negative values use their absolute fraction, as a clock shows a duration.
QString FormatarHoraDoDia(double dayCount, const QString& format);

// Fixed decimals with the locale's decimal separator and no group separator ("87,5").
QString FormatarDecimal(double value, int casas, const QLocale& locale);
// A decimal number written in the locale (no group separators); nothing when it is not one.
std::optional<double> LerDecimal(const QString& text, const QLocale& locale);

} // namespace panora
