/*
 * Shows and drives the automatic-mode Home page: a state header, Change IP and Restore IP, a
 * progress section, three read-only address fields, Switch to Manual and Check IP. AutomaticMode
 * runs the flows and reports through a View whose callbacks are queued onto the page through post,
 * which is bound to alive_. During a change, a timer reads the service's progress file, skipping
 * files older than the click, to fill the bar and the progress line. status_ keeps state, visible
 * address and proxy together, and each change of them redraws the header through showStatus, which
 * emits statusChanged.
 */
#include "protection/qt/AutomaticHomePage.h"

#include <QApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "browsercfg/InternetSettings.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/services/Services.h"
#include "protection/ProtectionController.h"
#include "protection/qt/StateIcons.h"
#include "tester/AddressCheck.h"
#include "ui/qt/Style.h"
#include "ui/qt/Text.h"

namespace cl::protection {

namespace {

using ui::qs;

// Our words for the page's state and the service's progress.
constexpr const char* kStateOff = "Not protected";
constexpr const char* kStateOffHint = "Web sites see your own address. Press Change IP to hide it.";
constexpr const char* kStateOn = "Protected automatically";
constexpr const char* kStateOnHint = "The service chooses a proxy for you; Restore IP ends it.";
// %1 is the visible address, %2 the proxy in use; showStatus uses this only when both are known.
constexpr const char* kStateOnThrough = "Web sites see %1 through %2.";
constexpr const char* kStateChanging = "Changing your IP address";
constexpr const char* kStateChangingHint =
    "The service tests proxies and picks one that hides your address.";
// After a failed change the browsers stay pointed at the local port, which nothing serves.
constexpr const char* kStateFailed = "No web until Restore IP";
// %1 is filled with relayProxyText in showStatus.
constexpr const char* kStateFailedHint =
    "Your browsers still point at Cloakline's local port %1, which nothing serves now: they "
    "reach no web site until you press Restore IP.";
constexpr const char* kReasonLine = "Why: %1";
constexpr const char* kProgressHeading = "Progress";
constexpr const char* kAddressesHeading = "Addresses";
constexpr const char* kProgressIdle =
    "During Change IP this shows how the service tests proxies for you.";
constexpr const char* kProgressStarting = "Starting the service and gathering proxies...";
// Filled in progressText as tested, total, passed, e.g. "12 of 40 tested, 3 passed."
constexpr const char* kProgressTesting = "Testing proxies: %1 of %2 tested, %3 passed.";
constexpr const char* kProgressTrying = "Trying %1.";
constexpr const char* kProgressServing = "Serving through %1.";
constexpr const char* kReasonUnknown =
    "The automatic-mode service did not report that it was ready in time.";
// A file this much older than the click still counts: file times are coarser than the clock.
constexpr qint64 kFileTimeSlackMs = 50;

// Created without a parent; the form layout reparents it when the row is added.
QLineEdit* addressField() {
    auto* f = new QLineEdit;
    f->setReadOnly(true);
    return f;
}

}  // namespace

AutomaticHomePage::AutomaticHomePage(QWidget* parent, protection::AutomaticMode::Options options)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);

    // The state, as on the manual page: an icon, the state in bold, a line on what it means.
    icon_ = new QLabel;
    // A square of eight grid units; showStatus renders the icon's pixmap at exactly this size.
    icon_->setFixedSize(8 * ui::kGrid, 8 * ui::kGrid);
    state_ = new QLabel;
    QFont big = state_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    state_->setFont(big);
    hint_ = new QLabel;
    hint_->setWordWrap(true);
    // Keeps one line of height even while the hint is empty, so the header does not jump.
    hint_->setMinimumHeight(hint_->fontMetrics().lineSpacing());
    auto* header = new QGridLayout;
    header->setHorizontalSpacing(2 * ui::kGrid);
    header->addWidget(icon_, 0, 0, 2, 1, Qt::AlignTop);
    header->addWidget(state_, 0, 1);
    header->addWidget(hint_, 1, 1);
    header->setColumnStretch(1, 1);
    layout->addLayout(header);
    layout->addSpacing(ui::kGrid);

    auto* buttons = new QHBoxLayout;
    change_ = new QPushButton(qs(kChangeIp));
    restore_ = new QPushButton(qs(kRestoreIp));
    // One and a half times the natural height; Restore copies Change's minimum so both match, and
    // the stretch of 1 each gives them equal widths.
    change_->setMinimumHeight(change_->sizeHint().height() * 3 / 2);
    restore_->setMinimumHeight(change_->minimumHeight());
    buttons->addWidget(change_, 1);
    buttons->addWidget(restore_, 1);
    layout->addLayout(buttons);
    layout->addSpacing(ui::kGrid);

    // What a change is doing. The section keeps the height it needs when full, so nothing
    // below it moves as its lines come and go.
    auto* activity = new QGroupBox(qs(kProgressHeading));
    auto* a = new QVBoxLayout(activity);
    message_ = new QLabel;
    message_->setWordWrap(true);
    a->addWidget(message_);
    reason_ = new QLabel;
    reason_->setWordWrap(true);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    a->addWidget(reason_);
    busy_ = new QProgressBar;
    busy_->setRange(0, 0);  // a busy indicator until the service gives figures
    busy_->setTextVisible(false);
    a->addWidget(busy_);
    progress_ = new QLabel;
    progress_->setWordWrap(true);
    progress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for two lines of progress, so a wrapped testing line does not resize the section.
    progress_->setMinimumHeight(progress_->fontMetrics().lineSpacing() * 2);
    a->addWidget(progress_);
    a->addStretch(1);
    // Heading, the message (up to two lines), the reason, the bar, two lines of progress,
    // the spacing between them and the air after the section.
    const int line = activity->fontMetrics().lineSpacing();
    // With 16 px lines, a 4 px grid and a 20 px bar, this is 16+4+80+20+12+8 = 140 px.
    activity->setMinimumHeight(line + ui::kGrid + 5 * line + busy_->sizeHint().height() +
                               3 * ui::kGrid + 2 * ui::kGrid);
    // Message, reason and bar appear only when a flow fills them; until then only the idle text
    // shows.
    message_->setVisible(false);
    reason_->setVisible(false);
    busy_->setVisible(false);
    progress_->setText(qs(kProgressIdle));
    layout->addWidget(activity);

    auto* addresses = new QGroupBox(qs(kAddressesHeading));
    auto* form = new QFormLayout(addresses);
    real_ = addressField();
    visible_ = addressField();
    proxy_ = addressField();
    form->addRow(qs(kRealAddress), real_);
    form->addRow(qs(kVisibleAddress), visible_);
    form->addRow(qs(kProxyInUseLabel), proxy_);
    layout->addWidget(addresses);
    layout->addStretch(1);

    auto* bottom = new QHBoxLayout;
    switch_ = new QPushButton(qs(kSwitchToManual));
    checkIp_ = new QPushButton(qs(kCheckIpText));
    bottom->addWidget(switch_);
    bottom->addStretch(1);
    bottom->addWidget(checkIp_);
    layout->addLayout(bottom);

    poll_ = new QTimer(this);
    // Runs only from a started change until its finished call stops it.
    poll_->setInterval(kProgressPollMs);
    connect(poll_, &QTimer::timeout, this, &AutomaticHomePage::pollProgress);

    protection::AutomaticMode::View view;
    // An empty text hides the message line rather than leaving a blank gap.
    view.message = [this](const std::string& text) {
        post([this, t = qs(text)] {
            message_->setText(t);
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
        post([this, a] {
            visible_->setText(qs(a));
            // The "unable to detect" text still shows in the field, but the header treats it as
            // unknown and falls back to kStateOnHint.
            status_.visible = a == tester::kUnableToDetect ? std::string() : a;
            showStatus();
        });
    };
    view.proxyInUse = [this](const std::string& p) {
        post([this, p] {
            proxy_->setText(qs(p));
            status_.proxy = p;
            showStatus();
        });
    };
    view.finished = [this](protection::AutomaticMode::Flow flow, bool ok) {
        post([this, flow, ok] {
            using State = Status::State;
            if (flow == protection::AutomaticMode::Flow::Change) {
                // The change is over, so polling stops; the progress file is read once more for a
                // failure reason.
                poll_->stop();
                const auto progress = freshProgress();
                if (ok) {
                    progress_->setText(qs(kProgressIdle));
                    setState(State::On);
                } else {
                    // A service that could not start at all left no progress of this change.
                    const std::string fault = mode_->lastChangeFault();
                    // Reason priority: the mode's last change fault, then the progress file's
                    // reason, then empty, which reasonSentence turns into kReasonUnknown.
                    reason_->setText(qs(kReasonLine)
                                         .arg(reasonSentence(!fault.empty() ? fault
                                                             : progress     ? progress->reason
                                                                            : std::string())));
                    reason_->setVisible(true);
                    progress_->clear();
                    setState(State::Failed);
                }
            } else {
                // Every other flow leaves the page Off, whether ok or not; Off also clears the
                // stored proxy.
                setState(State::Off);
            }
            // Emitted after the state is updated, so listeners see the final header.
            emit flowFinished(ok);
        });
    };
    // The view moves into the mode with all its callbacks set; no callback may be added later.
    mode_ = std::make_unique<protection::AutomaticMode>(std::move(view), options);

    // The flows' own view calls arrive queued; the buttons go off at the click already.
    connect(change_, &QPushButton::clicked, this, [this] {
        setButtons(false, false);
        // The click's time lets freshProgress ignore a progress file left by an earlier change.
        changeStarted_ = QDateTime::currentDateTime();
        reason_->clear();
        reason_->setVisible(false);
        progress_->clear();
        // Back to a busy indicator, since an earlier change may have left the bar in counting
        // mode.
        busy_->setRange(0, 0);
        // False means the change did not start: buttons return, with no Changing state and no
        // polling.
        if (!mode_->changeIp()) {
            setButtons(true, true);
            return;
        }
        setState(Status::State::Changing);
        poll_->start();
    });
    connect(restore_, &QPushButton::clicked, this, [this] {
        setButtons(false, false);
        // As with Change, a restore that does not start gives the buttons back at once.
        if (!mode_->restoreIp()) setButtons(true, true);
    });
    connect(checkIp_, &QPushButton::clicked, this, [] { tester::checkIpNow(); });
    connect(switch_, &QPushButton::clicked, this, [this] {
        setButtons(false, false);
        // Needed explicitly: setButtons would re-enable Switch here, as the background task has
        // not started yet.
        switch_->setEnabled(false);
        // The switch runs off the window's thread with a stop token; its completion emits
        // switchedToManual.
        background_.run([this](const core::StopToken& stop) { mode_->switchToManual(&stop); },
                        [this] { emit switchedToManual(); });
    });

    // The creation's checks take two seconds at least: the window stays free meanwhile.
    // The state this page finds: the service serving since an earlier change, or off.
    const bool on = core::RegDwordValue(core::settings::kUseProxyAutomatic).Get() == 1 &&
                    platform::Services::status(core::kServiceName) == "running";
    // Only when the service is serving does the page show the stored automatic proxy.
    if (on) {
        status_.proxy = core::RegStringValue(core::settings::kAutomaticProxy).Get();
        proxy_->setText(qs(status_.proxy));
    }
    setState(on ? Status::State::On : Status::State::Off);

    real_->setText(qs(kCheckingAddress));
    visible_->setText(qs(kCheckingAddress));
    // All buttons stay off until the address checks finish, then Change and Restore come on
    // together.
    setButtons(false, false);
    background_.run([this](const core::StopToken& stop) { mode_->checkAddresses(&stop); },
                    [this] { setButtons(true, true); });
}

AutomaticHomePage::~AutomaticHomePage() {
    // alive_ ends before the background work and mode_ are torn down, since their callbacks post
    // into this page.
    alive_.end();
    background_.stop();  // the address checks end at once
    mode_.reset();       // stops a running flow; it calls the view no more
}

void AutomaticHomePage::post(std::function<void()> f) {
    // Every view update goes through alive_, tied to this page.
    alive_.post(this, std::move(f));
}

void AutomaticHomePage::setState(Status::State state) {
    status_.state = state;
    // Clearing the proxy on Off means a later On shows the generic hint until a new proxyInUse
    // arrives.
    if (state == Status::State::Off) status_.proxy.clear();
    showStatus();
}

void AutomaticHomePage::showStatus() {
    using State = Status::State;
    QString title, hint;
    QIcon icon;
    switch (status_.state) {
        case State::Off:
            title = qs(kStateOff);
            hint = qs(kStateOffHint);
            icon = trayIcon(false);
            break;
        case State::Changing:
            title = qs(kStateChanging);
            hint = qs(kStateChangingHint);
            icon = trayChangingIcon();
            break;
        case State::On:
            title = qs(kStateOn);
            // The specific hint needs both a detected visible address and a proxy; otherwise the
            // generic one.
            hint = !status_.visible.empty() && !status_.proxy.empty()
                       ? qs(kStateOnThrough).arg(qs(status_.visible), qs(status_.proxy))
                       : qs(kStateOnHint);
            icon = trayIcon(true);
            break;
        case State::Failed:
            title = qs(kStateFailed);
            hint = qs(kStateFailedHint).arg(qs(browsercfg::relayProxyText()));
            icon = trayIcon(false);
            break;
    }
    state_->setText(title);
    icon_->setAccessibleName(title);
    hint_->setText(hint);
    // Rendered at the label's size and the screen's device pixel ratio, so the icon stays sharp on
    // scaled displays.
    icon_->setPixmap(icon.pixmap(icon_->size(), devicePixelRatioF()));
    emit statusChanged();
}

std::optional<core::ServiceProgress> AutomaticHomePage::freshProgress() const {
    const QFileInfo file(qs(core::serviceProgressPath()));
    // msecsTo is positive when the file is older than the click: a file written 30 ms before is
    // kept, one written 200 ms before is stale. A missing file gives nullopt.
    if (!file.exists() || file.lastModified().msecsTo(changeStarted_) > kFileTimeSlackMs)
        return std::nullopt;
    return core::readServiceProgress();
}

void AutomaticHomePage::pollProgress() {
    const auto progress = freshProgress();
    if (!progress) return;
    progress_->setText(progressText(*progress));
    // A counting bar only while testing with a known total; tested is clamped to total so the
    // value never exceeds the range. Any other case shows the busy indicator.
    if (progress->total > 0 && progress->phase == core::ServiceProgress::Phase::Testing) {
        busy_->setRange(0, static_cast<int>(progress->total));
        busy_->setValue(static_cast<int>(std::min(progress->tested, progress->total)));
    } else {
        busy_->setRange(0, 0);
    }
}

QString AutomaticHomePage::progressText(const core::ServiceProgress& p) {
    using Phase = core::ServiceProgress::Phase;
    switch (p.phase) {
        case Phase::Starting:
            return qs(kProgressStarting);
        case Phase::Testing: {
            QString line = qs(kProgressTesting).arg(p.tested).arg(p.total).arg(p.passed);
            if (!p.trying.empty()) line += ' ' + qs(kProgressTrying).arg(qs(p.trying));
            return line;
        }
        case Phase::Serving:
            // Serving before a proxy is named gives an empty line rather than "Serving through ."
            return p.inUse.empty() ? QString() : qs(kProgressServing).arg(qs(p.inUse));
        case Phase::Failed:
            return reasonSentence(p.reason);
        // Stopped gives an empty line.
        case Phase::Stopped:
            break;
    }
    return {};
}

QString AutomaticHomePage::reasonSentence(const std::string& reason) {
    // Trimmed, first letter raised, and a period added unless it ends in "." or "!": "no proxy
    // passed" becomes "No proxy passed." Empty text becomes kReasonUnknown.
    QString text = qs(reason).trimmed();
    if (text.isEmpty()) return qs(kReasonUnknown);
    text[0] = text[0].toUpper();
    if (!text.endsWith('.') && !text.endsWith('!')) text += '.';
    return text;
}

void AutomaticHomePage::setButtons(bool change, bool restore) {
    change_->setEnabled(change);
    restore_->setEnabled(restore);
    // Switch follows neither argument: it is on only while no background task and no flow runs.
    switch_->setEnabled(!background_.running() && !mode_->running());
}

}  // namespace cl::protection
