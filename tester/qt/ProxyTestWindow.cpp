/*
 * Builds the test dialog for one proxy on top of ProxyTestWindowModel. The constructor lays out
 * the step list, progress bar, status line and four buttons. It hands the model a callback that
 * only asks changes_ for a refresh, so the model's reports end up as refresh() calls, which copy
 * rows, progress, status and button states into the widgets. The first showEvent starts the test.
 * OK and Cancel abandon it, and the destructor stops it. DialogProxyTester runs this window
 * modally for a single test and passes re-tests of the whole list to a HeadlessProxyTester.
 */
#include "tester/qt/ProxyTestWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/qt/MessageBox.h"
#include "ui/qt/Text.h"

namespace cl::tester {

ProxyTestWindow::ProxyTestWindow(const std::string& proxy, QWidget* parent) : QDialog(parent) {
    setWindowTitle(kTestWindowTitle);
    // The model's callback never touches a widget; it only requests a refresh from changes_, which
    // later calls refresh() for many changes at once.
    model_ = std::make_unique<ProxyTestWindowModel>(proxy, [this] { changes_.request(); });
    label_ = new QLabel(ui::qs(model_->label()), this);
    steps_ = new QTreeWidget(this);
    steps_->setRootIsDecorated(false);
    steps_->setSelectionBehavior(QAbstractItemView::SelectRows);
    steps_->setHeaderLabels({"Task Description", "Response"});
    steps_->setColumnWidth(0, ProxyTestWindowModel::kTaskColumnWidth);
    steps_->setColumnWidth(1, ProxyTestWindowModel::kResponseColumnWidth);
    steps_->header()->setStretchLastSection(true);
    // The minimum width is the two fixed column widths plus 24 pixels, so both columns fit without
    // the tree scrolling sideways.
    steps_->setMinimumWidth(ProxyTestWindowModel::kTaskColumnWidth +
                            ProxyTestWindowModel::kResponseColumnWidth + 24);
    progress_ = new QProgressBar(this);
    // The range is 0 to 100 because refresh() passes model_->progress() straight to setValue.
    progress_->setRange(0, 100);
    status_ = new QLabel(this);
    start_ = new QPushButton("Start", this);
    stop_ = new QPushButton("Stop", this);
    ok_ = new QPushButton("OK", this);
    cancel_ = new QPushButton("Cancel", this);
    // With OK as the default button, Enter closes through accept(), which abandons the model.
    ok_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(steps_, 1);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    // Start is also wired by hand, so a stopped test can run again; refresh() enables the button
    // only while the model's startEnabled() allows it.
    connect(start_, &QPushButton::clicked, this, [this] { model_->Start(); });
    connect(stop_, &QPushButton::clicked, this, [this] { model_->Stop(); });
    connect(ok_, &QPushButton::clicked, this, &ProxyTestWindow::accept);
    connect(cancel_, &QPushButton::clicked, this, &ProxyTestWindow::reject);
    // This first refresh runs while started_ is false, so testEnded cannot be emitted before the
    // window is shown.
    refresh();
}

ProxyTestWindow::~ProxyTestWindow() {
    // The model is asked to stop before any member is destroyed; model_ is destroyed before
    // changes_, the target of its callback.
    model_->Stop();
}

void ProxyTestWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // started_ makes only the first show start the test; a later show (after a hide or minimise)
    // does not start it again.
    if (!started_) {
        started_ = true;
        model_->Start();
    }
}

void ProxyTestWindow::refresh() {
    const auto rows = model_->rows();
    // Items are rebuilt only when the row count changes. For example, 3 items and 4 rows clears
    // the tree and creates 4 empty items, which the next loop fills; with equal counts the
    // existing items are reused.
    if (steps_->topLevelItemCount() != static_cast<int>(rows.size())) {
        steps_->clear();
        for (std::size_t i = 0; i < rows.size(); ++i)
            new QTreeWidgetItem(steps_);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = steps_->topLevelItem(static_cast<int>(i));
        item->setText(0, ui::qs(rows[i].task));
        item->setText(1, ui::qs(rows[i].response));
        // A reason is longer than the column: the whole text on hover.
        item->setToolTip(1, ui::qs(rows[i].response));
    }
    progress_->setValue(model_->progress());
    status_->setText(ui::qs(model_->status()));
    start_->setEnabled(model_->startEnabled());
    stop_->setEnabled(model_->running());
    // This fires on every refresh after the start in which the model is not running, so a listener
    // can receive testEnded more than once for one test.
    if (started_ && !model_->running()) emit testEnded(model_->result());
}

void ProxyTestWindow::accept() {
    // Both ways of closing call Abandon rather than Stop before handing over to QDialog; the
    // destructor still calls Stop afterwards.
    model_->Abandon();
    QDialog::accept();
}

void ProxyTestWindow::reject() {
    model_->Abandon();
    QDialog::reject();
}

int DialogProxyTester::runTestWindow(const std::string& proxy) {
    ProxyTestWindow window(proxy, parent_);
    // The window lives on the stack for the modal run through ui::MessageBox::exec. Only Accepted
    // maps to kDialogOk; every other result maps to kDialogCancel.
    return ui::MessageBox::exec(window) == QDialog::Accepted ? proxylist::kDialogOk
                                                             : proxylist::kDialogCancel;
}

bool DialogProxyTester::startRetestAll(proxylist::TestedList& list) {
    // The list is passed by reference to the headless tester, which runs the re-test on its own
    // thread.
    return retest_.startRetestAll(list);
}

}  // namespace cl::tester
