/*
 * Shows the running-browser warning with a read-only message, a remember check box, and Close
 * Browser and Cancel buttons. Both answers pass the check box state to WarningModel before the
 * dialog closes. DialogWarningPrompt runs the dialog modally and reports whether Close Browser was
 * chosen.
 */
#include "browsercfg/qt/WarningDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/MessageBox.h"
#include "ui/qt/Text.h"
#include "ui/qt/WindowBeacon.h"

namespace cl::browsercfg {

WarningDialog::WarningDialog(Browser browser, const std::string& message, QWidget* parent)
    : QDialog(parent), model_(browser, message) {
    setWindowTitle(kWarningTitle);
    text_ = new QPlainTextEdit(ui::qs(message), this);
    text_->setReadOnly(true);
    remember_ = new QCheckBox("Do not show this message again (Remember settings)", this);
    close_ = new QPushButton("Close Browser", this);
    cancel_ = new QPushButton("Cancel", this);
    close_->setDefault(true);
    close_->setToolTip(
        "Press the Close Browser button to close the browser and configure the proxy setings");
    cancel_->setToolTip("Press Cancel to exit without closing the browser or saving the settings");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(remember_);
    layout->addLayout(buttons);

    connect(close_, &QPushButton::clicked, this, &WarningDialog::onCloseBrowser);
    connect(cancel_, &QPushButton::clicked, this, &WarningDialog::reject);
    new ui::WindowBeacon(this);
}

void WarningDialog::onCloseBrowser() {
    // The model acts before accept(), so the browser is handled and the choice remembered before
    // the modal call returns.
    model_.closeBrowser(remember_->isChecked());
    accept();
}

// Escape and the window's close button answer as Cancel does, check box included.
void WarningDialog::reject() {
    model_.cancel(remember_->isChecked());
    QDialog::reject();
}

bool DialogWarningPrompt::ask(Browser browser, const std::string& message) {
    WarningDialog dialog(browser, message);
    // True only for Accepted, which only onCloseBrowser produces. Cancel, Escape and the window's
    // close button all give false.
    return ui::MessageBox::exec(dialog) == QDialog::Accepted;
}

}  // namespace cl::browsercfg
