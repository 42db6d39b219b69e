#pragma once
// The JSON text inside the transport: one object, each string member holding Base64.
#include <QByteArray>
#include <QString>

#include <functional>

namespace panora::json_codec {

// Appends text as the inside of a JSON string: every character below 32 or above 127 as \uXXXX
// with lower-case hex digits (UTF-16 code units), '"' and '\\' escaped.
void appendJsonEscaped(QByteArray& out, const QString& text);
// Reads one JSON object. The value of each string member is Base64-decoded as it is read and
// handed, in order, to onString; other values are checked and skipped. Malformed text raises
// TransportError.
void readObject(const QByteArray& text, const std::function<void(const QString& name, const QByteArray& bytes)>& onString);

} // namespace panora::json_codec
