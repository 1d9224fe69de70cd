// Our texts are UTF-8 std::strings and C strings; this is the one way they become a QString.
#pragma once

#include <QString>

#include <string_view>

namespace cl::ui {

inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace cl::ui
