#include "desktop/MainWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "desktop/HintDialog.h"
#include "desktop/Icons.h"
#include "desktop/TrayIcon.h"
#include "ui/qt/MessageBox.h"

namespace cl::desktop {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(kMainTitle);
    setWindowIcon(appIcon());
    setObjectName("MainWindow");

    auto* nav = new QFrame(this);
    nav->setObjectName("Navigation");
    nav->setFrameShape(QFrame::StyledPanel);
    navLayout_ = new QVBoxLayout(nav);
    navLayout_->setContentsMargins(6, 6, 6, 6);
    navLayout_->addStretch();
    buttons_ = new QButtonGroup(this);
    buttons_->setExclusive(true);
    stack_ = new QStackedWidget(this);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(nav);
    layout->addWidget(stack_, 1);

    tray_ = new TrayIcon(this);
    tray_->setProtected(false);
    connect(tray_, &TrayIcon::showRequested, this, &MainWindow::restoreFromTray);
    connect(tray_, &TrayIcon::exitRequested, this, [this] {
        exiting_ = true;
        emit exitRequested();
    });
    connect(buttons_, &QButtonGroup::idClicked, this, &MainWindow::showPage);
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
        const int index = stack_->addWidget(page);
        auto* button = new QPushButton(factory.name);
        button->setCheckable(true);
        button->setObjectName("nav-" + factory.name);
        button->setMinimumHeight(button->sizeHint().height() + 8);
        // Room for the text in bold, as it shows while its page is the current one.
        QFont bold = button->font();
        bold.setBold(true);
        button->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(factory.name) + 24);
        navLayout_->insertWidget(navLayout_->count() - 1, button);
        buttons_->addButton(button, index);
        ++built;
    }
    if (stack_->count() > 0) showPage(0);
    return built;
}

std::vector<QAbstractButton*> MainWindow::navigationButtons() const {
    std::vector<QAbstractButton*> out;
    for (int i = 0; i < stack_->count(); ++i)
        out.push_back(buttons_->button(i));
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
    // The current page's button in bold: a checked button alone is faint in some palettes.
    for (QAbstractButton* b : buttons_->buttons()) {
        const bool current = buttons_->id(b) == index;
        b->setChecked(current);
        QFont f = b->font();
        f.setBold(current);
        b->setFont(f);
    }
    emit pageShown(index);
}

void MainWindow::setProtected(bool on) {
    tray_->setProtected(on);
}

void MainWindow::sendToTray() {
    if (!TrayIcon::available()) {
        // Without a tray a hidden window could never come back: minimise it instead.
        if (!isMinimized()) showMinimized();
        return;
    }
    tray_->add();
    hide();
    if (hintDue()) showHint();
}

void MainWindow::showHint() {
    HintDialog hint(nullptr);
    ui::MessageBox::exec(hint);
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
