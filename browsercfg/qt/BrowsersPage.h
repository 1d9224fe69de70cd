// Cloakline's Browsers page: which browsers besides Internet Explorer are pointed at the relay
// (each box writes its setting at once), the Settings button that opens Tunewright's browser
// settings dialog, and the Update button (the desktop program passes what it opens).
#pragma once

#include <QWidget>

#include <array>
#include <functional>

#include "browsercfg/BrowsersPageModel.h"

class QCheckBox;
class QPushButton;

namespace cl::browsercfg {

inline constexpr const char* kBrowsersIntro =
    "Use the Browsers Page to select which browsers will be configured to hide your IP by using "
    "Cloakline. Internet Explorer is configured by default. ";
inline constexpr const char* kBrowserListHeading = "Browser List";
inline constexpr const char* kUpdateHeading = "Update";
inline constexpr const char* kSettingsHint =
    "Press the Settings button to set up the way Cloakline is configuring your internet browsers "
    "each time you enable / disable online anonymity.";
inline constexpr const char* kUpdateHint =
    "Please use the update feature  to allow Cloakline to configure  the latest browsers "
    "available on the market";
inline constexpr const char* kBoxInternetExplorer = "Internet Explorer";
inline constexpr const char* kBoxMozilla = "Mozilla (Firefox)";
inline constexpr const char* kBoxNetscape = "Netscape";
inline constexpr const char* kBoxOpera = "Opera";
inline constexpr const char* kSettingsButton = "Settings";
inline constexpr const char* kUpdateButton = "Update";
inline constexpr const char* kSettingsTipTitle = "Advanced Settings";
inline constexpr const char* kSettingsTipBody =
    "Press this button to define which actions Cloakline should performed each time you press "
    "Enable or Disable Cloakline and one of the browsers is running.";
inline constexpr const char* kUpdateTipTitle = "Update";
inline constexpr const char* kUpdateTipBody =
    "Press this button to connect to Norvane website and check if there is an update available "
    "for the browsers part.";

class BrowsersPage : public QWidget {
    Q_OBJECT
  public:
    struct Actions {
        // Starts Tunewright with a command word (default: from AppPath, not waited for).
        std::function<void(const char* word)> startTunewright;
        // The Update button (the desktop program opens the update dialog).
        std::function<void()> openUpdate;
    };
    explicit BrowsersPage(Actions actions = {}, QWidget* parent = nullptr);

    QCheckBox* internetExplorerBox() const { return ie_; }
    // Mozilla, Netscape, Opera, in that order.
    QCheckBox* browserBox(int i) const { return boxes_[i]; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* updateButton() const { return update_; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void load();

    Actions actions_;
    QCheckBox* ie_;
    std::array<QCheckBox*, BrowsersPageModel::kBrowsers> boxes_{};
    QPushButton* settings_;
    QPushButton* update_;
};

}  // namespace cl::browsercfg
