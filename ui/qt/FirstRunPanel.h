// The first-run panel a page shows in place of its controls: an illustration of the steps to
// take, one heading, a sentence or two, and one button that closes the panel. The picture is
// an SVG drawn at whatever size and pixel ratio the panel gets, so it stays sharp at 200%.
#pragma once

#include <QWidget>

class QPushButton;
class QSvgRenderer;

namespace cl::ui {

class FirstRunPanel : public QWidget {
    Q_OBJECT
  public:
    FirstRunPanel(const QString& picture, const QString& heading, const QString& text,
                  const QString& buttonText, QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }
    // The picture's drawing area (tests and screenshots).
    QWidget* picture() const { return picture_; }

  private:
    QWidget* picture_;
    QPushButton* button_;
};

}  // namespace cl::ui
