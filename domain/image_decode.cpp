/*
 * Turns received bytes into a QImage: empty input and pictures too large by their header are
 * refused before any pixel is decoded, and bytes no Qt reader can decode raise EImageDecodeError.
 */
#include "domain/image_decode.h"

#include <QBuffer>
#include <QImageReader>

namespace panora {

QImage DecodeImage(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        throw EImageDecodeError("imagem vazia");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size(); // from the header, nothing decoded yet
    // A size the reader cannot tell from the header is not checked here, and read() decides.
    // Example: 8000 x 4000 keeps both sides within 8192 but has 32,000,000 pixels, above
    // 16,777,216, so it is refused.
    if (size.isValid() &&
        (size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
         qint64(size.width()) * size.height() > kMaxImagePixels))
        throw EImageDecodeError(QStringLiteral("imagem grande demais (%1 x %2)")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .toStdString());
    QImage image = reader.read();
    if (image.isNull())
        throw EImageDecodeError("imagem inválida: " + reader.errorString().toStdString());
    return image;
}

} // namespace panora
