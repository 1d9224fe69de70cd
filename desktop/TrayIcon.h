// The notification-area icon: tooltip "Cloakline", the menu "Show" (default) and "Exit", and
// an icon for each protection state. Shown only while the window is in the tray.
#pragma once

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace cl::desktop {

inline constexpr const char* kTrayTooltip = "Cloakline";
inline constexpr const char* kTrayShow = "Show";
inline constexpr const char* kTrayExit = "Exit";

class TrayIcon : public QObject {
    Q_OBJECT
  public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // The desktop offers a tray (QSystemTrayIcon::isSystemTrayAvailable); tests may force it.
    static bool available();
    static void setAvailableForTests(int available);  // -1: ask the desktop

    QMenu* menu() const { return menu_; }
    QAction* showAction() const { return show_; }
    QAction* exitAction() const { return exit_; }
    QSystemTrayIcon* icon() const { return icon_; }
    bool inTray() const;

    void add();
    void remove();
    void setProtected(bool on);

  signals:
    void showRequested();
    void exitRequested();

  private:
    QSystemTrayIcon* icon_;
    QMenu* menu_;
    QAction* show_;
    QAction* exit_;
    bool added_ = false;
};

}  // namespace cl::desktop
