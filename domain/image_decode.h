#pragma once
// Decoding of pictures received from the network.
#include <QByteArray>
#include <QImage>
#include <stdexcept>

namespace panora {

class EImageDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest picture we decode, in pixels per side and in total. A header that declares more is
// refused before any pixel is decoded.
inline constexpr int kMaxImageSide = 8192;
inline constexpr qint64 kMaxImagePixels = qint64(4096) * 4096;

// Decodes any format Qt's image readers know. Throws EImageDecodeError for bytes that are not a
// picture, and for pictures whose declared size exceeds the limits above (checked on the header).
QImage DecodeImage(const QByteArray& bytes);

} // namespace panora
