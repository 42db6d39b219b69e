#pragma once
// The program's styled push button: a rounded rectangle with a centred caption and a fixed set
// of colour schemes.
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace panora {

enum class ETipoBotao {
    Confirmacao = 0,
    Cancelamento = 1,
    Acao = 2,
    AcaoClara = 3,
    Atencao = 4,
    FundoClaro = 5,
    Black = 6,
};

struct ButtonScheme {
    QColor fill;
    QColor stroke;
    QColor text;
};

// Colours of a scheme; Selecionado only changes the Black scheme's fill.
ButtonScheme buttonScheme(ETipoBotao pTipo, bool pSelecionado);

class TZOQFMXButton : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 2;
    static constexpr int kPadding = 5;
    static constexpr qreal kBorderWidth = 2;

    explicit TZOQFMXButton(QWidget* AOwner = nullptr);
    ~TZOQFMXButton() override;

    ETipoBotao Tipo() const { return FTipo; }
    void SetTipo(ETipoBotao value);
    bool Selecionado() const { return FSelecionado; }
    void SetSelecionado(bool value);
    QString Titulo() const { return FTitulo; }
    // The caption shows the trimmed title and, when the trimmed shortcut is not empty, " (<Atalho>)".
    void SetTitulo(const QString& value);
    // Only shown; the button does not react to keys.
    QString Atalho() const { return FAtalho; }
    void SetAtalho(const QString& value);

    // What is painted now.
    QColor Fill() const { return FScheme.fill; }
    QColor Stroke() const { return FScheme.stroke; }
    QColor TextColor() const { return FScheme.text; }

Q_SIGNALS:
    // Mouse or touch released over the button after a press on it. Errors of the receivers stop
    // at the error boundary (app/error_boundary.h).
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyScheme();

    ETipoBotao FTipo = ETipoBotao::Confirmacao;
    QLabel* FTexto;
    QString FTitulo;
    bool FSelecionado = false;
    QString FAtalho;
    ButtonScheme FScheme;
    bool FPressed = false;
};

} // namespace panora
