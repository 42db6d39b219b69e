/*
 * Turns the times the controller notes into the health report's figures, as whole seconds, with a
 * clock set back counted as zero.
 */
#include "app/health.h"

#include <QFile>

#include <unistd.h>

namespace panora {

namespace {

// Integer division truncates, so 2,999 ms gives 2; a now at or before since gives 0.
qint64 wholeSecondsSince(qint64 sinceMs, qint64 nowMs)
{
    return nowMs > sinceMs ? (nowMs - sinceMs) / 1000 : 0;
}

} // namespace

void TerminalHealth::started(qint64 nowMs)
{
    m_startedMs = nowMs;
}

void TerminalHealth::connected(qint64 nowMs)
{
    m_connectedMs = nowMs;
    ++m_connections;
}

void TerminalHealth::disconnected()
{
    m_connectedMs.reset();
}

void TerminalHealth::dataArrived(DataKind kind, qint64 nowMs)
{
    m_arrivals[std::size_t(kind)] = nowMs;
}

void TerminalHealth::fill(HealthReport& report, qint64 nowMs, bool pConnected) const
{
    report.uptimeSeconds = wholeSecondsSince(m_startedMs, nowMs);
    report.connectionUptimeSeconds.reset();
    // Connection uptime is reported only while connected, and disconnected has already cleared the
    // stored time.
    if (pConnected && m_connectedMs)
        report.connectionUptimeSeconds = wholeSecondsSince(*m_connectedMs, nowMs);
    // The first connection is not a reconnect: three connected calls report 2.
    report.reconnects = m_connections > 1 ? m_connections - 1 : 0;
    for (std::size_t i = 0; i < m_arrivals.size(); ++i) {
        report.dataAgeSeconds[i].reset();
        if (m_arrivals[i])
            report.dataAgeSeconds[i] = wholeSecondsSince(*m_arrivals[i], nowMs);
    }
}

std::optional<qint64> residentMemoryBytes()
{
    // "size resident shared text lib data dt", in pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The second field is the resident page count: 5,000 pages of 4,096 bytes give 20,480,000. A
    // missing field, an unparsable or negative count, or an unknown page size gives nothing.
    const QList<QByteArray> fields = statm.readLine(256).simplified().split(' ');
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    bool ok = false;
    const qint64 pages = fields.size() > 1 ? fields[1].toLongLong(&ok) : 0;
    if (!ok || pages < 0 || pageSize <= 0)
        return std::nullopt;
    return pages * qint64(pageSize);
}

} // namespace panora
