// The notification-area icon: the menu "Show" (default) and "Exit", and an icon and a tooltip
// for each protection state of either mode: off, on through a proxy of the user's choice, on
// through the automatic-mode service, changing. Shown only while the window is in the tray.
#pragma once

#include <QObject>
#include <QString>

#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace cl::desktop {

inline constexpr const char* kTrayTooltip = "Cloakline";
inline constexpr const char* kTrayShow = "Show";
inline constexpr const char* kTrayExit = "Exit";

// What the tray shows.
struct TrayState {
    // Failed: a Change IP failed and the browsers still point at the stopped local port.
    enum class Mode { Off, Manual, Automatic, Changing, Failed };
    Mode mode = Mode::Off;
    std::string proxy;    // "host:port" in use, when known
    std::string visible;  // the address web sites see, when known
};

// The tooltip: "Cloakline" on its first line, the state below it.
QString trayTooltip(const TrayState& state);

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
    void setState(const TrayState& state);
    const TrayState& state() const { return state_; }

  signals:
    void showRequested();
    void exitRequested();

  private:
    QSystemTrayIcon* icon_;
    QMenu* menu_;
    QAction* show_;
    QAction* exit_;
    bool added_ = false;
    TrayState state_;
};

}  // namespace cl::desktop
