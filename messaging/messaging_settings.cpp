/*
 * Builds the default messaging settings from values fixed at build time. The comma-separated host
 * list is split, each host trimmed and, when not empty, turned into one entry for each of two
 * lists: "host:user:password" with the cloud user and password, and "host:token:token" with the
 * token in both credential places. Both lists therefore keep the same hosts in the same order. The
 * terminal's broker user and password are copied unchanged.
 */
#include "messaging/messaging_settings.h"

// Set by messaging/CMakeLists.txt from the cache variables; the fallbacks keep a build without
// them (e.g. a fuzz build that compiles this file alone) on the same placeholders.
#ifndef PANORA_CLOUD_BROKER_HOSTS
#define PANORA_CLOUD_BROKER_HOSTS "mqtt1.panora.invalid,mqtt2.panora.invalid,mqtt3.panora.invalid"
#endif
#ifndef PANORA_CLOUD_BROKER_USER
#define PANORA_CLOUD_BROKER_USER "panoraCloudUser@placeholder@0000000000000"
#endif
#ifndef PANORA_CLOUD_BROKER_PASSWORD
#define PANORA_CLOUD_BROKER_PASSWORD "panoraCloudPass@placeholder@0000000000000"
#endif
#ifndef PANORA_CLOUD_BROKER_TOKEN
#define PANORA_CLOUD_BROKER_TOKEN "PanoraCloudTokenPlaceholder0000000000000"
#endif
#ifndef PANORA_TERMINAL_BROKER_USER
#define PANORA_TERMINAL_BROKER_USER "zoq_mensageria"
#endif
#ifndef PANORA_TERMINAL_BROKER_PASSWORD
#define PANORA_TERMINAL_BROKER_PASSWORD "Tq7vKp!%d"
#endif

namespace panora {

MessagingSettings MessagingSettings::defaults()
{
    MessagingSettings settings;
    const QString user = QStringLiteral(PANORA_CLOUD_BROKER_USER);
    const QString password = QStringLiteral(PANORA_CLOUD_BROKER_PASSWORD);
    const QString token = QStringLiteral(PANORA_CLOUD_BROKER_TOKEN);
    // SkipEmptyParts drops the empty parts between doubled or trailing commas, so "a,,b," yields
    // two hosts, "a" and "b".
    const QStringList hosts = QStringLiteral(PANORA_CLOUD_BROKER_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : hosts) {
        const QString host = raw.trimmed();
        // A part made only of spaces survives the split but is empty once trimmed, and so adds no
        // entry to either list.
        if (host.isEmpty())
            continue;
        // The entry is plain concatenation with ':' separators, so host "h" with user "u" and
        // password "p" gives "h:u:p".
        settings.cloudEntries << host + QLatin1Char(':') + user + QLatin1Char(':') + password;
        settings.cloudEntriesAlternate << host + QLatin1Char(':') + token + QLatin1Char(':') + token;
    }
    settings.terminalBrokerUser = QStringLiteral(PANORA_TERMINAL_BROKER_USER);
    settings.terminalBrokerPassword = QStringLiteral(PANORA_TERMINAL_BROKER_PASSWORD);
    return settings;
}

} // namespace panora
