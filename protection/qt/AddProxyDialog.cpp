/*
 * Lays out the Add New Proxy dialog: help text, an example, one line edit and OK/Cancel. OK goes
 * through the overridden accept, which hands the field's text to the check and closes only when
 * the check returns true. Cancel rejects directly.
 */
#include "protection/qt/AddProxyDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "proxylist/TestedProxiesModel.h"

namespace cl::protection {

using proxylist::kAddProxyExample;
using proxylist::kAddProxyHelp;

AddProxyDialog::AddProxyDialog(Check check, QWidget* parent)
    : QDialog(parent), check_(std::move(check)) {
    setWindowTitle(kAddNewProxyTitle);
    auto* help = new QLabel(kAddProxyHelp, this);
    help->setWordWrap(true);
    // About fifty average characters wide, so that word wrap does not squeeze the help into a
    // narrow column.
    help->setMinimumWidth(help->fontMetrics().averageCharWidth() * 50);
    auto* example = new QLabel(kAddProxyExample, this);
    field_ = new QLineEdit(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &AddProxyDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AddProxyDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(help);
    layout->addWidget(example);
    layout->addWidget(field_);
    layout->addWidget(buttons);
}

void AddProxyDialog::accept() {
    // With no check every text is accepted. A false from the check keeps the dialog open with the
    // text still in the field.
    if (check_ && !check_(field_->text().toStdString())) return;
    QDialog::accept();
}

}  // namespace cl::protection
