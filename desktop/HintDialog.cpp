/*
 * Lays out the tray hint's text, the "Do not show this message again" box and a single OK button,
 * which accepts the dialog; box() and okButton() let the caller read the choice and press OK.
 */
#include "desktop/HintDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cl::desktop {

HintDialog::HintDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Cloakline");
    auto* text = new QLabel(kHintText, this);
    text->setWordWrap(true);
    // About 48 average characters wide, so word wrap cannot squeeze the text into a narrow column.
    text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 48);
    box_ = new QCheckBox(kHintBox, this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(box_);
    layout->addWidget(buttons);
}

}  // namespace cl::desktop
