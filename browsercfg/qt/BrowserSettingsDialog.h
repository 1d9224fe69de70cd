// Tunewright's browser settings dialog ("1config_visible"): the policy of each browser, written
// on OK, and a Close Now button per browser that applies the current protection state at once.
#pragma once

#include <QDialog>

#include <array>

#include "browsercfg/BrowserPolicy.h"
#include "browsercfg/CommandWords.h"

class QRadioButton;
class QPushButton;

namespace cl::browsercfg {

class BrowserSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit BrowserSettingsDialog(QWidget* parent = nullptr);

    // The radio button of a policy value (0 ask, 1 automatic, 2 no action) of a browser.
    QRadioButton* policyButton(Browser b, unsigned policy) const;
    QPushButton* closeNowButton(Browser b) const { return closeNow_[index(b)]; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

  private:
    static int index(Browser b) { return static_cast<int>(b); }

    SettingsModel model_;
    std::array<std::array<QRadioButton*, 3>, 3> radios_{};  // [browser][policy]
    std::array<QPushButton*, 3> closeNow_{};
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace cl::browsercfg
