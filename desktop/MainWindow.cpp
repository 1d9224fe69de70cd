#include "desktop/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "desktop/HintDialog.h"
#include "desktop/Icons.h"
#include "desktop/TrayIcon.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/Style.h"

namespace cl::desktop {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(kMainTitle);
    setWindowIcon(appIcon());
    setObjectName("MainWindow");

    // The sidebar: a list of pages as in the desktop's own settings programs; the current page
    // is the selected entry, in the palette's highlight, and the arrow keys move through them.
    nav_ = new QListWidget(this);
    nav_->setObjectName("Navigation");
    nav_->setAccessibleName(tr("Pages"));
    nav_->setFrameShape(QFrame::NoFrame);
    nav_->setSelectionMode(QAbstractItemView::SingleSelection);
    nav_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nav_->setIconSize(QSize(3 * ui::kGrid, 3 * ui::kGrid));
    nav_->setSpacing(ui::kGrid / 2);
    nav_->setUniformItemSizes(true);
    // The side panel stands apart from the page in the window's own shade, a step darker.
    QPalette side = nav_->palette();
    side.setColor(QPalette::Base, side.color(QPalette::Window).darker(108));
    nav_->setPalette(side);
    stack_ = new QStackedWidget(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(nav_);
    layout->addWidget(stack_, 1);

    tray_ = new TrayIcon(this);
    connect(tray_, &TrayIcon::showRequested, this, &MainWindow::restoreFromTray);
    connect(tray_, &TrayIcon::exitRequested, this, [this] {
        exiting_ = true;
        emit exitRequested();
    });
    connect(nav_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != stack_->currentIndex()) showPage(row);
    });
    // F1 anywhere in the window, whichever control has the focus.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &MainWindow::helpRequested);
}

MainWindow::~MainWindow() {
    tray_->remove();
}

int MainWindow::addPages(const std::vector<PageFactory>& pages) {
    int built = 0;
    for (const PageFactory& factory : pages) {
        QWidget* page = factory.make ? factory.make(stack_) : nullptr;
        if (!page) break;  // the pages after one that failed are left out
        stack_->addWidget(page);
        auto* item = new QListWidgetItem(factory.name, nav_);
        if (!factory.icon.isEmpty()) item->setIcon(ui::symbolicIcon(factory.icon));
        item->setSizeHint(QSize(0, nav_->fontMetrics().height() + 3 * ui::kGrid));
        ++built;
    }
    // Wide enough for the longest name beside its icon, and no wider.
    int widest = 0;
    for (int i = 0; i < nav_->count(); ++i)
        widest = std::max(widest, nav_->fontMetrics().horizontalAdvance(nav_->item(i)->text()));
    nav_->setFixedWidth(widest + nav_->iconSize().width() + 7 * ui::kGrid);
    if (stack_->count() > 0) showPage(0);
    return built;
}

std::vector<QString> MainWindow::navigationNames() const {
    std::vector<QString> out;
    for (int i = 0; i < nav_->count(); ++i)
        out.push_back(nav_->item(i)->text());
    return out;
}

QWidget* MainWindow::page(int index) const {
    return stack_->widget(index);
}

QWidget* MainWindow::replacePage(int index, QWidget* page) {
    QWidget* old = stack_->widget(index);
    if (!old || !page) return nullptr;
    const bool current = stack_->currentIndex() == index;
    stack_->insertWidget(index, page);
    stack_->removeWidget(old);
    if (current) stack_->setCurrentIndex(index);
    return old;
}

int MainWindow::currentPage() const {
    return stack_->currentIndex();
}

void MainWindow::showPage(int index) {
    if (index < 0 || index >= stack_->count()) return;
    stack_->setCurrentIndex(index);
    if (nav_->currentRow() != index) nav_->setCurrentRow(index);
    emit pageShown(index);
}

void MainWindow::setTrayState(const TrayState& state) {
    tray_->setState(state);
}

void MainWindow::restoreGeometryFromSettings() {
    const std::string saved = core::RegStringValue(core::settings::kWindowGeometry).Get();
    if (saved.empty() || !restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved))))
        resize(sizeHint().expandedTo(QSize(kDefaultWidth, kDefaultHeight)));
}

void MainWindow::saveGeometryToSettings() const {
    core::RegStringValue(core::settings::kWindowGeometry)
        .Set(saveGeometry().toBase64().toStdString());
}

void MainWindow::sendToTray() {
    if (!TrayIcon::available()) {
        // Without a tray a hidden window could never come back: minimise it instead.
        if (!isMinimized()) showMinimized();
        return;
    }
    saveGeometryToSettings();
    tray_->add();
    hide();
    // HideHint 1 (or absent, the first time) shows the hint.
    if (core::RegDwordValue(core::settings::kHideHint).Get() == 1) showHint();
}

void MainWindow::showHint() {
    HintDialog hint(nullptr);
    if (ui::MessageBox::exec(hint) != QDialog::Accepted) return;
    // Written even when unchanged: an absent value means "show", so 0 must be stored.
    core::RegDwordValue(core::settings::kHideHint).Store(hint.box()->isChecked() ? 0 : 1);
}

void MainWindow::restoreFromTray() {
    tray_->remove();
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        return;
    }
    event->ignore();
    if (TrayIcon::available()) {
        sendToTray();
    } else {
        // No tray to exit from: the close box is the way out.
        exiting_ = true;
        emit exitRequested();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon::available()) {
        // Leave the state change first; hiding inside it confuses some window managers.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) {
                setWindowState(windowState() & ~Qt::WindowMinimized);
                sendToTray();
            }
        });
    }
}

}  // namespace cl::desktop
