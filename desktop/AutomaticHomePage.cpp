/*
 * Builds the automatic Home page's widgets and wires a protection::AutomaticMode to them. Its view
 * callbacks may come from any thread, so each one posts its change to the page's thread through
 * post, which drops the change once the destructor has cleared alive_. A click turns the buttons
 * off at once. The first address check and the switch to manual run through background_, whose
 * second callable re-enables the buttons or signals.
 */
#include "desktop/AutomaticHomePage.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "proxylist/qt/ManualHomePage.h"
#include "tester/AddressCheck.h"
#include "ui/qt/Text.h"

namespace cl::desktop {

namespace {

using ui::qs;

QLineEdit* addressField() {
    auto* f = new QLineEdit;
    f->setReadOnly(true);
    return f;
}

}  // namespace

AutomaticHomePage::AutomaticHomePage(QWidget* parent, protection::AutomaticMode::Options options)
    : QWidget(parent), alive_(std::make_shared<std::atomic<bool>>(true)) {
    auto* layout = new QVBoxLayout(this);

    auto* addresses = new QGroupBox;
    auto* form = new QFormLayout(addresses);
    real_ = addressField();
    visible_ = addressField();
    proxy_ = addressField();
    form->addRow(QString::fromUtf8(kRealAddress), real_);
    form->addRow(QString::fromUtf8(kVisibleAddress), visible_);
    form->addRow(QString::fromUtf8(kProxyInUseLabel), proxy_);
    layout->addWidget(addresses);

    auto* buttons = new QHBoxLayout;
    change_ = new QPushButton(QString::fromUtf8(kChangeIp));
    restore_ = new QPushButton(QString::fromUtf8(kRestoreIp));
    // Each button gets one and a half times its natural height; a 30-pixel hint gives 45.
    change_->setMinimumHeight(change_->sizeHint().height() * 3 / 2);
    restore_->setMinimumHeight(change_->minimumHeight());
    buttons->addWidget(change_, 1);
    buttons->addWidget(restore_, 1);
    layout->addLayout(buttons);

    busy_ = new QProgressBar;
    busy_->setRange(0, 0);  // a busy indicator, no figure
    busy_->setTextVisible(false);
    // About half a text line high: a 16-pixel font gives 8 + 4 = 12 pixels.
    busy_->setMaximumHeight(busy_->fontMetrics().height() / 2 + 4);
    busy_->setVisible(false);
    layout->addWidget(busy_);
    message_ = new QLabel;
    message_->setWordWrap(true);
    message_->setVisible(false);
    layout->addWidget(message_);
    layout->addStretch(1);

    auto* bottom = new QHBoxLayout;
    switch_ = new QPushButton(QString::fromUtf8(kSwitchToManual));
    checkIp_ = new QPushButton(QString::fromUtf8(proxylist::kCheckIpText));
    bottom->addWidget(switch_);
    bottom->addStretch(1);
    bottom->addWidget(checkIp_);
    layout->addLayout(bottom);

    protection::AutomaticMode::View view;
    view.message = [this](const std::string& text) {
        // The text is converted and captured by value, since the caller's string may be gone when
        // the queued call runs.
        post([this, t = qs(text)] {
            message_->setText(t);
            // An empty text hides the field instead of leaving a blank line.
            message_->setVisible(!t.isEmpty());
        });
    };
    view.busy = [this](bool on) { post([this, on] { busy_->setVisible(on); }); };
    view.buttons = [this](bool change, bool restore) {
        post([this, change, restore] { setButtons(change, restore); });
    };
    view.realAddress = [this](const std::string& a) {
        post([this, t = qs(a)] { real_->setText(t); });
    };
    view.visibleAddress = [this](const std::string& a) {
        post([this, t = qs(a)] { visible_->setText(t); });
    };
    view.proxyInUse = [this](const std::string& p) {
        post([this, t = qs(p)] { proxy_->setText(t); });
    };
    view.finished = [this](protection::AutomaticMode::Flow, bool ok) {
        post([this, ok] { emit flowFinished(ok); });
    };
    mode_ = std::make_unique<protection::AutomaticMode>(std::move(view), options);

    // The flows' own view calls arrive queued; the buttons go off at the click already.
    connect(change_, &QPushButton::clicked, this, [this] {
        setButtons(false, false);
        // When changeIp returns false, the buttons come back here at once instead of waiting for a
        // view call.
        if (!mode_->changeIp()) setButtons(true, true);
    });
    connect(restore_, &QPushButton::clicked, this, [this] {
        setButtons(false, false);
        if (!mode_->restoreIp()) setButtons(true, true);
    });
    connect(checkIp_, &QPushButton::clicked, this, [] { tester::CheckIpNow(); });
    connect(switch_, &QPushButton::clicked, this, [this] {
        setButtons(false, false);
        // setButtons alone would enable the switch again, because background_ is not yet running
        // at this point.
        switch_->setEnabled(false);
        background_.run([this] { mode_->switchToManual(); }, [this] { emit switchedToManual(); });
    });

    // The creation's checks take two seconds at least: the window stays free meanwhile.
    real_->setText(QString::fromUtf8(kCheckingAddress));
    visible_->setText(QString::fromUtf8(kCheckingAddress));
    setButtons(false, false);
    // The buttons stay off until checkAddresses is done, then both come on.
    background_.run([this] { mode_->checkAddresses(); }, [this] { setButtons(true, true); });
}

AutomaticHomePage::~AutomaticHomePage() {
    *alive_ = false;
    // alive_ is cleared first so that queued posts do nothing; the wait keeps the background job
    // from touching mode_ after the reset.
    background_.wait();
    mode_.reset();  // stops a running flow; it calls the view no more
}

void AutomaticHomePage::post(std::function<void()> f) {
    QMetaObject::invokeMethod(
        this,
        [alive = alive_, f = std::move(f)] {
            // The flag is shared with each queued call, so this check still works while the page
            // is being torn down.
            if (*alive) f();
        },
        Qt::QueuedConnection);
}

void AutomaticHomePage::setButtons(bool change, bool restore) {
    change_->setEnabled(change);
    restore_->setEnabled(restore);
    // The switch is allowed only when neither the page's background step nor a mode flow runs,
    // whatever the two arguments say.
    switch_->setEnabled(!background_.running() && !mode_->running());
}

}  // namespace cl::desktop
