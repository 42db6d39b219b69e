#pragma once
// Layout of the factory programming chart: plain functions from the model to rectangles, lines,
// texts and colours in the chart's fixed logical space (1540 x 710 units). Graphics items only
// paint what these compute; tests check the numbers.
#include "domain/funcionario.h"
#include "domain/maquina_info.h"

#include <QLineF>
#include <QLocale>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace panora::chart {

// Logical size of the chart on the programming screen.
inline constexpr double kWidth = 1540;
inline constexpr double kHeight = 710;
inline constexpr double kAlturaCabecalho = 30;
inline constexpr double kMachineColumnWidth = 300;
inline constexpr double kRowHeight = 70;
inline constexpr double kRowMargin = 1; // above and below each row
inline constexpr double kFolgaOEE = 50;   // OEE text (45) and its right margin (5)
inline constexpr double kCardWidth = 575;
inline constexpr double kCardHeight = 75;
inline constexpr double kCardsLeftMargin = 25;

// ARGB colours of the production screens.
inline constexpr quint32 kVerde = 0xFF008000;
inline constexpr quint32 kVermelho = 0xFFFF0000;
inline constexpr quint32 kOuro = 0xFFFFD700;
inline constexpr quint32 kLaranja = 0xFFFFA500;
inline constexpr quint32 kLaranjaEscuro = 0xFFFF8C00;
inline constexpr quint32 kAmarelo = 0xFFFFFF00;
inline constexpr quint32 kRoxo = 0xFF800080;
inline constexpr quint32 kCinza = 0xFF808080;
inline constexpr quint32 kBranco = 0xFFFFFFFF;
inline constexpr quint32 kPreto = 0xFF000000;

// The time window: start, length (fraction of a day) and the now mark, as day counts.
struct ChartWindow {
    double Inicio = 0;
    double Duracao = 0;
    double Progressao = 0;
};

// Hours of a window: its length x 24 rounded to the nearest whole number.
int windowHours(double duration);
// Units per hour over a width; 0 when the result is not a finite positive number.
double pixelsPerHour(double width, int horas);

struct TextBox {
    QRectF Rect;
    QString Texto;
};

// Header strip: the "MÁQUINA" column and the hour area with its labels and the "OEE" caption,
// in chart coordinates.
struct HeaderLayout {
    QRectF Faixa; // FAreaCabecalho
    QRectF Info;  // FAreaInfo, holding "MÁQUINA"
    QRectF Horas; // FAreaHoras
    std::vector<TextBox> Rotulos;
    std::optional<QRectF> OEE; // absent when the window has no scale
};
HeaderLayout layoutChartHeader(const ChartWindow& mainWindow, double chartWidth = kWidth);

// Rows per page of a machine area of that height (0 below one row or when unreadable).
int rowsPerPage(double machineAreaHeight);

// Orders the machines (normal before simultaneous, then by Sequencia), sets every Pagina and
// returns the page count: normal machines fill pages of `rowsPerPage` rows, every
// simultaneous machine gets a page of its own after them.
int paginate(std::vector<std::unique_ptr<TMaquinaInfo>>& maquinas, int rowsPerPage);
// The order paginate establishes: normal machines first, then by Sequencia.
bool pageOrder(const TMaquinaInfo& a, const TMaquinaInfo& b);

// --- Machine row ---------------------------------------------------------------------------

// Every part of a row, in row coordinates (a row of 1540 x 70 by default).
struct RowGeometry {
    QRectF Linha;
    QRectF AreaMaquina, Alerta, Info, InfoNome, InfoStatus;
    QRectF StatusProcesso, TextoProcesso;
    QRectF StatusMaquina, TextoMaquina;
    QRectF StatusSensor, TextoSensor;
    QRectF AreaHoras;      // FLayoutAreaHoras
    QRectF BarraConclusao; // FLayoutBarraConclusao (row coordinates)
    QRectF OEE;            // FLinhaOEE
    QRectF Tarefas;        // FMaquinaPP
};
RowGeometry rowGeometry(double rowWidth = kWidth);

struct StripeStyle {
    quint32 Fill = kCinza;
    quint32 CorTexto = kBranco;
    QString Hint;
};
StripeStyle sensorStyle(const TMaquinaInfo& m);
StripeStyle processStyle(EStatusProcesso status);
// Fill, text colour and hint (status text, "\r", operations summary).
StripeStyle machineStyle(const TMaquinaInfo& m);
// "3 - 12h."
QString operationsText(const TMaquinaInfo& m);
// The process stripe text (code-name-elapsed[-employee][-service]) and the sensor stripe text.
QString processStatusText(const TMaquinaInfo& m, double now);
QString sensorStatusText(const TMaquinaInfo& m, double now);
QString oeeText(float oee, const QLocale& locale);

struct GridLine {
    QLineF Linha;      // time-area coordinates
    bool Hora = false; // hour line (white, full height) or half-hour line (grey)
};
std::vector<GridLine> layoutGrade(int horas, double a, double areaHeight);

// Width of the progress bar after a redraw that had `currentWidth`: (now - start) hours x a
// from one hour on, else unchanged.
double progressWidth(const TMaquinaInfo& m, double a, double currentWidth);

struct BarLayout {
    QRectF Rect; // task-area coordinates
    const TTarefaMaq* Tarefa = nullptr;
};
// Task bars of a machine over its window. `hoje` is today's day count (its whole part counts).
std::vector<BarLayout> layoutTaskBars(const TMaquinaInfo& m, double a, const QSizeF& taskArea,
                                      double hoje);

struct BarStyle {
    quint32 Fill = 0xFF6B8E23;
    quint32 Piscar = 0; // blink partner; 0: the bar does not blink
    quint32 CorTexto = kBranco;
    QString Hint; // the whole hint of the bar
    QString Linhas[3];
};
BarStyle taskStyle(const TTarefaMaq& t);

// The picture a row shows after a photo tick.
enum class EFoto { Nenhuma, Funcionario, Alerta };
// `recente`: fewer than one whole minute since the alert. `previous`: what was shown before.
EFoto nextPhoto(bool exibir, bool recente, bool temFoto, bool temAlerta, EFoto previous);
bool recentAlert(double timeAlerta, double now);

// --- Simultaneous view -----------------------------------------------------------------------

// The card grid of a simultaneous view of that size: cells fill a column from the top, then the
// next column to the right. View coordinates.
std::vector<QRectF> layoutCards(int count, const QSizeF& viewArea);

struct CardGeometry {
    QRectF Foto, DadosProcesso, Linha01, Linha02, Linha03, TempoProcesso, Linha01Tempo, Linha02Tempo;
};
CardGeometry cardGeometry();

struct CardTexts {
    QString Linha01, Linha02, Linha03, Linha01Tempo, Linha02Tempo;
    quint32 Fill = kVermelho;
    const TFuncionarioInfo* Funcionario = nullptr;
};
quint32 apontamentoColour(EStatusProcesso status);
CardTexts cardTexts(const TApontamentoInfo* a, const TFuncionarios* employees, double now,
                       const QLocale& locale);
QString cardTimeText(const TApontamentoInfo& a, double now, const QLocale& locale);

} // namespace panora::chart
