#pragma once
#include <QString>

#include <exception>

namespace panora {

// The message of an exception, read as UTF-8.
inline QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace panora
