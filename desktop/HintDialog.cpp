#include "desktop/HintDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/RegDwordValue.h"
#include "core/Settings.h"

namespace cl::desktop {

HintDialog::HintDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Cloakline");
    auto* text = new QLabel(kHintText, this);
    text->setWordWrap(true);
    text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 48);
    box_ = new QCheckBox(kHintBox, this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &HintDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(box_);
    layout->addWidget(buttons);
}

void HintDialog::accept() {
    // Written even when unchanged: an absent value means "show", so 0 must be stored.
    core::RegDwordValue(core::settings::kHideHint).Store(box_->isChecked() ? 0 : 1);
    QDialog::accept();
}

bool hintDue() {
    return core::RegDwordValue(core::settings::kHideHint).Get() == 1;
}

}  // namespace cl::desktop
