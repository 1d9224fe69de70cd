/*
 * Builds the Options page widgets in three groups and passes each control's change to
 * OptionsModel. show() copies the model's fields back into the controls, so the model stays the
 * one place the values live. The Update button runs proxylist::manualUpdate on updateJob_, a
 * background job. The job's progress reaches the bar through queued calls on this object, and its
 * finish callback restores the controls and emits updateFinished. The destructor stops the
 * regeneration worker and then ends any running update before the widgets go.
 */
#include "desktop/OptionsPage.h"

#include <memory>

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "proxylist/ListDownload.h"
#include "ui/qt/HelpTooltip.h"
#include "ui/qt/Text.h"

namespace cl::desktop {

OptionsPage::OptionsPage(proxylist::MessageSink& messages,
                         proxylist::RegenerationWorker& regeneration,
                         std::function<int()> ownRelayPort, QWidget* parent)
    : QWidget(parent), model_(messages, std::move(ownRelayPort)), regeneration_(regeneration) {
    setObjectName("OptionsPage");
    runAtStartup_ = new QCheckBox(kRunAtStartupText, this);
    startAutomatic_ = new QCheckBox(kStartAutomaticText, this);
    tooltips_ = new QCheckBox(kTooltipsText, this);
    port_ = new QLineEdit(this);
    // Only the digit count is checked here (empty up to five digits), so "70000" can still be
    // typed; the 1025..64999 rule is left to the model.
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), port_));
    // Wide enough for seven zeros plus a 16-pixel margin.
    port_->setMaximumWidth(port_->fontMetrics().horizontalAdvance("0000000") + 16);
    testPort_ = new QPushButton(kTestPortText, this);
    update_ = new QPushButton(kUpdateText, this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setEnabled(false);
    // Shown while an update runs; its room is kept, so nothing moves when it appears.
    progress_->setVisible(false);
    QSizePolicy keep = progress_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keep);
    status_ = new QLabel(this);
    // Keeps room for the longer status text plus 8 pixels, so the group does not change width when
    // the status appears.
    status_->setMinimumWidth(status_->fontMetrics().horizontalAdvance("Proxy List Updated") + 8);

    auto* general = new QGroupBox("General", this);
    auto* g = new QVBoxLayout(general);
    g->addWidget(runAtStartup_);
    g->addWidget(startAutomatic_);
    g->addWidget(tooltips_);

    auto* relay = new QGroupBox("Local Proxy", this);
    auto* r = new QHBoxLayout(relay);
    r->addWidget(new QLabel(kLocalPortText, relay));
    r->addWidget(port_);
    r->addWidget(testPort_);
    r->addStretch();

    auto* live = new QGroupBox(kLiveUpdateText, this);
    auto* l = new QGridLayout(live);
    l->addWidget(update_, 0, 0);
    l->addWidget(progress_, 0, 1);
    l->addWidget(status_, 1, 1);
    l->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(general);
    layout->addWidget(relay);
    layout->addWidget(live);
    layout->addStretch();

    // Help notes of our own, shown while ShowTooltips is 1 like those of the other pages.
    ui::setHelpTooltip(runAtStartup_, kRunAtStartupText,
                       "Starts Cloakline each time you log in to your desktop.");
    ui::setHelpTooltip(startAutomatic_, kStartAutomaticText,
                       "Opens the automatic Home page at the next start, whichever mode you "
                       "used last.");
    ui::setHelpTooltip(tooltips_, kTooltipsText,
                       "Shows these notes when the pointer rests on a control.");
    ui::setHelpTooltip(port_, kLocalPortText,
                       "The port on this computer where your browsers reach Cloakline's relay, "
                       "1025 to 64999. A new port takes effect at the next Enable.");
    ui::setHelpTooltip(testPort_, kTestPortText,
                       "Checks whether the port in the box can be used for the relay.");
    ui::setHelpTooltip(update_, kUpdateText,
                       "Downloads the latest proxy lists from Cloakline's server.");

    // The model is read before the first show(), so the boxes start with the stored values rather
    // than the widget defaults.
    model_.load();
    show();

    // show() runs after the change, so the box reflects whatever runAtStartup the model holds
    // afterwards, not just the click.
    connect(runAtStartup_, &QCheckBox::clicked, this, [this](bool on) {
        model_.setRunAtStartup(on);
        show();
    });
    connect(startAutomatic_, &QCheckBox::clicked, this,
            [this](bool on) { model_.setStartAutomatic(on); });
    connect(tooltips_, &QCheckBox::clicked, this, [this](bool on) { model_.setTooltips(on); });
    // The model may replace portText when it takes the value, and show() then puts that text back
    // into the box.
    connect(port_, &QLineEdit::editingFinished, this, [this] {
        model_.portEditingFinished(port_->text().toStdString());
        show();
    });
    connect(testPort_, &QPushButton::clicked, this, [this] {
        model_.testPort();
        show();
    });
    connect(update_, &QPushButton::clicked, this, &OptionsPage::startUpdate);
}

// stopUpdate() waits for the job here, while the widgets and regeneration_ that its callbacks use
// still exist.
OptionsPage::~OptionsPage() {
    regeneration_.stop();
    stopUpdate();
}

void OptionsPage::show() {
    runAtStartup_->setChecked(model_.runAtStartup);
    startAutomatic_->setChecked(model_.startAutomatic);
    tooltips_->setChecked(model_.tooltips);
    // Setting the text only when it differs leaves the cursor and undo history of an unchanged box
    // alone, since QLineEdit::setText resets both.
    if (port_->text().toStdString() != model_.portText) port_->setText(ui::qs(model_.portText));
}

void OptionsPage::setControlsEnabled(bool on) {
    // The progress bar and status line are not in this list: startUpdate and its finish callback
    // handle them on their own.
    for (QWidget* w : std::initializer_list<QWidget*>{runAtStartup_, startAutomatic_, tooltips_,
                                                      port_, testPort_, update_})
        w->setEnabled(on);
}

void OptionsPage::startUpdate() {
    // A second start while a job runs is ignored.
    if (updateJob_.running()) return;
    setControlsEnabled(false);
    setCursor(Qt::BusyCursor);
    progress_->setEnabled(true);
    progress_->setVisible(true);
    // The bar shows 20 before the worker reports any progress.
    progress_->setValue(20);
    status_->clear();
    // Shared so that the work and the finish callback see the same flag and reason text: the
    // worker fills them, and the finish callback reads them after the work has ended.
    auto written = std::make_shared<bool>(false);
    auto why = std::make_shared<std::string>();
    updateJob_.run(
        [this, written, why] {
            *written = proxylist::manualUpdate(
                regeneration_,
                [this](int value) {
                    // The progress callback runs on the worker thread, so the setValue call is
                    // queued to this object's thread instead of touching the widget directly.
                    QMetaObject::invokeMethod(
                        this, [this, value] { progress_->setValue(value); }, Qt::QueuedConnection);
                },
                &updateStop_, why.get());
        },
        [this, written, why] {
            // A stop (the window closing) shows nothing; a failed download is not an update,
            // and says why.
            updated_ = *written;
            // A failure shows kProxyListNotUpdated followed by the reason manualUpdate wrote into
            // why.
            status_->setText(*written ? ui::qs(proxylist::kProxyListUpdated)
                                      : ui::qs(proxylist::kProxyListNotUpdated + *why));
            progress_->setEnabled(false);
            progress_->setVisible(false);
            setControlsEnabled(true);
            unsetCursor();
            // Emitted only after the controls are enabled again, so listeners see the page ready
            // for use.
            emit updateFinished();
        });
}

void OptionsPage::stopUpdate() {
    // The token is set first so manualUpdate can cut its download; wait() then blocks until the
    // job has ended.
    updateStop_.requestStop();
    updateJob_.wait();
}

}  // namespace cl::desktop
