#pragma once
// Version texts of the terminal.
#include <QString>

namespace panora {

// Application version: window caption, header, messaging client version, version replies.
inline constexpr const char* VERSAO_TERMINAL = "0.5.5.8";

// Build version record: four numbers and an optional suffix.
struct TVersaoBuild {
    int Major = 0;
    int Minor = 5;
    int Release = 5;
    int Build = 7;
    QString Sufixo;

    // "M.m.r.b" plus "." and the suffix when the suffix is not blank.
    QString Texto() const;
};

// The build version text with every blank removed ("0.5.5.7").
QString VersaoBuild();
// "Panora - " followed by the build version text.
QString GetVersaoDescritiva();

} // namespace panora
