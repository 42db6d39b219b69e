#include "messaging/prot_msg.h"

#include "messaging/clock.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>

namespace panora {
namespace {

constexpr QChar kSeparator = u'|';
// Day counts of 0001-01-01 and 10000-01-01: the dates a four-digit year can write.
constexpr double kFirstDay = -693593.0;
constexpr double kEndDay = 2958466.0;

constexpr const char16_t* kComunicationNames[] = {
    u"ctApenasPontoAPonto", u"ctParaTodos", u"ctMaiorDisponibilidade"};
constexpr const char16_t* kLogTypeNames[] = {u"ltInfo", u"ltError", u"ltStatus", u"ltWarning"};

// Cuts a line into fields: each call takes the text up to the next separator and consumes the
// separator; when no separator is left the field is empty and one character is consumed.
class FieldReader {
public:
    explicit FieldReader(const QString& text) : text_(text) {}

    QString next()
    {
        if (!exhausted_) {
            const qsizetype sep = text_.indexOf(kSeparator, pos_);
            if (sep >= 0) {
                QString field = text_.mid(pos_, sep - pos_);
                pos_ = sep + 1;
                return field;
            }
            exhausted_ = true; // later fields need not search again
        }
        if (pos_ < text_.size())
            ++pos_;
        return {};
    }

    QString rest() const { return pos_ == 0 ? text_ : text_.mid(pos_); }

private:
    const QString& text_;
    qsizetype pos_ = 0;
    bool exhausted_ = false;
};

QString joinFields(std::initializer_list<QStringView> fields)
{
    qsizetype size = static_cast<qsizetype>(fields.size()) - 1;
    for (QStringView f : fields)
        size += f.size();
    QString out;
    out.reserve(size);
    bool first = true;
    for (QStringView f : fields) {
        if (!first)
            out.append(kSeparator);
        first = false;
        out.append(f);
    }
    return out;
}

std::mt19937_64& idRandom()
{
    thread_local std::mt19937_64 engine([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    return engine;
}

// Writes value as `width` decimal digits.
void putDigits(char16_t*& d, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        d[i] = char16_t(u'0' + value % 10);
    d += width;
}

// "dd/MM/yyyy" (kDescricaoDateFormat), with " hh:mm:ss" (kDescricaoTimeFormat) unless the time
// shows as 00:00:00.
QString dayCountToText(double value)
{
    if (!std::isfinite(value) || value < kFirstDay || value >= kEndDay)
        return {};
    const std::optional<DayCountParts> parts = splitDayCount(value);
    if (!parts || !parts->date.isValid() || parts->date.year() < 1 || parts->date.year() > 9999)
        return {};
    const QDate date = parts->date;
    const qint64 seconds = parts->msOfDay / 1000; // written to the second
    char16_t text[19];
    char16_t* d = text;
    putDigits(d, date.day(), 2);
    *d++ = u'/';
    putDigits(d, date.month(), 2);
    *d++ = u'/';
    putDigits(d, date.year(), 4);
    if (seconds > 0) {
        *d++ = u' ';
        putDigits(d, int(seconds / 3600), 2);
        *d++ = u':';
        putDigits(d, int(seconds / 60 % 60), 2);
        *d++ = u':';
        putDigits(d, int(seconds % 60), 2);
    }
    return QString(reinterpret_cast<const QChar*>(text), d - text);
}

// The number written by `count` decimal digits at `at`, or -1.
int readDigits(QStringView text, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The form dayCountToText() writes, read without Qt's date parser; false for any other form.
bool writtenFormToDayCount(QStringView text, double& days)
{
    if (text.size() != 10 && text.size() != 19)
        return false;
    if (text[2] != u'/' || text[5] != u'/')
        return false;
    const int day = readDigits(text, 0, 2), month = readDigits(text, 3, 2), year = readDigits(text, 6, 4);
    if (day < 0 || month < 0 || year < 0)
        return false;
    qint64 ms = 0;
    if (text.size() == 19) {
        if (text[10] != u' ' || text[13] != u':' || text[16] != u':')
            return false;
        const int hour = readDigits(text, 11, 2), minute = readDigits(text, 14, 2), second = readDigits(text, 17, 2);
        if (hour < 0 || minute < 0 || second < 0)
            return false;
        const QTime time(hour, minute, second);
        ms = time.isValid() ? time.msecsSinceStartOfDay() : -1;
    }
    const QDate date(year, month, day);
    days = date.isValid() && ms >= 0 ? toDayCount(date, ms) : 0.0;
    return true;
}

// Accepts one- or two-digit day, month, hour, minute and second; the time (with or without
// seconds) is optional. Anything else reads as 0.
double textToDayCount(const QString& field)
{
    double days = 0.0;
    if (writtenFormToDayCount(field, days))
        return days;
    const QString text = field.trimmed();
    if (text.isEmpty())
        return 0.0;
    const qsizetype space = text.indexOf(u' ');
    const QString datePart = space < 0 ? text : text.left(space);
    const QDate date = QDate::fromString(datePart, QStringLiteral("d/M/yyyy"));
    // Qt reads a signed year ("-2026"); only the years a descriptor can be written with are kept.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return 0.0;
    qint64 ms = 0;
    if (space >= 0) {
        const QString timePart = text.mid(space + 1).trimmed();
        QTime time = QTime::fromString(timePart, QStringLiteral("h:m:s"));
        if (!time.isValid())
            time = QTime::fromString(timePart, QStringLiteral("h:m"));
        if (!time.isValid())
            return 0.0;
        ms = time.msecsSinceStartOfDay();
    }
    return toDayCount(date, ms);
}

bool textToBool(QStringView field)
{
    return field.compare(u"True", Qt::CaseInsensitive) == 0;
}

QString boolToText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

bool isKnownCommunicationType(TComunicationType type)
{
    const int v = static_cast<int>(type);
    return v >= 0 && v <= 2;
}

QString communicationTypeName(TComunicationType type)
{
    const int v = static_cast<int>(type);
    if (isKnownCommunicationType(type))
        return QString::fromUtf16(kComunicationNames[v]);
    return QString::number(v);
}

TComunicationType communicationTypeFromName(QStringView name)
{
    for (int i = 0; i < 3; ++i)
        if (name.compare(QStringView(kComunicationNames[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TComunicationType>(i);
    bool ok = false;
    const int number = name.toInt(&ok, 10);
    if (ok && !isKnownCommunicationType(static_cast<TComunicationType>(number)))
        return static_cast<TComunicationType>(number);
    return kUnknownComunicationType;
}

QString logTypeName(TLogType type)
{
    const int v = static_cast<int>(type);
    if (v >= 0 && v <= 3)
        return QString::fromUtf16(kLogTypeNames[v]);
    return QString::number(v);
}

namespace {

// The time part of an identifier: 86.4 us ticks since 2012-04-01 (local time) in base 34, written
// to `out` (room for 16 characters); returns how many.
int idTimeDigits(char16_t* out)
{
    const double scaled = (nowAsDayCount() - 41000.0) * 1e9;
    // Before 2012-04-01 the time part is 0; the upper bound keeps the conversion defined.
    qint64 v = 0;
    if (scaled >= 9.0e18)
        v = static_cast<qint64>(9.0e18);
    else if (scaled > 0)
        v = static_cast<qint64>(scaled);

    char digits[16];
    int n = 0;
    do {
        digits[n++] = kIdAlphabet[v % kIdBase];
        v /= kIdBase;
    } while (v > 0 && n < static_cast<int>(sizeof digits));
    for (int i = 0; i < n; ++i)
        out[i] = char16_t(digits[n - 1 - i]);
    return n;
}

// Writes `count` random digits to out.
void randomDigits(char16_t* out, qsizetype count)
{
    std::uniform_int_distribution<int> pick(0, kIdBase - 1);
    auto& engine = idRandom();
    for (qsizetype i = 0; i < count; ++i)
        out[i] = char16_t(kIdAlphabet[pick(engine)]);
}

// The time digits padded to kIdLength with random ones.
QString newId()
{
    char16_t id[16];
    const int n = idTimeDigits(id);
    randomDigits(id + n, std::max(0, kIdLength - n));
    return QString(reinterpret_cast<const QChar*>(id), std::max(n, kIdLength));
}

} // namespace

QString GerarID()
{
    return newId();
}

QString nextIdAfter(const QString& previous)
{
    for (;;) {
        char16_t time[16];
        const QStringView timeDigits(time, idTimeDigits(time));
        if (timeDigits.compare(QStringView(previous).left(timeDigits.size())) < 0) {
            // The clock went back: the previous ID with one more character still sorts after it.
            char16_t extra;
            randomDigits(&extra, 1);
            return previous + QChar(extra);
        }
        const QString id = newId();
        if (id > previous)
            return id;
        // The same tick with a smaller random tail: draw again; the tick ends within 86.4 us.
    }
}

void InicializarProtMsg(TProtMsg& msg)
{
    msg = TProtMsg{};
    msg.Versao = QStringLiteral("1");
    msg.ID = GerarID();
}

QString ProtMsgToStr(const TProtMsg& msg)
{
    const QString flag = msg.ConfirmacaoEntrega ? QStringLiteral("1") : QStringLiteral("0");
    return joinFields({msg.Versao, msg.ID, msg.IDOrigem, msg.IDDestino, msg.Controle, flag, msg.Tipo,
                       msg.Acao, msg.Parametro1, msg.Parametro2, msg.Parametro3, msg.Parametro4,
                       msg.Parametro5, msg.Mensagem});
}

namespace {

// Writes the UTF-8 of text as QString::toUtf8() does (a lone surrogate as '?'); returns the end.
char* putUtf8(char* d, QStringView text)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            *d++ = char(u);
        } else if (u < 0x800) {
            *d++ = char(0xC0 | (u >> 6));
            *d++ = char(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *d++ = char(0xE0 | (u >> 12));
            *d++ = char(0x80 | ((u >> 6) & 0x3F));
            *d++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            *d++ = char(0xF0 | (c >> 18));
            *d++ = char(0x80 | ((c >> 12) & 0x3F));
            *d++ = char(0x80 | ((c >> 6) & 0x3F));
            *d++ = char(0x80 | (c & 0x3F));
        } else {
            *d++ = '?';
        }
    }
    return d;
}

} // namespace

QByteArray ProtMsgHeadToUtf8(const TProtMsg& msg, qsizetype reserve)
{
    const QStringView flag = msg.ConfirmacaoEntrega ? u"1" : u"0";
    const QStringView fields[] = {msg.Versao, msg.ID, msg.IDOrigem, msg.IDDestino, msg.Controle, flag, msg.Tipo,
                                  msg.Acao, msg.Parametro1, msg.Parametro2, msg.Parametro3, msg.Parametro4,
                                  msg.Parametro5};
    qsizetype most = std::size(fields);
    for (QStringView f : fields)
        most += 3 * f.size(); // a UTF-16 unit takes at most three UTF-8 bytes
    QByteArray out;
    out.reserve(most + reserve);
    out.resize(most);
    char* d = out.data();
    for (QStringView f : fields) {
        d = putUtf8(d, f);
        *d++ = '|';
    }
    out.truncate(d - out.constData());
    return out;
}

QByteArray ProtMsgToUtf8(const TProtMsg& msg)
{
    QByteArray out = ProtMsgHeadToUtf8(msg, 3 * msg.Mensagem.size());
    const qsizetype at = out.size();
    out.resize(at + 3 * msg.Mensagem.size());
    out.truncate(putUtf8(out.data() + at, msg.Mensagem) - out.constData());
    return out;
}

void StrToProtMsg(TProtMsg& msg, const QString& text)
{
    // Same result as a reset through InicializarProtMsg, whose fresh ID would be overwritten anyway.
    msg = TProtMsg{};
    FieldReader reader(text);
    msg.Versao = reader.next();
    msg.ID = reader.next();
    msg.IDOrigem = reader.next();
    msg.IDDestino = reader.next();
    msg.Controle = reader.next();
    msg.ConfirmacaoEntrega = reader.next() == QLatin1String("1");
    msg.Tipo = reader.next();
    msg.Acao = reader.next();
    msg.Parametro1 = reader.next();
    msg.Parametro2 = reader.next();
    msg.Parametro3 = reader.next();
    msg.Parametro4 = reader.next();
    msg.Parametro5 = reader.next();
    msg.Mensagem = reader.rest();
}

void InicializarDescricao(TProClienteDescricao& descricao)
{
    descricao = TProClienteDescricao{};
}

QString DescricaoToStr(const TProClienteDescricao& d)
{
    return joinFields({d.Grupo, d.SubGrupo, d.Nome, d.NomeInstancia, d.ID, d.Versao, d.Descricao,
                       d.Propriedades, d.Dominio, d.Metodos, d.Eventos, d.RouterID,
                       QString::number(d.Disponibilidade), dayCountToText(d.DtUltimaMsg),
                       communicationTypeName(d.TipoComunicacao),
                       boolToText(d.ConhecerRotaAoReceberMensagem),
                       boolToText(d.NomeDeInstanciaUnica)});
}

void StrToDescricao(TProClienteDescricao& d, const QString& text)
{
    InicializarDescricao(d);
    FieldReader reader(text);
    d.Grupo = reader.next();
    d.SubGrupo = reader.next();
    d.Nome = reader.next();
    d.NomeInstancia = reader.next();
    d.ID = reader.next();
    d.Versao = reader.next();
    d.Descricao = reader.next();
    d.Propriedades = reader.next();
    d.Dominio = reader.next();
    d.Metodos = reader.next();
    d.Eventos = reader.next();
    d.RouterID = reader.next();
    bool ok = false;
    const int disponibilidade = reader.next().toInt(&ok, 10);
    d.Disponibilidade = ok ? disponibilidade : 0;
    d.DtUltimaMsg = textToDayCount(reader.next());
    d.TipoComunicacao = communicationTypeFromName(reader.next());
    d.ConhecerRotaAoReceberMensagem = textToBool(reader.next());
    d.NomeDeInstanciaUnica = textToBool(reader.rest());
}

} // namespace panora
