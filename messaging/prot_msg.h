#pragma once
// The message envelope, the route descriptor, their one-line text forms and the identifier generator.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace panora {

// Routing rule of a client. A descriptor read from text with an unknown name carries a value outside
// the three enumerators (see communicationTypeFromName); such a value is carried, never routed on.
enum class TComunicationType : int {
    ctApenasPontoAPonto = 0,
    ctParaTodos = 1,
    ctMaiorDisponibilidade = 2,
};

// Kind of a log line raised by the messaging client.
enum class TLogType : int {
    ltInfo = 0,
    ltError = 1,
    ltStatus = 2,
    ltWarning = 3,
};

// Value given to a communication type whose name is not one of the three enumerator names.
inline constexpr TComunicationType kUnknownComunicationType = static_cast<TComunicationType>(-1);

bool isKnownCommunicationType(TComunicationType type);
// "ctApenasPontoAPonto", "ctParaTodos" or "ctMaiorDisponibilidade"; a value outside the enumeration
// is written as its decimal number so that it survives a round trip.
QString communicationTypeName(TComunicationType type);
// Exact enumerator name -> that value; a decimal number outside 0..2 -> that number (the form
// communicationTypeName writes); anything else -> kUnknownComunicationType.
TComunicationType communicationTypeFromName(QStringView name);

// "ltInfo", "ltError", "ltStatus", "ltWarning"; other values as their decimal number.
QString logTypeName(TLogType type);

// The envelope: one message, carried as one line of text.
struct TProtMsg {
    QString Versao;
    QString ID;
    QString IDOrigem;
    QString IDDestino;
    QString Controle;
    bool ConfirmacaoEntrega = false;
    QString Tipo;
    QString Acao;
    QString Parametro1;
    QString Parametro2;
    QString Parametro3;
    QString Parametro4;
    QString Parametro5;
    QString Mensagem;

    bool operator==(const TProtMsg&) const = default;
};

// The route descriptor of one participant of the messaging network.
struct TProClienteDescricao {
    QString Grupo;
    QString SubGrupo;
    QString Nome;
    QString NomeInstancia;
    QString ID;
    QString Versao;
    QString Descricao;
    QString Propriedades;
    QString Dominio;
    QString Metodos;
    QString Eventos;
    QString RouterID;
    qint32 Disponibilidade = 0;
    double DtUltimaMsg = 0.0; // day count since 1899-12-30, local time
    TComunicationType TipoComunicacao = TComunicationType::ctApenasPontoAPonto;
    bool ConhecerRotaAoReceberMensagem = false;
    bool NomeDeInstanciaUnica = false;

    bool operator==(const TProClienteDescricao&) const = default;
};

// Reassembly buffer of one multi-packet message.
struct TProClienteArquivo {
    QString ID; // envelope ID
    QByteArray Bytes;
};

// Date-time format of DtUltimaMsg in the descriptor text, to the second; the time part is left out at midnight.
inline constexpr const char* kDescricaoDateFormat = "dd/MM/yyyy";
inline constexpr const char* kDescricaoTimeFormat = "hh:mm:ss";

// Alphabet of identifiers: digits, then A to Z without W and Y.
inline constexpr char kIdAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVXZ";
inline constexpr int kIdBase = 34;
inline constexpr int kIdLength = 15;

// A new identifier: the time since 2012-04-01 in 86.4 us ticks (local time, through the clock seam)
// in base 34, padded to 15 characters with random ones. Thread-safe.
QString GerarID();

// A new identifier that sorts strictly after `previous` (plain character comparison).
QString nextIdAfter(const QString& previous);

// Versao "1", a fresh ID, ConfirmacaoEntrega false, everything else empty.
void InicializarProtMsg(TProtMsg& msg);
// The 14 fields joined by '|', unescaped; ConfirmacaoEntrega as "1" or "0".
QString ProtMsgToStr(const TProtMsg& msg);
// ProtMsgToStr(msg).toUtf8(), written at once.
QByteArray ProtMsgToUtf8(const TProtMsg& msg);
// The same up to the separator before Mensagem, included; `reserve` more bytes are reserved for
// whatever the caller appends.
QByteArray ProtMsgHeadToUtf8(const TProtMsg& msg, qsizetype reserve = 0);
// Never fails. Fields 0..12 are cut at the next '|'; where none is left the field is empty and one
// character is still consumed. Mensagem takes the rest, separators included.
void StrToProtMsg(TProtMsg& msg, const QString& text);

// Every text empty, Disponibilidade 0, DtUltimaMsg 0, ctApenasPontoAPonto, both flags false.
void InicializarDescricao(TProClienteDescricao& descricao);
// The 17 fields joined by '|': texts as they are, Disponibilidade in decimal, DtUltimaMsg as
// "dd/MM/yyyy hh:mm:ss" (empty when not a representable date), the type name, "True"/"False".
QString DescricaoToStr(const TProClienteDescricao& descricao);
// Never fails; splits like StrToProtMsg (16 fields, the 17th takes the rest). Unreadable numbers and
// dates give 0, unreadable booleans false.
void StrToDescricao(TProClienteDescricao& descricao, const QString& text);

} // namespace panora
