// The look the programs share, on top of Fusion: one spacing grid of kGrid pixels, a group box
// drawn as a bold heading over its controls instead of a frame, our own message-box icons
// painted in the palette's spirit at any size, and standard dialog buttons without icons, so
// that no dialog mixes buttons with and without them.
#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QProxyStyle>

namespace cl::ui {

inline constexpr int kGrid = 6;  // every margin and spacing is a multiple of it

class Style : public QProxyStyle {
  public:
    Style();  // over Fusion

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// The colours that carry a meaning, the same on every palette: protection off, a fault found
// and the proxy in use (a red), and protection on (a green).
QColor alertColour();
QColor goodColour();

// The icon of a message of that kind (error, warning, question, notice), drawn by us.
QIcon messageIcon(QMessageBox::Icon kind);

// A one-colour icon from an SVG of ours, drawn in the palette's text colour, and in its
// highlighted-text colour where the item is selected, so it reads on light and dark palettes.
QIcon symbolicIcon(const QString& svgPath);

}  // namespace cl::ui
