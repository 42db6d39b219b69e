/*
 * Converts the envelope (TProtMsg), the route descriptor (TProClienteDescricao) and Dataset tables
 * to JSON objects and back. Text members of the envelope and the descriptor are handled by looping
 * over tables of names paired with member pointers, so writer and reader use the same names. The
 * few non-text members are handled one by one. The readers are strict: unknown members, wrong JSON
 * types, fractional or out-of-range numbers, bad Base64 or an unreadable date all throw InputError
 * through fail, with a message naming the member or row. A missing text member reads as an empty
 * string, and a missing boolean as false.
 */
#include "tools/panora-msg/json_forms.h"

#include "messaging/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>
#include <cmath>

namespace panora::cli {
namespace {

using TextMember = QString TProtMsg::*;
// Pairs a JSON member name with a pointer to the TProtMsg member that holds it, so one loop can
// both read and write that member.
struct EnvelopeText {
    const char* name;
    TextMember member;
};
// Envelope members in field order; ConfirmacaoEntrega (a boolean) stands between Controle and Tipo.
constexpr std::array<EnvelopeText, 13> envelopeTexts{{
    {"Versao", &TProtMsg::Versao},         {"ID", &TProtMsg::ID},
    {"IDOrigem", &TProtMsg::IDOrigem},     {"IDDestino", &TProtMsg::IDDestino},
    {"Controle", &TProtMsg::Controle},     {"Tipo", &TProtMsg::Tipo},
    {"Acao", &TProtMsg::Acao},             {"Parametro1", &TProtMsg::Parametro1},
    {"Parametro2", &TProtMsg::Parametro2}, {"Parametro3", &TProtMsg::Parametro3},
    {"Parametro4", &TProtMsg::Parametro4}, {"Parametro5", &TProtMsg::Parametro5},
    {"Mensagem", &TProtMsg::Mensagem},
}};

using DescText = QString TProClienteDescricao::*;
struct DescriptorText {
    const char* name;
    DescText member;
};
// The descriptor's text members. Disponibilidade, DtUltimaMsg, TipoComunicacao and the two flags
// are converted separately by descriptorToJson and descriptorFromJson.
constexpr std::array<DescriptorText, 12> descriptorTexts{{
    {"Grupo", &TProClienteDescricao::Grupo},
    {"SubGrupo", &TProClienteDescricao::SubGrupo},
    {"Nome", &TProClienteDescricao::Nome},
    {"NomeInstancia", &TProClienteDescricao::NomeInstancia},
    {"ID", &TProClienteDescricao::ID},
    {"Versao", &TProClienteDescricao::Versao},
    {"Descricao", &TProClienteDescricao::Descricao},
    {"Propriedades", &TProClienteDescricao::Propriedades},
    {"Dominio", &TProClienteDescricao::Dominio},
    {"Metodos", &TProClienteDescricao::Metodos},
    {"Eventos", &TProClienteDescricao::Eventos},
    {"RouterID", &TProClienteDescricao::RouterID},
}};

// Used both to write DtUltimaMsg and as the first format tried when reading it.
const char* const dateTimeFormat = "dd/MM/yyyy hh:mm:ss";

// Marked noreturn, so functions that must return a value may end with a call to it.
[[noreturn]] void fail(const QString& message)
{
    throw InputError(message.toStdString());
}

// Stops at the first member not in known, and names it in the error.
void rejectUnknownMembers(const QJsonObject& object, const QStringList& known, const char* what)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key()))
            fail(QStringLiteral("unknown %1 member \"%2\"").arg(QLatin1String(what), it.key()));
}

// Only an absent member gives an empty string. JSON null is not a string and is refused.
QString textMember(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return {};
    if (!value.isString())
        fail(QStringLiteral("member \"%1\" must be a string").arg(name));
    return value.toString();
}

// An absent member reads as false, and null or a number is refused.
bool boolMember(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return false;
    if (!value.isBool())
        fail(QStringLiteral("member \"%1\" must be a boolean").arg(name));
    return value.toBool();
}

// A JSON number that is a whole value within [min, max].
qint64 wholeNumber(const QJsonValue& value, qint64 min, qint64 max, const QString& what)
{
    if (!value.isDouble())
        fail(QStringLiteral("%1 must be a number").arg(what));
    // When toVariant reports LongLong, the exact integer is taken, with no trip through a double.
    // Otherwise the double must be finite and integral, and within ±9e18 so the cast to qint64
    // cannot overflow. 2.0 gives 2, and 2.5 is refused.
    const QVariant v = value.toVariant();
    qint64 n = 0;
    if (v.typeId() == QMetaType::LongLong) {
        n = v.toLongLong();
    } else {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
            fail(QStringLiteral("%1 must be a whole number").arg(what));
        n = static_cast<qint64>(d);
    }
    if (n < min || n > max)
        fail(QStringLiteral("%1 is out of range").arg(what));
    return n;
}

// Accepts exactly the names fieldTypeName produces, which are the ones tableToJson writes. Any
// other spelling fails.
FieldType fieldTypeFromName(const QString& name)
{
    for (auto type : {FieldType::Boolean, FieldType::Int32, FieldType::Int64, FieldType::Double,
                      FieldType::DateTime, FieldType::String, FieldType::Blob})
        if (name == QLatin1String(fieldTypeName(type)))
            return type;
    fail(QStringLiteral("unknown field type \"%1\"").arg(name));
}

// An empty cell becomes null, bytes become Base64 text, and both integer widths become a qint64
// number. The remaining alternatives go straight to the QJsonValue constructor.
QJsonValue cellToJson(const CellData& cell)
{
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QJsonValue::Null;
            else if constexpr (std::is_same_v<T, QByteArray>)
                return QString::fromLatin1(v.toBase64());
            else if constexpr (std::is_same_v<T, qint32> || std::is_same_v<T, qint64>)
                return QJsonValue(static_cast<qint64>(v));
            else
                return QJsonValue(v);
        },
        cell);
}

// null is accepted for every type and gives an empty Value. Each other JSON value must match the
// column type. Int32 is range-checked against qint32 before narrowing, and a DateTime is read from
// a plain number through Value::dateTime.
Value cellFromJson(const QJsonValue& json, FieldType type, const QString& where)
{
    if (json.isNull())
        return Value();
    switch (type) {
    case FieldType::Boolean:
        if (!json.isBool())
            fail(where + QStringLiteral(" must be a boolean or null"));
        return Value(json.toBool());
    case FieldType::Int32:
        return Value(static_cast<qint32>(
            wholeNumber(json, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), where)));
    case FieldType::Int64:
        return Value(static_cast<qint64>(wholeNumber(json, std::numeric_limits<qint64>::min(),
                                                     std::numeric_limits<qint64>::max(), where)));
    case FieldType::Double:
    case FieldType::DateTime:
        if (!json.isDouble())
            fail(where + QStringLiteral(" must be a number or null"));
        return type == FieldType::Double ? Value(json.toDouble()) : Value::dateTime(json.toDouble());
    case FieldType::String:
        if (!json.isString())
            fail(where + QStringLiteral(" must be a string or null"));
        return Value(json.toString());
    case FieldType::Blob: {
        if (!json.isString())
            fail(where + QStringLiteral(" must be a Base64 string or null"));
        // AbortOnBase64DecodingErrors makes any bad character an error instead of being skipped.
        auto decoded = QByteArray::fromBase64Encoding(json.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(where + QStringLiteral(" is not valid Base64"));
        return Value(*decoded);
    }
    }
    // Reached only for a type value that matches none of the cases above.
    fail(where + QStringLiteral(" has an unknown type"));
}

} // namespace

QJsonObject envelopeToJson(const TProtMsg& msg)
{
    QJsonObject o;
    for (const auto& f : envelopeTexts)
        o.insert(QLatin1String(f.name), msg.*f.member);
    // ConfirmacaoEntrega is the one non-text member of the envelope, written as a JSON boolean.
    o.insert(QStringLiteral("ConfirmacaoEntrega"), msg.ConfirmacaoEntrega);
    return o;
}

// Accepts exactly the members envelopeToJson writes. Any member left out reads as an empty string,
// and ConfirmacaoEntrega as false.
TProtMsg envelopeFromJson(const QJsonObject& object)
{
    QStringList known{QStringLiteral("ConfirmacaoEntrega")};
    for (const auto& f : envelopeTexts)
        known << QLatin1String(f.name);
    rejectUnknownMembers(object, known, "envelope");
    TProtMsg msg;
    for (const auto& f : envelopeTexts)
        msg.*f.member = textMember(object, QLatin1String(f.name));
    msg.ConfirmacaoEntrega = boolMember(object, QStringLiteral("ConfirmacaoEntrega"));
    return msg;
}

QJsonObject descriptorToJson(const TProClienteDescricao& d)
{
    QJsonObject o;
    for (const auto& f : descriptorTexts)
        o.insert(QLatin1String(f.name), d.*f.member);
    o.insert(QStringLiteral("Disponibilidade"), d.Disponibilidade);
    // A day count that does not convert to a valid date and time is written as an empty string,
    // which descriptorFromJson reads back as "leave the default".
    const QDateTime when = fromDayCount(d.DtUltimaMsg);
    o.insert(QStringLiteral("DtUltimaMsg"), when.isValid() ? when.toString(QLatin1String(dateTimeFormat)) : QString());
    // A known type is written by name. An unknown one is written as its number, so the value
    // survives reading it back.
    if (isKnownCommunicationType(d.TipoComunicacao))
        o.insert(QStringLiteral("TipoComunicacao"), communicationTypeName(d.TipoComunicacao));
    else
        o.insert(QStringLiteral("TipoComunicacao"), static_cast<int>(d.TipoComunicacao));
    o.insert(QStringLiteral("ConhecerRotaAoReceberMensagem"), d.ConhecerRotaAoReceberMensagem);
    o.insert(QStringLiteral("NomeDeInstanciaUnica"), d.NomeDeInstanciaUnica);
    return o;
}

// InicializarDescricao runs first, so non-text members absent from the JSON keep its defaults.
// Every text member is then overwritten, and an absent one becomes empty.
TProClienteDescricao descriptorFromJson(const QJsonObject& object)
{
    QStringList known{QStringLiteral("Disponibilidade"), QStringLiteral("DtUltimaMsg"),
                      QStringLiteral("TipoComunicacao"), QStringLiteral("ConhecerRotaAoReceberMensagem"),
                      QStringLiteral("NomeDeInstanciaUnica")};
    for (const auto& f : descriptorTexts)
        known << QLatin1String(f.name);
    rejectUnknownMembers(object, known, "descriptor");

    TProClienteDescricao d;
    InicializarDescricao(d);
    for (const auto& f : descriptorTexts)
        d.*f.member = textMember(object, QLatin1String(f.name));
    if (const QJsonValue v = object.value(QStringLiteral("Disponibilidade")); !v.isUndefined())
        d.Disponibilidade = static_cast<qint32>(wholeNumber(v, std::numeric_limits<qint32>::min(),
                                                            std::numeric_limits<qint32>::max(),
                                                            QStringLiteral("Disponibilidade")));
    if (const QString text = textMember(object, QStringLiteral("DtUltimaMsg")); !text.isEmpty()) {
        // If the full date-time form fails, a date alone is accepted and taken as midnight.
        QDateTime when = QDateTime::fromString(text, QLatin1String(dateTimeFormat));
        if (!when.isValid())
            when = QDateTime(QDate::fromString(text, QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
        if (!when.isValid())
            fail(QStringLiteral("DtUltimaMsg must read as dd/mm/yyyy hh:nn:ss"));
        d.DtUltimaMsg = toDayCount(when);
    }
    // A string must name a known type. A number is only range-checked as an int, so unknown
    // numeric types are kept.
    if (const QJsonValue v = object.value(QStringLiteral("TipoComunicacao")); !v.isUndefined()) {
        if (v.isString()) {
            d.TipoComunicacao = communicationTypeFromName(v.toString());
            if (!isKnownCommunicationType(d.TipoComunicacao))
                fail(QStringLiteral("unknown TipoComunicacao \"%1\"").arg(v.toString()));
        } else {
            d.TipoComunicacao = static_cast<TComunicationType>(
                wholeNumber(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                            QStringLiteral("TipoComunicacao")));
        }
    }
    d.ConhecerRotaAoReceberMensagem = boolMember(object, QStringLiteral("ConhecerRotaAoReceberMensagem"));
    d.NomeDeInstanciaUnica = boolMember(object, QStringLiteral("NomeDeInstanciaUnica"));
    return d;
}

// Fields are written as name and type pairs. Each row is an array of cells in field order, so the
// field list gives the meaning of every position.
QJsonObject tableToJson(const Dataset& dataset)
{
    QJsonArray fields;
    for (const FieldDef& f : dataset.fieldDefs())
        fields.append(QJsonObject{{QStringLiteral("name"), f.name},
                                  {QStringLiteral("type"), QLatin1String(fieldTypeName(f.type))}});
    QJsonArray rows;
    for (int r = 0; r < dataset.recordCount(); ++r) {
        QJsonArray row;
        for (int c = 0; c < dataset.fieldCount(); ++c)
            row.append(cellToJson(dataset.cellData(r, c)));
        rows.append(row);
    }
    return QJsonObject{{QStringLiteral("name"), dataset.name()},
                       {QStringLiteral("fields"), fields},
                       {QStringLiteral("rows"), rows}};
}

// "fields" is required and must not be empty, while "rows" may be absent, giving an empty table.
// Fields are added before open() and rows only after it. Each row must be an array with exactly
// one value per field. Rows are counted from 1 in the error messages.
Dataset tableFromJson(const QJsonObject& object)
{
    rejectUnknownMembers(object, {QStringLiteral("name"), QStringLiteral("fields"), QStringLiteral("rows")},
                         "table");
    Dataset dataset(textMember(object, QStringLiteral("name")));
    const QJsonValue fields = object.value(QStringLiteral("fields"));
    if (!fields.isArray() || fields.toArray().isEmpty())
        fail(QStringLiteral("table needs a non-empty \"fields\" array"));
    std::vector<FieldType> types;
    for (const QJsonValue& f : fields.toArray()) {
        if (!f.isObject())
            fail(QStringLiteral("each field must be an object with \"name\" and \"type\""));
        const QJsonObject fo = f.toObject();
        rejectUnknownMembers(fo, {QStringLiteral("name"), QStringLiteral("type")}, "field");
        const FieldType type = fieldTypeFromName(textMember(fo, QStringLiteral("type")));
        try {
            dataset.addField(textMember(fo, QStringLiteral("name")), type);
        } catch (const DatasetError& e) {
            // A DatasetError from addField, such as one for a rejected field name, is passed on as
            // an InputError with its own text.
            fail(QString::fromUtf8(e.what()));
        }
        types.push_back(type);
    }
    dataset.open();
    const QJsonValue rows = object.value(QStringLiteral("rows"));
    if (!rows.isUndefined() && !rows.isArray())
        fail(QStringLiteral("\"rows\" must be an array"));
    int rowNumber = 0;
    for (const QJsonValue& r : rows.toArray()) {
        ++rowNumber;
        if (!r.isArray() || r.toArray().size() != static_cast<qsizetype>(types.size()))
            fail(QStringLiteral("row %1 must be an array of %2 values").arg(rowNumber).arg(types.size()));
        const QJsonArray cells = r.toArray();
        std::vector<Value> values;
        values.reserve(types.size());
        for (size_t c = 0; c < types.size(); ++c)
            values.push_back(cellFromJson(cells[static_cast<qsizetype>(c)], types[c],
                                          QStringLiteral("row %1, field \"%2\"")
                                              .arg(rowNumber)
                                              .arg(dataset.fieldDef(static_cast<int>(c)).name)));
        dataset.appendRow(values);
    }
    return dataset;
}

// Syntax errors report the byte offset Qt gives, and a valid document whose top level is not an
// object, such as an array, is refused.
QJsonObject parseObject(const QByteArray& utf8)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject())
        fail(QStringLiteral("expected a JSON object"));
    return doc.object();
}

} // namespace panora::cli
