/*
 * Converts status codes received as text into the enums, and writes the enums back as wire codes
 * or display texts. Process codes and task kinds are matched exactly. Sensor and machine codes are
 * first trimmed with trimControl, then compared through matchesAny with only ASCII a–z folded to
 * upper case. Each writer ends with a return after the switch for its default enumerator, and that
 * return also covers values outside the enum.
 */
#include "domain/status.h"

#include <initializer_list>

namespace panora {

// Both ends drop every UTF-16 unit at or below U+0020, so "\t ab \r\n" gives "ab" and an all-blank
// text gives an empty view; the result borrows the caller's storage and must not outlive it.
QStringView trimControl(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.sliced(begin, end - begin);
}

namespace {

// Only a–z change, so accented letters keep their case and "ç" never matches "Ç".
char16_t foldAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

bool sameTextAscii(QStringView a, QStringView b)
{
    // Unequal lengths fail at once; otherwise units are compared position by position, so "DSERRO"
    // matches "dsErro".
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

// Returns at the first entry equal to the text; since every listed code is non-empty, an empty
// text always gives false.
bool matchesAny(QStringView text, std::initializer_list<const char16_t*> codes)
{
    for (const char16_t* code : codes) {
        if (sameTextAscii(text, QStringView(code)))
            return true;
    }
    return false;
}

} // namespace

EStatusProcesso TStatusProcessoHelper::FromString(QStringView text)
{
    // The comparison is exact and case-sensitive: "wsworking" or " wsSetup" fall through to
    // spParado.
    if (text == u"wsSetup")
        return EStatusProcesso::spSetup;
    if (text == u"wsWorking")
        return EStatusProcesso::spTrabalhando;
    if (text == u"wsMaintenance")
        return EStatusProcesso::spManutencao;
    return EStatusProcesso::spParado;
}

QString TStatusProcessoHelper::ToString(EStatusProcesso value)
{
    switch (value) {
    case EStatusProcesso::spSetup: return QStringLiteral("wsSetup");
    case EStatusProcesso::spTrabalhando: return QStringLiteral("wsWorking");
    case EStatusProcesso::spManutencao: return QStringLiteral("wsMaintenance");
    // spParado and any out-of-range value both reach the final return; "wsIdle" reads back as
    // spParado only through FromString's default.
    case EStatusProcesso::spParado: break;
    }
    return QStringLiteral("wsIdle");
}

// FromString does not accept these display texts; reading "Setup" back gives spParado.
QString TStatusProcessoHelper::ToText(EStatusProcesso value)
{
    switch (value) {
    case EStatusProcesso::spSetup: return QStringLiteral("Setup");
    case EStatusProcesso::spTrabalhando: return QStringLiteral("Trabalhando");
    case EStatusProcesso::spManutencao: return QStringLiteral("Manutenção");
    case EStatusProcesso::spParado: break;
    }
    return QStringLiteral("Parada");
}

EStatusSensor TStatusSensorHelper::FromString(QStringView text)
{
    const QStringView code = trimControl(text);
    // Groups are tested error, working, stopped; a later match would win.
    EStatusSensor result = EStatusSensor::ssParado;
    // Every code and display text that the sensor writers produce appears in one of these lists,
    // so each reads back to the value it came from.
    if (matchesAny(code, {u"dsError", u"dsErro", u"Erro", u"mstError"}))
        result = EStatusSensor::ssErro;
    if (matchesAny(code, {u"dsWorking", u"dsTrabalhando", u"Trabalhando", u"mstWorking"}))
        result = EStatusSensor::ssTrabalhando;
    if (matchesAny(code, {u"dsStoped", u"dsParado", u"Parada", u"mstStop"}))
        result = EStatusSensor::ssParado;
    return result;
}

QString TStatusSensorHelper::ToString(EStatusSensor value)
{
    switch (value) {
    case EStatusSensor::ssTrabalhando: return QStringLiteral("mstWorking");
    case EStatusSensor::ssErro: return QStringLiteral("mstError");
    case EStatusSensor::ssParado: break;
    }
    return QStringLiteral("mstStop");
}

QString TStatusSensorHelper::ToText(EStatusSensor value)
{
    switch (value) {
    case EStatusSensor::ssTrabalhando: return QStringLiteral("Trabalhando");
    case EStatusSensor::ssErro: return QStringLiteral("Erro");
    case EStatusSensor::ssParado: break;
    }
    return QStringLiteral("Parada");
}

EStatusMaquina TStatusMaquinaHelper::FromString(QStringView text)
{
    const QStringView code = trimControl(text);
    EStatusMaquina result = EStatusMaquina::smNormal;
    // smTodas has no entry here, so the "smTodas" that ToString writes reads back as smNormal.
    if (matchesAny(code, {u"smPrevisaoOciosidade", u"PrevisaoOciosidade"}))
        result = EStatusMaquina::smPrevisaoOciosidade;
    if (matchesAny(code, {u"smGargalo", u"Gargalo"}))
        result = EStatusMaquina::smGargalo;
    if (matchesAny(code, {u"smGargaloGerador", u"GargaloGerador"}))
        result = EStatusMaquina::smGargaloGerador;
    return result;
}

QString TStatusMaquinaHelper::ToString(EStatusMaquina value)
{
    switch (value) {
    case EStatusMaquina::smTodas: return QStringLiteral("smTodas");
    case EStatusMaquina::smPrevisaoOciosidade: return QStringLiteral("smPrevisaoOciosidade");
    case EStatusMaquina::smGargalo: return QStringLiteral("smGargalo");
    case EStatusMaquina::smGargaloGerador: return QStringLiteral("smGargaloGerador");
    case EStatusMaquina::smNormal: break;
    }
    return QStringLiteral("smNormal");
}

QString TStatusMaquinaHelper::ToText(EStatusMaquina value)
{
    switch (value) {
    case EStatusMaquina::smTodas: return QStringLiteral("Todas");
    case EStatusMaquina::smPrevisaoOciosidade: return QStringLiteral("Previsão de Ociosidade");
    case EStatusMaquina::smGargalo: return QStringLiteral("Gargalo");
    case EStatusMaquina::smGargaloGerador: return QStringLiteral("Gerador de Gargalo");
    case EStatusMaquina::smNormal: break;
    }
    return QStringLiteral("Normal");
}

ETarefaTipo TarefaTipoFromString(QStringView text)
{
    // The match is exact and untrimmed: "fut" or "FUT " gives ttExecutada.
    if (text == u"FUT")
        return ETarefaTipo::ttFutura;
    if (text == u"ATU")
        return ETarefaTipo::ttAtual;
    return ETarefaTipo::ttExecutada;
}

} // namespace panora
