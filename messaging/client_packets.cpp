/*
 * Builds and reads the packet markers laid out in the header. planTextPackets cuts a byte count
 * into consecutive slices, each labelled by textPacketMarker. parsePacketMarker reads a marker
 * back, and its numbers go through readNumber, a strict decimal reader.
 */
#include "messaging/client_packets.h"

#include <algorithm>

namespace panora {

namespace {

// Decimal digits only, 1..18 of them, so that the value fits a qint64.
std::optional<qint64> readNumber(QStringView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        // A sign, space or non-Latin digit fails here, so "+5" and "-1" are rejected.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

std::vector<TextPacketSlice> planTextPackets(qsizetype byteCount, qsizetype packetSize)
{
    std::vector<TextPacketSlice> plan;
    // A zero or negative count yields the single marker "SFIM:0" with offset and length 0.
    if (byteCount <= 0) {
        plan.push_back({textPacketMarker(1, 0, true), 0, 0});
        return plan;
    }
    // A non-positive size would leave offset unchanged and loop forever, so the default is used.
    if (packetSize <= 0)
        packetSize = kPacketSize;
    plan.reserve(size_t((byteCount + packetSize - 1) / packetSize));
    qint64 number = 0;
    for (qsizetype offset = 0; offset < byteCount; offset += packetSize) {
        const qsizetype length = std::min(packetSize, byteCount - offset);
        // With byteCount 5000 and packetSize 2048 the plan is S1:2047 (0, 2048), S2:4095 (2048,
        // 2048) and SFIM:4999 (4096, 904).
        const bool last = offset + length >= byteCount;
        plan.push_back({textPacketMarker(++number, offset + length - 1, last), offset, length});
    }
    return plan;
}

QString textPacketMarker(qint64 number, qint64 lastBytePosition, bool last)
{
    if (last)
        return QStringLiteral("SFIM:") + QString::number(lastBytePosition);
    // For example (3, 6143, false) gives "S3:6143".
    return QLatin1Char('S') + QString::number(number) + QLatin1Char(':') + QString::number(lastBytePosition);
}

QString binaryPacketMarker(qint64 number, qint64 bytesRead, bool last)
{
    if (last)
        return QStringLiteral("BFIM:") + QString::number(bytesRead);
    return QLatin1Char('B') + QString::number(number) + QLatin1Char(':') + QString::number(bytesRead);
}

std::optional<PacketMarker> parsePacketMarker(QStringView controle)
{
    if (controle.size() < 3)
        return std::nullopt;
    PacketMarker marker;
    if (controle.front() == QLatin1Char('S'))
        marker.kind = PacketMarker::Kind::Text;
    else if (controle.front() == QLatin1Char('B'))
        marker.kind = PacketMarker::Kind::Binary;
    else
        return std::nullopt;

    QStringView rest = controle.mid(1);
    // "FIM:" is checked first, so a last packet keeps number 0 and never goes through the colon
    // search.
    if (rest.startsWith(QLatin1String("FIM:"))) {
        marker.last = true;
        const auto position = readNumber(rest.mid(4));
        if (!position)
            return std::nullopt;
        marker.position = *position;
        return marker;
    }
    // The first colon splits the text; a second colon stays in the position part and makes
    // readNumber fail.
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const auto number = readNumber(rest.left(colon));
    const auto position = readNumber(rest.mid(colon + 1));
    // Packet numbers start at 1, so "S0:5" is rejected even though both numbers read.
    if (!number || !position || *number < 1)
        return std::nullopt;
    marker.number = *number;
    marker.position = *position;
    return marker;
}

} // namespace panora
