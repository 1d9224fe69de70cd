/*
 * Restyles Fusion through a proxy. Layout metrics come from the kGrid step. A group box without a
 * check box is laid out and drawn as a bold heading with no frame. On a dark window palette,
 * indicators and line-edit frames get an outline mixed from the window and text colours.
 * Message-box icons and tinted SVG icons are painted by two engines that render a fresh pixmap for
 * each requested size and scale. subControlRect and drawComplexControl measure the heading with
 * the same bold font, so the label drawn fills exactly the space reserved for it.
 */
#include "ui/qt/Style.h"

#include <QApplication>
#include <QGroupBox>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace cl::ui {

namespace {

// Lightness runs from 0 to 255, so a window colour below the midpoint counts as dark, and 128 or
// above counts as light.
bool darkPalette(const QPalette& p) {
    return p.color(QPalette::Window).lightness() < 128;
}

// Linear blend per channel: t = 0 gives a and t = 1 gives b. For example, channels 0.2 and 0.8 at
// t = 0.38 give 0.2 + 0.6 × 0.38 = 0.428. Alpha is not blended, so the result is opaque.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The outline of controls on a dark palette: Fusion derives it from the window colour by
// darkening, which vanishes against a dark window.
QColor darkOutline(const QPalette& p) {
    // The edge lies 38 % of the way from the window colour to the text colour, so it differs from
    // the window whichever of the two is lighter.
    return mix(p.color(QPalette::Window), p.color(QPalette::WindowText), 0.38);
}

// Uses the widget's own font, or the application font when there is no widget, made bold. Both the
// measuring and the painting of a heading go through here, so they agree.
QFont headingFont(const QWidget* widget) {
    QFont f = widget ? widget->font() : QApplication::font();
    f.setBold(true);
    return f;
}

// The cast yields null for an option that is not a group box. Such options, and boxes with a check
// box, fail this test and go to Fusion unchanged.
bool plainGroupBox(const QStyleOptionComplex* option) {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    return box && !(box->subControls & QStyle::SC_GroupBoxCheckBox);
}

// An icon engine that paints its picture for each size asked, so it is sharp at any scale.
class PaintedEngine : public QIconEngine {
  public:
    // Paints into a transparent pixmap of exactly the requested size, so the picture is drawn at
    // that size rather than scaled from another.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // Paints at size × scale device pixels and tags the result with the ratio. At scale 2, a 32×32
    // request paints 64×64 pixels that lay out as 32×32.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap pm = pixmap(size * scale, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }
};

class MessageIconEngine : public PaintedEngine {
  public:
    explicit MessageIconEngine(QMessageBox::Icon kind) : kind_(kind) {}
    // kind_ is the engine's only state, so copying it makes a full clone.
    QIconEngine* clone() const override { return new MessageIconEngine(kind_); }

    void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override {
        // The picture fills a centred square of the shorter side. A 40×30 rect gives side 30 and a
        // square offset 5 pixels to the right.
        const qreal side = std::min(rect.width(), rect.height());
        const QRectF r(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2,
                       side, side);
        // The save and restore around everything below leave the caller's pen, brush, font and
        // hints as they were.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        // An empty glyph means no text is drawn afterwards. The critical case leaves it empty
        // because its cross is drawn with strokes.
        QString glyph;
        QRectF glyphRect = r;
        switch (kind_) {
            case QMessageBox::Critical:
                p->setBrush(QColor(0xd0, 0x3b, 0x3b));
                p->drawEllipse(r.adjusted(side * 0.04, side * 0.04, -side * 0.04, -side * 0.04));
                {
                    // A cross of two strokes.
                    QPen pen(Qt::white, side * 0.11, Qt::SolidLine, Qt::RoundCap);
                    p->setPen(pen);
                    // The cross ends sit 33 % of the side in from each corner. With side 48, a is
                    // 15.84, so one stroke runs from (15.84, 15.84) to (32.16, 32.16) within the
                    // square.
                    const qreal a = side * 0.33;
                    p->drawLine(r.topLeft() + QPointF(a, a), r.bottomRight() - QPointF(a, a));
                    p->drawLine(r.topRight() + QPointF(-a, a), r.bottomLeft() + QPointF(a, -a));
                }
                break;
            case QMessageBox::Warning: {
                p->setBrush(QColor(0xe5, 0xa5, 0x0a));
                QPainterPath triangle;
                // The apex is centred 6 % below the top. The base is 10 % of the side above the
                // bottom and 3 % in from each side.
                triangle.moveTo(r.center().x(), r.top() + side * 0.06);
                triangle.lineTo(r.right() - side * 0.03, r.bottom() - side * 0.1);
                triangle.lineTo(r.left() + side * 0.03, r.bottom() - side * 0.1);
                triangle.closeSubpath();
                p->drawPath(triangle);
                glyph = QStringLiteral("!");
                // The '!' box starts 20 % of the side lower and ends 8 % higher, so its centre
                // sits in the wider lower part of the triangle.
                glyphRect = r.adjusted(0, side * 0.2, 0, -side * 0.08);
                p->setPen(QColor(0x2b, 0x20, 0x00));
                break;
            }
            case QMessageBox::Question:
            case QMessageBox::Information:
            // Any other kind, NoIcon included, also lands here and gets the disc with an 'i'.
            default:
                p->setBrush(QColor(0x35, 0x84, 0xe4));
                p->drawEllipse(r.adjusted(side * 0.04, side * 0.04, -side * 0.04, -side * 0.04));
                glyph = kind_ == QMessageBox::Question ? QStringLiteral("?") : QStringLiteral("i");
                p->setPen(Qt::white);
                break;
        }
        if (!glyph.isEmpty()) {
            QFont f = QApplication::font();
            f.setBold(true);
            // The glyph is 60 % of the side high, clamped to at least one pixel so a tiny icon
            // still gets a positive pixel size.
            f.setPixelSize(std::max(1, static_cast<int>(side * 0.6)));
            p->setFont(f);
            p->drawText(glyphRect, Qt::AlignCenter, glyph);
        }
        p->restore();
    }

  private:
    QMessageBox::Icon kind_;
};

class SymbolicEngine : public PaintedEngine {
  public:
    explicit SymbolicEngine(QString path) : path_(std::move(path)) {}
    QIconEngine* clone() const override { return new SymbolicEngine(path_); }

    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The application palette is read on every paint. Selected mode takes the highlighted-text
        // colour, Disabled takes the disabled window-text colour, and any other mode keeps window
        // text.
        const QPalette palette = QApplication::palette();
        QColor colour = palette.color(QPalette::WindowText);
        if (mode == QIcon::Selected) colour = palette.color(QPalette::HighlightedText);
        if (mode == QIcon::Disabled)
            colour = palette.color(QPalette::Disabled, QPalette::WindowText);
        // The shape from the SVG, then filled with the colour where the shape is.
        QPixmap shape = QIcon(path_).pixmap(rect.size());
        {
            // SourceIn keeps the shape's alpha and replaces its colour, so each SVG pixel becomes
            // colour at its own opacity while transparent areas stay clear. The inner scope ends
            // this painter before shape is drawn onto p.
            QPainter tint(&shape);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(shape.rect(), colour);
        }
        p->drawPixmap(rect, shape);
    }

  private:
    QString path_;
};

}  // namespace

// QProxyStyle owns the Fusion style created here. Every case an override does not handle is passed
// on to it.
Style::Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// With kGrid at 6, outer layout margins come to 12 pixels, spacing to 6, and message-box icons to
// 48.
int Style::pixelMetric(PixelMetric metric, const QStyleOption* option,
                       const QWidget* widget) const {
    switch (metric) {
        case PM_LayoutLeftMargin:
        case PM_LayoutRightMargin:
        case PM_LayoutTopMargin:
        case PM_LayoutBottomMargin:
            // A section's controls line up under its heading; everything else gets two steps.
            if (qobject_cast<const QGroupBox*>(widget)) return 0;
            return 2 * kGrid;
        case PM_LayoutHorizontalSpacing:
        case PM_LayoutVerticalSpacing:
            return kGrid;
        case PM_MessageBoxIconSize:
            return 8 * kGrid;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int Style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                     QStyleHintReturn* returnData) const {
    // This hint alone is changed; all others go to Fusion.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon Style::standardIcon(StandardPixmap icon, const QStyleOption* option,
                          const QWidget* widget) const {
    // The four message-box pixmaps are replaced by the painted icons; every other standard pixmap
    // stays Fusion's.
    switch (icon) {
        case SP_MessageBoxCritical:
            return messageIcon(QMessageBox::Critical);
        case SP_MessageBoxWarning:
            return messageIcon(QMessageBox::Warning);
        case SP_MessageBoxQuestion:
            return messageIcon(QMessageBox::Question);
        case SP_MessageBoxInformation:
            return messageIcon(QMessageBox::Information);
        default:
            return QProxyStyle::standardIcon(icon, option, widget);
    }
}

QRect Style::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                            SubControl sub, const QWidget* widget) const {
    if (control != CC_GroupBox || !plainGroupBox(option))
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    const QRect r = option->rect;
    const QFontMetrics bold(headingFont(widget));
    // A box without a title reserves no heading height, so its contents start at the top edge.
    const int heading = box->text.isEmpty() ? 0 : bold.height();
    switch (sub) {
        case SC_GroupBoxLabel:
            // The label sits at the top-left corner, as wide as the bold text plus 2 pixels and as
            // tall as one bold line.
            return QRect(r.left(), r.top(), bold.horizontalAdvance(box->text) + 2, heading);
        case SC_GroupBoxContents:
            // Below the heading, one step apart; two steps of air after the section.
            return r.adjusted(0, heading ? heading + kGrid : 0, 0, -2 * kGrid);
        case SC_GroupBoxFrame:
            return r;
        default:
            // Any other sub-control, such as a check box or an indicator, gets an empty rect.
            return QRect();
    }
}

void Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                               QPainter* painter, const QWidget* widget) const {
    if (control != CC_GroupBox || !plainGroupBox(option)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A section: its heading in bold, no frame.
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    // An untitled box paints nothing at all, since no frame is drawn either.
    if (box->text.isEmpty()) return;
    painter->save();
    painter->setFont(headingFont(widget));
    // Going through subControlRect places the text exactly where the layout reserved room for it.
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    const bool enabled = option->state & State_Enabled;
    painter->setPen(option->palette.color(enabled ? QPalette::Active : QPalette::Disabled,
                                          QPalette::WindowText));
    // TextShowMnemonic underlines the shortcut letter marked with '&' instead of printing the
    // ampersand.
    painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->text);
    painter->restore();
}

void Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
    // Fusion draws first, and the edge below is painted over its result only when the palette is
    // dark.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (!darkPalette(option->palette)) return;
    // On a dark palette the frames of boxes, radio buttons and edit fields get a visible edge.
    const QColor edge = darkOutline(option->palette);
    switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorItemViewItemCheck: {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(edge, 1));
            painter->setBrush(Qt::NoBrush);
            // Insetting by half a pixel puts the 1-pixel pen on pixel centres, so the antialiased
            // outline stays inside rect.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
            break;
        }
        case PE_IndicatorRadioButton: {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(edge, 1));
            painter->setBrush(Qt::NoBrush);
            // The circle's diameter is the shorter side minus one, centred in rect. A 16×14 rect
            // gives a 13-pixel circle.
            const qreal side = std::min(option->rect.width(), option->rect.height()) - 1;
            QRectF r(0, 0, side, side);
            r.moveCenter(QRectF(option->rect).center());
            painter->drawEllipse(r);
            painter->restore();
            break;
        }
        case PE_PanelLineEdit:
        case PE_FrameLineEdit: {
            // The line-edit panel is outlined only for a QLineEdit or when no widget is given; any
            // other widget's panel keeps Fusion's drawing alone.
            if (element == PE_PanelLineEdit && widget && !widget->inherits("QLineEdit")) break;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const bool focus = option->state & State_HasFocus;
            // A focused field is outlined in the highlight colour instead of the muted edge.
            painter->setPen(QPen(focus ? option->palette.color(QPalette::Highlight) : edge, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
            break;
        }
        default:
            break;
    }
}

QIcon messageIcon(QMessageBox::Icon kind) {
    // QIcon takes ownership of the engine, and each call builds a new one.
    return QIcon(new MessageIconEngine(kind));
}

QIcon symbolicIcon(const QString& svgPath) {
    return QIcon(new SymbolicEngine(svgPath));
}

// A fixed colour, the same on every palette, and equal to the critical icon's disc colour.
QColor alertColour() {
    return QColor(0xd0, 0x3b, 0x3b);
}

QColor goodColour() {
    return QColor(0x2e, 0x9e, 0x4f);
}

}  // namespace cl::ui
