#pragma once
// Packet markers of the messaging client: how a payload is cut into packets and how the marker in
// an envelope's Controle field reads back.
//
//   "S<k>:<i>"   text packet k (1-based) that is not the last; i = position of its last byte
//   "SFIM:<i>"   last text packet; i = position of the payload's last byte (0 when empty)
//   "B<k>:<n>"   binary packet k that is not the last; n = file bytes read so far
//   "BFIM:<n>"   last binary packet; n = the file size
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace panora {

// Largest payload slice of one packet, in Windows-1252 bytes.
inline constexpr qsizetype kPacketSize = 2'048'000;
// Block in which a file is read for binary mode.
inline constexpr qsizetype kFileBlockSize = 1000;

struct TextPacketSlice {
    QString Controle;
    qsizetype Offset = 0;
    qsizetype Length = 0;
};

// The packets of a text payload of byteCount bytes, in sending order: one empty "SFIM:0" packet
// for an empty payload, otherwise slices of packetSize with the last one shorter.
std::vector<TextPacketSlice> planTextPackets(qsizetype byteCount, qsizetype packetSize = kPacketSize);

QString textPacketMarker(qint64 number, qint64 lastBytePosition, bool last);
QString binaryPacketMarker(qint64 number, qint64 bytesRead, bool last);

struct PacketMarker {
    enum class Kind { Text, Binary };
    Kind kind = Kind::Text;
    bool last = false;
    qint64 number = 0;   // k; 0 for a last packet, whose marker carries no number
    qint64 position = 0; // i or n
};

// The marker in Controle, or nothing when Controle is not exactly one of the four forms (decimal
// digits only, at most 18 of them, packet numbers from 1).
std::optional<PacketMarker> parsePacketMarker(QStringView controle);

} // namespace panora
