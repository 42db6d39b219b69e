#pragma once
// JSON forms of envelopes, route descriptors and tables, as panora-msg reads and writes them.
#include "messaging/dataset.h"
#include "messaging/prot_msg.h"

#include <QJsonObject>
#include <stdexcept>

namespace panora::cli {

// Bad input: the tool prints the message on one line and exits with code 2.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QJsonObject envelopeToJson(const TProtMsg& msg);
// Missing members stay empty; unknown members and members of the wrong kind are errors.
TProtMsg envelopeFromJson(const QJsonObject& object);

QJsonObject descriptorToJson(const TProClienteDescricao& descricao);
TProClienteDescricao descriptorFromJson(const QJsonObject& object);

// {"name": ..., "fields": [{"name": ..., "type": ...}], "rows": [[...], ...]}
QJsonObject tableToJson(const Dataset& dataset);
Dataset tableFromJson(const QJsonObject& object);

// Parses one JSON object from UTF-8 text.
QJsonObject parseObject(const QByteArray& utf8);

} // namespace panora::cli
