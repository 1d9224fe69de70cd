/*
 * Chooses the font that markup text starts in: a fixed Verdana description without a desktop font,
 * else a copy of the desktop font with the Segoe UI height adjustment.
 */
#include "ui/markup/DefaultFont.h"

#include "platform/base/Text.h"

namespace cl::ui::markup {

FontDescription defaultFont(const std::optional<FontDescription>& desktopFont) {
    if (!desktopFont) return FontDescription{"Verdana", 16, 400, false, false, false};
    FontDescription f = *desktopFont;
    if (platform::iequals(f.face, "Segoe UI")) {
        // A zero height stays zero; only a nonzero height moves one unit away from zero.
        if (f.height < 0)
            --f.height;
        else if (f.height > 0)
            ++f.height;
    }
    return f;
}

}  // namespace cl::ui::markup
