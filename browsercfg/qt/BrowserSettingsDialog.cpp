/*
 * Builds the dialog with one group box per browser. Each box holds three exclusive radio buttons
 * (ask, automatic, no action) and a Close Now button, and the buttons are preset from
 * SettingsModel. radios_ is indexed by browser and then by policy value, so policyButton maps a
 * stored policy straight to its button. Close Now acts through SettingsModel at once, whatever the
 * radio buttons show. The policies are written only in accept(), and Cancel leaves the model
 * unsaved.
 */
#include "browsercfg/qt/BrowserSettingsDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/qt/HelpTooltip.h"
#include "ui/qt/WindowBeacon.h"

namespace cl::browsercfg {

namespace {

// One body text is shared by the "ask" button of every browser.
constexpr const char* kAskBody =
    "This option will show you a popup window that asks for your confirmation (Configure or not "
    "configure) every time you Enable or Disable Cloakline and the selected browser is running.";

// Captions and tooltip bodies of one browser's group. kTexts is read as kTexts[index(b)], so the
// entries must stand in the order of the Browser values.
struct GroupTexts {
    const char* group;
    const char* automatic;
    const char* automaticBody;
    const char* noAction;
    const char* noActionBody;
    const char* closeNowBody;
    const char* beside;
};

const std::array<GroupTexts, 3> kTexts = {{
    {"Mozilla (Firefox)",
     "Automatically close and configure Mozilla every time Cloakline is enabled / disabled",
     "Mozilla (Firefox) will be automatically closed (if running) and the proxy settings will be "
     "modified according the your action Enable or Disable Cloakline.",
     "Take no action (don't configure Mozilla)",
     "Mozilla (Firefox) won't be configured to route internet traffic trough Cloakline. You IP "
     "address will NOT be HIDDEN.",
     "Press this button to close every running instance of Mozilla (Firefox) and apply the proxy "
     "settings.",
     "Press this button to close Mozilla-Firefox and configure / unconfigure it to route internet "
     "traffic through Cloakline"},
    {"Netscape",
     "Automatically close and configure Netscape every time Cloakline is enabled / disaled",
     "Netscape will be automatically closed (if running) and the proxy settings will be modified "
     "according the your action Enable or Disable Cloakline.",
     "Take no action (don't configure Netscape)",
     "Netscape won't be configured to route internet traffic trough Cloakline. You IP address "
     "will NOT be HIDDEN.",
     "Press this button to close every running instance of Netscape and apply the proxy "
     "settings.",
     "Press this button to close Netscape and configure / unconfigure it to route internet "
     "traffic through Cloakline"},
    {"Opera", "Automatically close and configure Opera every time Cloakline is enabled / disabled",
     "Opera will be automatically closed (if running) and the proxy settings will be modified "
     "according the your action Enable or Disable Cloakline.",
     "Take no action (don't configure Opera)",
     "Opera won't be configured to route internet traffic trough Cloakline. You IP address will "
     "NOT be HIDDEN.",
     "Press this button to close every running instance of Opera and apply the proxy settings.",
     "Press this button to close Opera and configure / unconfigure it to route internet traffic "
     "through Cloakline"},
}};

// Each control's tooltip is titled with its caption.
void helpTooltip(QAbstractButton* control, const char* body) {
    // The tooltip title is taken from the control's caption, so the control must already have its
    // text when this is called.
    ui::setHelpTooltip(control, control->text().toStdString(), body);
}

}  // namespace

BrowserSettingsDialog::BrowserSettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kSettingsTitle);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(
        "To configure these internet browsers to work with Cloakline, you need to close all "
        "instances of the browsers",
        this);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    for (const Browser b : kBrowsers) {
        const GroupTexts& t = kTexts[index(b)];
        auto* group = new QGroupBox(t.group, this);
        auto* g = new QVBoxLayout(group);
        auto* automatic = new QRadioButton(t.automatic, group);
        auto* noAction = new QRadioButton(t.noAction, group);
        auto* ask = new QRadioButton("Always ask what to do", group);
        helpTooltip(automatic, t.automaticBody);
        helpTooltip(noAction, t.noActionBody);
        helpTooltip(ask, kAskBody);
        // The button group is parented to the group box and is exclusive by default, so checking
        // one radio button unchecks the other two.
        auto* exclusive = new QButtonGroup(group);
        for (auto* r : {automatic, noAction, ask}) {
            exclusive->addButton(r);
            g->addWidget(r);
        }
        // Stored in policy-value order (0 ask, 1 automatic, 2 no action), which policyButton
        // relies on. This differs from the on-screen order: automatic, no action, ask.
        radios_[index(b)] = {ask, automatic, noAction};

        auto* closeNow = new QPushButton("Close Now", group);
        helpTooltip(closeNow, t.closeNowBody);
        auto* beside = new QLabel(t.beside, group);
        beside->setWordWrap(true);
        auto* row = new QHBoxLayout;
        row->addWidget(closeNow);
        row->addWidget(beside, 1);
        g->addLayout(row);
        closeNow_[index(b)] = closeNow;
        // b is captured by value, so each Close Now button acts for its own browser. It acts
        // immediately, without saving the radio choices.
        connect(closeNow, &QPushButton::clicked, this, [b] { SettingsModel::closeNow(b); });
        layout->addWidget(group);

        // Preselects the stored policy. A stored value above no action is shown as no action
        // through the clamp in policyButton.
        policyButton(b, model_.policy(b))->setChecked(true);
    }

    ok_ = new QPushButton("OK", this);
    cancel_ = new QPushButton("Cancel", this);
    ok_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &BrowserSettingsDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &BrowserSettingsDialog::reject);
    new ui::WindowBeacon(this);
}

QRadioButton* BrowserSettingsDialog::policyButton(Browser b, unsigned policy) const {
    // Out-of-range values are clamped. For example, a policy of 7 selects
    // radios_[b][kPolicyNoAction], while 0 to 2 index directly.
    return radios_[index(b)][policy <= kPolicyNoAction ? policy : kPolicyNoAction];
}

void BrowserSettingsDialog::accept() {
    for (const Browser b : kBrowsers) {
        // Defaults to no action, then lets ask and then automatic override it. The group is
        // exclusive, so at most one of them is checked, and no action also covers the case where
        // none is.
        unsigned p = kPolicyNoAction;
        if (policyButton(b, kPolicyAsk)->isChecked()) p = kPolicyAsk;
        if (policyButton(b, kPolicyAutomatic)->isChecked()) p = kPolicyAutomatic;
        model_.setPolicy(b, p);
    }
    // Saved once after all three browsers are set, before the dialog closes.
    model_.save();
    QDialog::accept();
}

}  // namespace cl::browsercfg
