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

struct TEsquemaBotao {
    QColor Fill;
    QColor Stroke;
    QColor Texto;
};

// Colours of a scheme; Selecionado only changes the Black scheme's fill.
TEsquemaBotao EsquemaBotao(ETipoBotao pTipo, bool pSelecionado);

class TZOQFMXButton : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRaio = 2;
    static constexpr int kPadding = 5;
    static constexpr qreal kBorda = 2;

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
    QColor Fill() const { return FEsquema.Fill; }
    QColor Stroke() const { return FEsquema.Stroke; }
    QColor CorTexto() const { return FEsquema.Texto; }
    QLabel* Texto() const { return FTexto; }

Q_SIGNALS:
    // Mouse or touch released over the button after a press on it.
    void Clicado();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void AplicarEsquema();

    ETipoBotao FTipo = ETipoBotao::Confirmacao;
    QLabel* FTexto;
    QString FTitulo;
    bool FSelecionado = false;
    QString FAtalho;
    TEsquemaBotao FEsquema;
    bool FPressionado = false;
};

} // namespace panora
