/*
 * Builds the Browsers page. Each check box writes its choice through BrowsersPageModel::select as
 * soon as it is toggled. load() refills the boxes from the model at construction and on every
 * show, with their signals blocked. Settings starts Tunewright with the model's settings word
 * through Actions, which defaults to core::startTunewright. Update calls openUpdate when one was
 * given.
 */
#include "browsercfg/qt/BrowsersPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "browsercfg/BrowsersPageModel.h"
#include "core/Tunewright.h"
#include "ui/qt/HelpTooltip.h"
#include "ui/qt/Text.h"

namespace cl::browsercfg {

namespace {

using ui::qs;

// Index i here, in boxes_ and in the BrowsersPageModel calls refers to the same browser: Mozilla,
// Netscape, Opera.
constexpr const char* kBoxText[BrowsersPageModel::kBrowsers] = {kBoxMozilla, kBoxNetscape,
                                                                kBoxOpera};

QLabel* hint(const char* text) {
    auto* l = new QLabel(qs(text));
    l->setWordWrap(true);
    return l;
}

}  // namespace

BrowsersPage::BrowsersPage(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    // Without a caller-supplied action, the Settings button launches Tunewright through core.
    if (!actions_.startTunewright)
        actions_.startTunewright = [](const char* word) { core::startTunewright(word); };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint(kBrowsersIntro));
    layout->addSpacing(2 * 6);  // the introduction stands apart from the first heading

    auto* list = new QGroupBox(qs(kBrowserListHeading));
    auto* listLayout = new QHBoxLayout(list);
    auto* boxes = new QVBoxLayout;
    ie_ = new QCheckBox(qs(kBoxInternetExplorer));
    // Internet Explorer is always checked and disabled: it is shown as configured but cannot be
    // deselected.
    ie_->setChecked(true);
    ie_->setEnabled(false);
    boxes->addWidget(ie_);
    for (int i = 0; i < BrowsersPageModel::kBrowsers; ++i) {
        boxes_[i] = new QCheckBox(qs(kBoxText[i]));
        boxes->addWidget(boxes_[i]);
        connect(boxes_[i], &QCheckBox::toggled, this,
                [i](bool on) { BrowsersPageModel::select(i, on); });
    }
    boxes->addStretch(1);
    listLayout->addLayout(boxes, 1);
    auto* settingsColumn = new QVBoxLayout;
    settings_ = new QPushButton(qs(kSettingsButton));
    settingsColumn->addWidget(hint(kSettingsHint));
    settingsColumn->addWidget(settings_, 0, Qt::AlignLeft);
    settingsColumn->addStretch(1);
    listLayout->addLayout(settingsColumn, 1);
    layout->addWidget(list);

    auto* update = new QGroupBox(qs(kUpdateHeading));
    auto* updateLayout = new QHBoxLayout(update);
    update_ = new QPushButton(qs(kUpdateButton));
    updateLayout->addWidget(hint(kUpdateHint), 1);
    updateLayout->addWidget(update_);
    layout->addWidget(update);
    layout->addStretch(1);

    ui::setHelpTooltip(settings_, kSettingsTipTitle, kSettingsTipBody);
    ui::setHelpTooltip(update_, kUpdateTipTitle, kUpdateTipBody);
    connect(settings_, &QPushButton::clicked, this,
            [this] { actions_.startTunewright(BrowsersPageModel::settingsWord()); });
    connect(update_, &QPushButton::clicked, this, [this] {
        // With no openUpdate given, the Update button does nothing.
        if (actions_.openUpdate) actions_.openUpdate();
    });
    load();
}

void BrowsersPage::showEvent(QShowEvent* e) {
    // Tunewright's dialogs and the CLI write the same settings.
    load();
    QWidget::showEvent(e);
}

void BrowsersPage::load() {
    for (int i = 0; i < BrowsersPageModel::kBrowsers; ++i) {
        // Blocking signals keeps setChecked from emitting toggled. Without it, reloading would
        // call select and rewrite each setting with its own value.
        const QSignalBlocker block(boxes_[i]);
        boxes_[i]->setChecked(BrowsersPageModel::selected(i));
    }
}

}  // namespace cl::browsercfg
