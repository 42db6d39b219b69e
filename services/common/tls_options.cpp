/*
 * Declares the three TLS options and turns their values into MqttConnection::TlsSettings, giving
 * an error text and settings off on any bad combination.
 */
#include "services/common/tls_options.h"

#include <QCommandLineParser>

namespace panora::service {

TlsOptions::TlsOptions()
    : m_caFile(QStringLiteral("cafile"),
               QStringLiteral("TLS to the broker: CA certificates (PEM) its certificate must chain to."),
               QStringLiteral("file"))
    , m_cert(QStringLiteral("cert"), QStringLiteral("TLS client certificate (PEM), with --key."), QStringLiteral("file"))
    , m_key(QStringLiteral("key"), QStringLiteral("Private key of the TLS client certificate (PEM)."),
            QStringLiteral("file"))
{
}

void TlsOptions::addTo(QCommandLineParser& parser) const
{
    parser.addOptions({m_caFile, m_cert, m_key});
}

MqttConnection::TlsSettings TlsOptions::read(const QCommandLineParser& parser, QString& error) const
{
    error.clear();
    const MqttConnection::TlsSettings tls{parser.value(m_caFile), parser.value(m_cert), parser.value(m_key)};
    // The test uses isSet, not the values, so an option given with an empty value still counts as
    // given.
    if (parser.isSet(m_cert) != parser.isSet(m_key)) {
        error = QStringLiteral("--cert and --key go together");
        return {};
    }
    if (tls.enabled() && tls.caFile.isEmpty()) {
        error = QStringLiteral("TLS needs --cafile");
        return {};
    }
    // The checks on the files themselves belong to MqttConnection::checkTls, which returns an
    // empty text when the settings pass.
    error = MqttConnection::checkTls(tls);
    return error.isEmpty() ? tls : MqttConnection::TlsSettings{};
}

} // namespace panora::service
