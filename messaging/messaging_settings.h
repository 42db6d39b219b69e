#pragma once
// Deployment settings of the messaging client: the cloud broker entries and the terminal's broker
// credentials. Their values are fixed at build time (CMake cache variables, see docs/messaging.md);
// the shipped defaults are placeholders under the reserved ".invalid" domain, so nothing reaches a
// real host until a deployment sets its own.
#include <QString>
#include <QStringList>

namespace panora {

struct MessagingSettings {
    // Broker entries ("host:user:password") the client starts with as its cloud list.
    QStringList cloudEntries;
    // The same hosts with the second credential set, installed when ConexaoExterna is switched on.
    QStringList cloudEntriesAlternate;
    // User name and password the terminal puts into its configured broker entry.
    QString terminalBrokerUser;
    QString terminalBrokerPassword;

    // The values this program was built with.
    static MessagingSettings defaults();
};

} // namespace panora
