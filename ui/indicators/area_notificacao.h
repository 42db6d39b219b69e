#pragma once
// The notification strip (TZOQFMXAreaNotificacao): relevant facts scroll along a bottom band
// from right to left, picture first, in a ring of three sliding items (TFMXFato). Each fact
// passes a fixed number of times and then leaves the queue.
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <deque>
#include <memory>

class QTimer;

namespace panora {

// One queued fact of the strip; only DESCRICAO, IMAGEM and QtdeExibicao take part.
struct TFatoRelevanteInfo {
    std::int32_t COD_EMPRESA = 0;
    std::int32_t COD_MAQUINA = 0;
    QString NOME_MAQUINA;
    QString DESCRICAO;
    QString CODIGO;
    QString CONTROLE2;
    QString CONTROLE3;
    QImage IMAGEM; // the entry's own copy; null: none
    QString CONTROLE1;
    QString CONTROLE4;
    QString CONTROLE5;
    double DATA_HORA = 0.0;
    QString AREA;
    std::int32_t GRAVIDADE = 0;
    // How many times the entry has been handed to a sliding item.
    std::int32_t QtdeExibicao = 0;

    // Copies the picture; a null one leaves IMAGEM as it is.
    void SetIMAGEM(const QImage* pImagem);
};

enum class TPosicaoTela { psInicio = 0, psMeio = 1, psFim = 2 };

class TZOQFMXAreaNotificacao;

// One sliding item: a picture at its left and its text after it, scrolled by the strip.
class TFMXFato {
public:
    // Side of the square picture control at the item's left.
    static constexpr double kPictureWidth = 50;
    static constexpr double kFontSize = 20;
    static constexpr double kPasso = 5;

    explicit TFMXFato(const TZOQFMXAreaNotificacao& strip);

    // The label shows the text; the width becomes picture + 1 + 1.75 x text width.
    void SetMENSAGEM(const QString& text);
    QString MENSAGEM() const { return FMENSAGEM; }
    // Classifies the item, with the effects of classification (hiding an item that scrolled
    // out, clearing PRONTO of a visible item).
    TPosicaoTela POSICAO();
    // Visible, at the strip's right edge.
    void Iniciar();
    // One step to the left.
    void Andar();
    // The entry's picture and text; sets PRONTO.
    void Carregar(const TFatoRelevanteInfo& entry);

    double X() const { return m_x; }
    double Largura() const { return m_width; }
    double LarguraTexto() const { return m_textWidth; }
    bool Visivel() const { return m_visivel; }
    bool PRONTO() const { return FPRONTO; }
    const QImage& IMAGEM() const { return FIMAGEM; }
    // Picture and text as painted, made once per load.
    const QPixmap& Desenho() const { return m_drawing; }

private:
    const TZOQFMXAreaNotificacao& m_strip;
    QString FMENSAGEM;
    QImage FIMAGEM;
    QPixmap m_drawing;
    double m_x = 0;
    double m_width = 0;
    double m_textWidth = 0;
    bool m_visivel = false;
    bool FPRONTO = false;
};

class TZOQFMXAreaNotificacao : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 100;
    static constexpr int kHeight = 50;

    explicit TZOQFMXAreaNotificacao(QWidget* parent = nullptr);
    ~TZOQFMXAreaNotificacao() override;

    // Queues a fact, newest first; an idle strip shows it at once in item 1. `pBitmap` may be null.
    void Adicionar(const QImage* pBitmap, const QString& pMensagem);
    // One 100 ms step of the strip.
    void TimerTick();

    double LarguraFaixa() const { return width(); }
    const QFont& Fonte() const { return m_font; }
    TFMXFato& Item(int indice) { return *m_items.at(std::size_t(indice)); }
    const std::deque<std::unique_ptr<TFatoRelevanteInfo>>& Lista() const { return FLista; }
    QTimer& Timer() { return *m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void TomarProximo(TFMXFato& item);

    std::array<std::unique_ptr<TFMXFato>, 3> m_items;
    QTimer* m_timer;
    std::deque<std::unique_ptr<TFatoRelevanteInfo>> FLista;
    QFont m_font;
};

} // namespace panora
