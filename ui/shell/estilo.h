#pragma once
// Colours, fonts and the dark style of the shell.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace panora {

// #AARRGGBB as written in the screen descriptions.
inline QColor Argb(quint32 argb) { return QColor::fromRgba(argb); }

inline constexpr quint32 kCorCabecalho = 0xFF484747;
inline constexpr quint32 kCorCinza = 0xFF656565;
inline constexpr quint32 kCorBordaBotao = 0xFF454545;
inline constexpr quint32 kCorVerde = 0xFF6FB084;
inline constexpr quint32 kCorLaranja = 0xFFFF4500;
inline constexpr quint32 kCorFundo = 0xFF2E2E2E;

// "Roboto" at a size in logical pixels.
QFont FonteRoboto(qreal pixelSize, bool bold = false);

// Palette and style sheet of the terminal's dark look, applied to a top-level widget.
void AplicarEstiloEscuro(QWidget* janela);

// Makes the artwork of the resource file available (idempotent).
void InicializarRecursos();

} // namespace panora
