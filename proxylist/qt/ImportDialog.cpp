/*
 * Shows the proxy list import dialog over an ImportModel. Text is converted each time it passes
 * between the model, which uses CR LF line ends, and the edit field, which uses LF. The
 * constructor builds the help and example labels, the edit field with its own context menu, the
 * file button and OK/Cancel, then opens the model and shows its text. Loading a file and pressing
 * OK both copy the field into the model first, so the model works on what the user typed. The
 * dialog closes only when saving succeeds.
 */
#include "proxylist/qt/ImportDialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/MessageBox.h"
#include "ui/qt/Text.h"

namespace cl::proxylist {

namespace {

using ui::qs;

// The model keeps CR LF line ends; the edit field shows plain lines.
QString toEdit(const std::string& text) {
    QString t = qs(text);
    // A lone CR is left as it is; for example "a\r\nb" becomes "a\nb".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

std::string fromEdit(const QString& text) {
    QString t = text;
    // Every LF gets a CR before it: "a\nb" becomes "a\r\nb". A CR LF is added after the last line
    // only if the field itself ends with a newline.
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return t.toStdString();
}

// "Proxy list(*.txt)|*.txt|" as a Qt name filter: the part before the first "|".
QString fileFilter() {
    const std::string f = kImportFileFilter;
    // When there is no '|', find gives npos and substr keeps the whole string. "Proxy
    // list(*.txt)|*.txt|" gives "Proxy list(*.txt)".
    return qs(f.substr(0, f.find('|')));
}

}  // namespace

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(qs(kImportCaption));
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(qs(kImportHelp));
    help->setWordWrap(true);
    layout->addWidget(help);
    QString example = qs(kImportExampleCaption) + QStringLiteral("\n");
    for (const char* line : kImportExampleLines)
        example += QStringLiteral("    ") + qs(line) + QStringLiteral("\n");
    // trimmed() drops the newline added after the last example line.
    auto* exampleLabel = new QLabel(example.trimmed());
    exampleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(exampleLabel);

    edit_ = new QPlainTextEdit;
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With CustomContextMenu, the edit field sends customContextMenuRequested instead of showing
    // its own menu, so the lambda below shows the four actions.
    edit_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(edit_, 1);

    auto* cut = new QAction(qs(kImportEditMenu[0]), this);
    auto* copy = new QAction(qs(kImportEditMenu[1]), this);
    auto* paste = new QAction(qs(kImportEditMenu[2]), this);
    auto* all = new QAction(qs(kImportEditMenu[3]), this);
    connect(cut, &QAction::triggered, edit_, &QPlainTextEdit::cut);
    connect(copy, &QAction::triggered, edit_, &QPlainTextEdit::copy);
    connect(paste, &QAction::triggered, edit_, &QPlainTextEdit::paste);
    connect(all, &QAction::triggered, edit_, &QPlainTextEdit::selectAll);
    // The same action objects are used by the popup menu and returned by editMenuActions().
    menuActions_ = {cut, copy, paste, all};
    connect(edit_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addActions(menuActions_);
        // For a scroll area the requested position is in viewport coordinates, so it is mapped to
        // global coordinates through the viewport.
        menu.exec(edit_->viewport()->mapToGlobal(at));
    });

    auto* row = new QHBoxLayout;
    file_ = new QPushButton(qs(kImportFileButton));
    // Without autoDefault, Enter does not press the file button when it has focus.
    file_->setAutoDefault(false);
    row->addWidget(file_);
    row->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    row->addWidget(buttons);
    layout->addLayout(row);
    // The overridden accept is connected here so that OK saves; Cancel goes straight to
    // QDialog::reject and saves nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &ImportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(file_, &QPushButton::clicked, this, &ImportDialog::loadFromFile);

    // The model is opened before the field is filled, so the dialog starts with the model's text.
    model_.open();
    edit_->setPlainText(toEdit(model_.editText));
    resize(520, 480);
}

void ImportDialog::loadFromFile() {
    QFileDialog chooser(this, QString(), QString(), fileFilter());
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (ui::MessageBox::exec(chooser) != QDialog::Accepted) return;
    const QStringList files = chooser.selectedFiles();
    // In ExistingFile mode at most one path is selected; an empty list loads nothing.
    if (!files.isEmpty()) loadPath(files.first());
}

void ImportDialog::loadPath(const QString& path) {
    // The field's current text is written back first, so typed lines are not lost when the field
    // is replaced with the model's result.
    model_.editText = fromEdit(edit_->toPlainText());
    model_.loadFile(path.toStdString());
    edit_->setPlainText(toEdit(model_.editText));
}

void ImportDialog::accept() {
    model_.editText = fromEdit(edit_->toPlainText());
    if (!model_.save()) {
        // Nothing switched: the text stays in the dialog for another try or Cancel.
        ui::MessageBox::critical(this, "Cloakline", ui::qs(kImportNotSaved));
        return;
    }
    // A notice from a successful save is shown before the dialog closes.
    if (!model_.notice.empty()) ui::MessageBox::warning(this, "Cloakline", ui::qs(model_.notice));
    QDialog::accept();
}

}  // namespace cl::proxylist
