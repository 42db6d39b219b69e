#pragma once
// Every publication on a topic filter of a test broker, as a third client sees it.
#include "messaging/mqtt_connection.h"
#include "messaging/prot_msg.h"
#include "tests/support/broker_fixture.h"
#include "tests/support/wait.h"

#include <utility>
#include <vector>

namespace panora::test {

struct Sniffer {
    MqttConnection mqtt;
    std::vector<std::pair<QString, QByteArray>> seen;

    explicit Sniffer(const BrokerFixture& broker, const QString& filter = QStringLiteral("#"),
                     const BrokerFixture::Credentials& credentials = {})
    {
        mqtt.setHost(broker.host());
        mqtt.setPort(broker.port());
        mqtt.setUserName(credentials.userName);
        mqtt.setPassword(credentials.password);
        mqtt.setClientId(QStringLiteral("SNIFFER") + GerarID());
        QObject::connect(&mqtt, &MqttConnection::messageReceived, &mqtt,
                         [this](const QString& topic, const QByteArray& payload) { seen.emplace_back(topic, payload); });
        bool subscribed = false;
        const QString probe = QStringLiteral("/SNIFFER/") + mqtt.clientId();
        QObject::connect(&mqtt, &MqttConnection::statusChanged, &mqtt, [&](MqttConnection::ConnectionStatus s) {
            if (s == MqttConnection::csConnected)
                subscribed = mqtt.subscribe(filter) && mqtt.subscribe(probe);
        });
        mqtt.connectToBroker();
        waitUntil([&] { return subscribed; }, 15000);
        QObject::disconnect(&mqtt, &MqttConnection::statusChanged, nullptr, nullptr);
        // A round trip through the broker proves the subscriptions are active.
        mqtt.publish(probe, "probe");
        waitUntil([&] { return count(probe) > 0; }, 15000);
    }
    // Publications on `topic`, only those with that Acao when one is given.
    int count(const QString& topic, const QString& acao = {}) const
    {
        int n = 0;
        for (const auto& [t, payload] : seen) {
            if (t != topic)
                continue;
            TProtMsg m;
            StrToProtMsg(m, QString::fromUtf8(payload));
            n += acao.isEmpty() || m.Acao == acao;
        }
        return n;
    }
    // Every envelope seen, with the topic it came on.
    std::vector<std::pair<QString, TProtMsg>> envelopes() const
    {
        std::vector<std::pair<QString, TProtMsg>> out;
        for (const auto& [t, payload] : seen) {
            TProtMsg m;
            StrToProtMsg(m, QString::fromUtf8(payload));
            out.emplace_back(t, m);
        }
        return out;
    }
};

} // namespace panora::test
