#pragma once
// Shared pieces of the chart tests: a fixed clock and pt_BR, machine records and tasks.
#include "messaging/clock.h"
#include "ui/production/grafico_energia.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace panora::test {

// 2024-03-05 10:37:00, a Tuesday.
inline const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 37, 0));
inline constexpr double kHour = 1.0 / 24.0;
inline constexpr double kMinute = 1.0 / 1440.0;

class ChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        relogio = kNow;
        Clock::setSource([this] { return relogio; });
    }
    void TearDown() override
    {
        Clock::setSource({});
        QLocale::setDefault(QLocale::c());
    }

    double now() const { return toDayCount(relogio); }
    void avancar(int seconds) { relogio = relogio.addSecs(seconds); }

    static TInfoMaquinaDados maquina(int code, bool simultanea = false)
    {
        TInfoMaquinaDados d;
        d.Codigo = code;
        d.Nome = QStringLiteral("Torno %1").arg(code);
        d.Simultanea = simultanea;
        return d;
    }

    // A chart framed like the programming screen does: 10 hours, 3 of them history.
    static void enquadrar(TZOQFMXGraficoEnergia& g, double now)
    {
        g.SetTurnoInicio(now - 3 * kHour);
        g.SetTurnoDuracao(10 * kHour);
        g.SetHoraProgressao(now);
    }

    QDateTime relogio;
};

} // namespace panora::test
