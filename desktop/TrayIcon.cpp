/*
 * Shows the protection state in the notification area. trayTooltip turns a TrayState into three
 * lines at most: the product name, a state line, and the address web sites see. TrayIcon owns a
 * QSystemTrayIcon and a parentless menu, which it deletes itself. setState stores the state and
 * sets both the icon and the tooltip from it. add and remove show or hide the icon and record that
 * in added_.
 */
#include "desktop/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "protection/qt/StateIcons.h"
#include "ui/qt/Text.h"

namespace cl::desktop {

namespace {
// Below zero asks the desktop; 0 or 1 forces the answer of available().
int forcedAvailable = -1;

// Our words for the states.
constexpr const char* kTrayOff = "Not protected: web sites see your own address";
constexpr const char* kTrayManual = "Protected through %1";
constexpr const char* kTrayAutomatic = "Protected automatically";
constexpr const char* kTrayAutomaticThrough = "Protected automatically through %1";
constexpr const char* kTrayChanging = "Changing your IP address...";
constexpr const char* kTrayFailed = "No web until Restore IP";
constexpr const char* kTrayVisible = "Web sites see %1";
}  // namespace

QString trayTooltip(const TrayState& state) {
    using Mode = TrayState::Mode;
    const QString proxy = ui::qs(state.proxy);
    QString line;
    switch (state.mode) {
        case Mode::Off:
            line = ui::qs(kTrayOff);
            break;
        case Mode::Manual:
            line = ui::qs(kTrayManual).arg(proxy);
            break;
        case Mode::Automatic:
            line =
                proxy.isEmpty() ? ui::qs(kTrayAutomatic) : ui::qs(kTrayAutomaticThrough).arg(proxy);
            break;
        case Mode::Changing:
            line = ui::qs(kTrayChanging);
            break;
        case Mode::Failed:
            line = ui::qs(kTrayFailed);
            break;
    }
    QString tip = ui::qs(kTrayTooltip) + '\n' + line;
    // Only Manual and Automatic get the visible-address line; Off, Changing and Failed never do,
    // even when visible is set.
    const bool on = state.mode == Mode::Manual || state.mode == Mode::Automatic;
    if (on && !state.visible.empty()) tip += '\n' + ui::qs(kTrayVisible).arg(ui::qs(state.visible));
    return tip;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    icon_ = new QSystemTrayIcon(this);
    // Gives the icon the Off icon and tooltip before it is ever shown.
    setState({});
    // Has no parent, so the destructor deletes it.
    menu_ = new QMenu;
    show_ = menu_->addAction(kTrayShow);
    exit_ = menu_->addAction(kTrayExit);
    menu_->setDefaultAction(show_);
    icon_->setContextMenu(menu_);
    connect(show_, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(exit_, &QAction::triggered, this, &TrayIcon::exitRequested);
    // A left click or double click opens the window; the context menu handles the other clicks.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
}

TrayIcon::~TrayIcon() {
    // The icon leaves the tray before the menu it refers to is deleted.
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

void TrayIcon::setState(const TrayState& state) {
    state_ = state;
    using Mode = TrayState::Mode;
    // Changing has its own icon; Manual and Automatic get the protected icon, while Off and Failed
    // get the unprotected one.
    icon_->setIcon(state.mode == Mode::Changing ? protection::trayChangingIcon()
                                                : protection::trayIcon(state.mode != Mode::Off &&
                                                                       state.mode != Mode::Failed));
    icon_->setToolTip(trayTooltip(state));
}

}  // namespace cl::desktop
