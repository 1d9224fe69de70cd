/*
 * Chooses a light or dark palette and installs the program's style on the application. The
 * desktop's current window colour decides, unless CLOAKLINE_THEME says otherwise.
 */
#include "desktop/Look.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "ui/qt/Style.h"

#include <cstdlib>
#include <cstring>

namespace cl::desktop {

namespace {

// A fixed dark palette; each role the style draws with is set explicitly.
QPalette darkPalette() {
    QPalette p;
    // Edit fields and lists a clear step darker than the window, so they stand apart from it.
    const QColor window(45, 48, 53), base(27, 28, 32), text(230, 232, 235), mid(70, 74, 80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(36, 38, 43));
    p.setColor(QPalette::Mid, QColor(96, 100, 108));
    p.setColor(QPalette::Dark, QColor(20, 21, 24));
    p.setColor(QPalette::Light, QColor(88, 92, 99));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 154, 160));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, mid);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Highlight, QColor(61, 123, 217));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 165, 240));
    // Disabled text in all three roles shares one grey, dimmer than the normal text but still
    // readable on the dark fills.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 124, 130));
    return p;
}

}  // namespace

void applyLook(QApplication& app) {
    // The desktop's palette, as the platform theme gave it, decides light or dark.
    const bool desktopDark = app.palette().color(QPalette::Window).lightness() < 128;
    const char* theme = std::getenv("CLOAKLINE_THEME");
    // Only the exact value "dark" selects dark; any other set value, "light" included, selects
    // light.
    const bool dark = theme ? std::strcmp(theme, "dark") == 0 : desktopDark;
    app.setStyle(new ui::Style);
    // The light case takes the new style's own standard palette, so the style must be set first.
    app.setPalette(dark ? darkPalette() : app.style()->standardPalette());
}

}  // namespace cl::desktop
