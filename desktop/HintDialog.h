// The hint shown when the window goes to the tray, with its "Do not show this message again"
// box. The window that shows it keeps the choice (HideHint, 1 shows the hint).
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace cl::desktop {

inline constexpr const char* kHintText =
    "Each time you minimize the main window, Cloakline will be minimized to the system tray "
    "area. In order to exit Cloakline, right-click the icon in the system tray and click Exit";
inline constexpr const char* kHintBox = "Do not show this message again";

class HintDialog : public QDialog {
    Q_OBJECT
  public:
    explicit HintDialog(QWidget* parent = nullptr);
    QCheckBox* box() const { return box_; }
    QPushButton* okButton() const { return ok_; }

  private:
    QCheckBox* box_;
    QPushButton* ok_;
};

}  // namespace cl::desktop
