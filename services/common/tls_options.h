#pragma once
// The TLS options the service programs share: --cafile, --cert and --key.
#include "messaging/mqtt_connection.h"

#include <QCommandLineOption>
#include <QString>

class QCommandLineParser;

namespace panora::service {

class TlsOptions {
public:
    TlsOptions();
    void addTo(QCommandLineParser& parser) const;
    // The settings given (TLS off when none is). A certificate without its key, a key without its
    // certificate, a missing CA file or a file that cannot be read is bad input: `error` says
    // which, and the settings are off.
    MqttConnection::TlsSettings read(const QCommandLineParser& parser, QString& error) const;

private:
    QCommandLineOption m_caFile;
    QCommandLineOption m_cert;
    QCommandLineOption m_key;
};

} // namespace panora::service
