// The main window: the navigation sidebar (one entry with its icon per page, in the order the
// pages were added) and the page stack, with the tray behaviour of minimise and close. It decides
// nothing about the pages themselves: they are built by factories, so pages of later
// releases slot in by adding their factory to the list.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QListWidget;
class QStackedWidget;

namespace cl::desktop {

class TrayIcon;
struct TrayState;

inline constexpr const char* kMainTitle = "Cloakline 6.5 - Powered by Norvane";
// The window's size when no earlier one is kept: every page's columns readable.
inline constexpr int kDefaultWidth = 1100;
inline constexpr int kDefaultHeight = 700;

struct PageFactory {
    QString name;  // the navigation entry's text
    // Builds the page; nullptr when it cannot be built (the later pages are then left out).
    std::function<QWidget*(QWidget* parent)> make;
    QString icon;  // a symbolic SVG of ours (resource path); "" for none
};

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Builds the pages in order and shows the first. Returns how many were built.
    int addPages(const std::vector<PageFactory>& pages);

    QStackedWidget* stack() const { return stack_; }
    // The sidebar: one entry per page, the current one selected.
    QListWidget* navigation() const { return nav_; }
    std::vector<QString> navigationNames() const;
    QWidget* page(int index) const;
    // Puts page in place of the one at index (the Home page's two modes); the old page is
    // handed back to the caller, taken out of the window.
    QWidget* replacePage(int index, QWidget* page);
    int currentPage() const;
    void showPage(int index);
    TrayIcon* tray() const { return tray_; }

    // Minimise and close: to the tray where there is one (with the hint while HideHint is 1);
    // without a tray minimise stays a plain minimise and close exits.
    void sendToTray();
    // Back from the tray: the icon goes, the window comes forward.
    void restoreFromTray();
    // The protection state shown by the tray's icon and tooltip.
    void setTrayState(const TrayState& state);

    // The window's size and place from the last run (the default size when there is none),
    // and kept for the next one.
    void restoreGeometryFromSettings();
    void saveGeometryToSettings() const;

  signals:
    void pageShown(int index);
    // "Exit" of the tray menu, or a close where there is no tray.
    void exitRequested();
    // F1 on any page.
    void helpRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void showHint();

    QListWidget* nav_;
    QStackedWidget* stack_;
    TrayIcon* tray_;
    bool exiting_ = false;
};

}  // namespace cl::desktop
