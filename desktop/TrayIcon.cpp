#include "desktop/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "desktop/Icons.h"

namespace cl::desktop {

namespace {
int forcedAvailable = -1;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    icon_ = new QSystemTrayIcon(this);
    icon_->setToolTip(kTrayTooltip);
    menu_ = new QMenu;
    show_ = menu_->addAction(kTrayShow);
    exit_ = menu_->addAction(kTrayExit);
    menu_->setDefaultAction(show_);
    icon_->setContextMenu(menu_);
    connect(show_, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(exit_, &QAction::triggered, this, &TrayIcon::exitRequested);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
}

TrayIcon::~TrayIcon() {
    icon_->hide();
    delete menu_;
}

bool TrayIcon::available() {
    if (forcedAvailable >= 0) return forcedAvailable == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailableForTests(int available) {
    forcedAvailable = available;
}

bool TrayIcon::inTray() const {
    return added_;
}

void TrayIcon::add() {
    added_ = true;
    icon_->show();
}

void TrayIcon::remove() {
    added_ = false;
    icon_->hide();
}

void TrayIcon::setProtected(bool on) {
    icon_->setIcon(trayIcon(on));
}

}  // namespace cl::desktop
