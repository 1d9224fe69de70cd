#include "ui/qt/FirstRunPanel.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace cl::ui {

namespace {

// Draws the SVG into the largest rectangle of its proportions that fits, centred.
class SvgPicture : public QWidget {
  public:
    SvgPicture(const QString& file, QWidget* parent) : QWidget(parent), svg_(file, this) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Never smaller than legible: the picture's own size in font-relative units.
        const QSize own = svg_.defaultSize();
        const int em = fontMetrics().height();
        minimum_ = own.isValid() ? own.scaled(QSize(em * 28, em * 10), Qt::KeepAspectRatio)
                                 : QSize(em * 20, em * 8);
        setMinimumSize(minimum_);
    }
    QSize sizeHint() const override {
        const QSize own = svg_.defaultSize();
        return own.isValid() ? own.expandedTo(minimum_) : minimum_;
    }
    bool hasHeightForWidth() const override { return svg_.defaultSize().isValid(); }
    int heightForWidth(int w) const override { return fitted(QSize(w, 1 << 20)).height(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRect target(QPoint(0, 0), fitted(size()));
        target.moveCenter(rect().center());
        svg_.render(&p, target);
    }

  private:
    // Grows with the room it gets, up to half again its own size.
    QSize fitted(QSize room) const {
        const QSize own = svg_.defaultSize();
        if (!own.isValid()) return room;
        return own.scaled(room.boundedTo(own * 3 / 2), Qt::KeepAspectRatio);
    }

    QSvgRenderer svg_;
    QSize minimum_;
};

}  // namespace

FirstRunPanel::FirstRunPanel(const QString& picture, const QString& heading, const QString& text,
                             const QString& buttonText, QWidget* parent)
    : QWidget(parent) {
    picture_ = new SvgPicture(picture, this);
    auto* title = new QLabel(heading, this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* words = new QLabel(text, this);
    words->setWordWrap(true);
    words->setAlignment(Qt::AlignCenter);
    words->setFixedWidth(words->fontMetrics().averageCharWidth() * 64);
    // A centred label is laid out at its hint height; give it what the wrapped text needs.
    words->setMinimumHeight(words->heightForWidth(words->width()));
    button_ = new QPushButton(buttonText, this);
    button_->setDefault(true);
    button_->setMinimumWidth(button_->fontMetrics().averageCharWidth() * 18);

    const int unit = fontMetrics().height() / 2;  // spacing in steps of half a line
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(unit * 4, unit * 2, unit * 4, unit * 2);
    layout->addStretch(1);
    layout->addWidget(picture_);
    layout->addSpacing(unit * 2);
    layout->addWidget(title);
    layout->addSpacing(unit);
    layout->addWidget(words, 0, Qt::AlignHCenter);
    layout->addSpacing(unit * 2);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

}  // namespace cl::ui
