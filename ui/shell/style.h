#pragma once
// Colours, fonts and the dark style of the shell.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace panora {

// #AARRGGBB as written in the screen descriptions.
inline QColor argb(quint32 value) { return QColor::fromRgba(value); }

inline constexpr quint32 kHeaderColor = 0xFF484747;
inline constexpr quint32 kGreyColor = 0xFF656565;
inline constexpr quint32 kButtonBorderColor = 0xFF454545;
inline constexpr quint32 kGreenColor = 0xFF6FB084;
inline constexpr quint32 kOrangeRedColor = 0xFFFF4500;
inline constexpr quint32 kBackgroundColor = 0xFF2E2E2E;

// "Roboto" at a size in logical pixels.
QFont robotoFont(qreal pixelSize, bool bold = false);

// Palette and style sheet of the terminal's dark look, applied to a top-level widget.
void applyDarkStyle(QWidget* window);

// Makes the artwork of the resource file available (idempotent).
void initResources();

} // namespace panora
