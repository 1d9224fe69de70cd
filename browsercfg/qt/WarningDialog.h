// Tunewright's warning for a running browser under the "ask" policy: Close Browser ends it
// (and with the check box makes the policy automatic), Cancel leaves it (and with the check box
// makes the policy "no action").
#pragma once

#include <QDialog>

#include "browsercfg/BrowserPolicy.h"
#include "browsercfg/CommandWords.h"

class QCheckBox;
class QPushButton;
class QPlainTextEdit;

namespace cl::browsercfg {

class WarningDialog : public QDialog {
    Q_OBJECT
  public:
    WarningDialog(Browser browser, const std::string& message, QWidget* parent = nullptr);

    QCheckBox* rememberBox() const { return remember_; }
    QPushButton* closeBrowserButton() const { return close_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPlainTextEdit* messageField() const { return text_; }

    void reject() override;

  private:
    void onCloseBrowser();

    WarningModel model_;
    QPlainTextEdit* text_;
    QCheckBox* remember_;
    QPushButton* close_;
    QPushButton* cancel_;
};

// The prompt of the policy flows: shows the warning dialog through the one modal function.
class DialogWarningPrompt : public WarningPrompt {
  public:
    bool ask(Browser browser, const std::string& message) override;
};

}  // namespace cl::browsercfg
