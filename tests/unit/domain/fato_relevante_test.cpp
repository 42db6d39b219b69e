/*
 * Checks the relevant-fact type: which area a text maps to, what a newly built fact holds, and how
 * its picture is read from a stream. It also checks that image decoding refuses a PNG whose header
 * declares a huge size before any pixels are decoded. png() makes small valid test images, and
 * crc32 lets a test forge PNG chunks by hand.
 */
#include "domain/fato_relevante.h"
#include "domain/image_decode.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace panora;

namespace {

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(FatoRelevante, AreaFromTextLaterMatchWins)
{
    // Matching depends on case: "producao" and "m82" match nothing, while "Producao" and "M44" do.
    // With two matches, the expected area is Compras for "Compras e Produção" and Infra for "M44
    // M82".
    const struct { const char* text; EArea expected; } cases[] = {
        {"", EArea::arNenhum},
        {"producao", EArea::arNenhum},
        {"Setor M44", EArea::arProducao},
        {"Produção", EArea::arProducao},
        {"Producao", EArea::arProducao},
        {"M81", EArea::arCompras},
        {"Compras e Produção", EArea::arCompras},
        {"M44 M82", EArea::arInfra},
        {"Infraestrutura", EArea::arInfra},
        {"m82", EArea::arNenhum},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AreaFromString(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(FatoRelevante, NewFactHasNoPictureAndNoMachine)
{
    const TFatoRelevante fact(QStringLiteral("M44"), 45000.5, 3, QStringLiteral("12:00 Parada"));
    EXPECT_TRUE(fact.IMAGEM.isNull());
    EXPECT_EQ(fact.COD_MAQUINA, -1);
    EXPECT_EQ(fact.AREA, EArea::arProducao);
    EXPECT_EQ(fact.GRAVIDADE, 3);
    EXPECT_DOUBLE_EQ(fact.DATA_HORA, 45000.5);
}

TEST(FatoRelevante, LoadImagemReadsFromTheStartEveryTime)
{
    QByteArray bytes = png(4, 3);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TFatoRelevante fact;
    fact.LoadImagem(&stream);
    EXPECT_EQ(fact.IMAGEM.size(), QSize(4, 3));
    // The second read gives the same picture although the stream is at its end, so LoadImagem
    // rewinds it; a null stream leaves the picture in place.
    fact.LoadImagem(&stream); // the stream is at its end now
    EXPECT_EQ(fact.IMAGEM.size(), QSize(4, 3));
    fact.LoadImagem(nullptr);
    EXPECT_EQ(fact.IMAGEM.size(), QSize(4, 3));
}

TEST(FatoRelevante, LoadImagemRefusesWhatIsNotAPicture)
{
    QByteArray bytes("not a picture at all");
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TFatoRelevante fact;
    EXPECT_THROW(fact.LoadImagem(&stream), EImageDecodeError);
    // A failed decode throws and leaves the picture null.
    EXPECT_TRUE(fact.IMAGEM.isNull());
}

// CRC-32 of PNG chunks (ISO 3309).
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(ImageDecode, RefusesHugeDeclaredSizeBeforeDecoding)
{
    // A valid PNG header chunk that declares 30000 x 30000 pixels; no pixel data follows.
    QByteArray bytes = png(1, 1).left(33);
    // Writes v big-endian at offset, as PNG stores integers; left(33) kept the signature and the
    // whole header chunk.
    const auto put32 = [&](int offset, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // After the 8-byte signature and the chunk's length and type, the width sits at 16 and the
    // height at 20. The 13 data bytes end at 29, where the CRC goes, computed over bytes 12 to 28.
    put32(16, 30000);
    put32(20, 30000);
    put32(29, crc32(bytes.mid(12, 17))); // chunk type and data
    // An empty IDAT and IEND, so that the header can be read through.
    for (const char* type : {"IDAT", "IEND"}) {
        const QByteArray chunk(type);
        // A zero-length chunk is four zero length bytes, the type, and then the CRC of the type
        // alone.
        bytes += QByteArray(4, '\0') + chunk;
        const quint32 c = crc32(chunk);
        for (int i = 0; i < 4; ++i)
            bytes += char((c >> (24 - 8 * i)) & 0xff);
    }
    try {
        DecodeImage(bytes);
        FAIL() << "accepted";
    } catch (const EImageDecodeError& e) {
        // The error must name the declared size.
        EXPECT_NE(std::string(e.what()).find("30000"), std::string::npos) << e.what();
    }
    // A small picture still decodes, so the refusal depends on the declared size.
    EXPECT_EQ(DecodeImage(png(2, 2)).size(), QSize(2, 2));
}
