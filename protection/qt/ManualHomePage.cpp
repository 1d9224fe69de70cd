/*
 * The manual Home page: a status box with the Enable button and the leak-check line, source and
 * preference filters, the matching-proxy combo, the tested-proxy list and a first-run panel, with
 * the content and the panel swapped in one stacked layout. The ProxySourcesModel,
 * TestedProxiesModel and the list hold the state. Each user event is written into a model and then
 * refreshView redraws every control from the models with their signals blocked, so the redraw does
 * not feed back. Control and Timer adapt the ProtectionController and a QTimer to the interfaces
 * the models take. List refreshes and rotations run as background jobs gated by busy(), and the
 * destructor unhooks every callback before waiting for them.
 */
#include "protection/qt/ManualHomePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/MakerServer.h"
#include "core/Settings.h"
#include "platform/shell/Shell.h"
#include "protection/LeakCheck.h"
#include "protection/ProtectionController.h"
#include "protection/qt/AddProxyDialog.h"
#include "proxylist/ListDownload.h"
#include "proxylist/ProxyRecord.h"
#include "ui/qt/CheckListBox.h"
#include "ui/qt/FirstRunPanel.h"
#include "ui/qt/HelpTooltip.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/Style.h"
#include "ui/qt/Text.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call lives in this global function; it
// registers the home resources that the ":/home/..." paths below read.
static void initHomeResources() {
    Q_INIT_RESOURCE(home);
}

namespace cl::protection {

using proxylist::CountryChecklist;
using proxylist::kAutoChangeLabel;
using proxylist::kCurrentProxyLabel;
using proxylist::kMenuTexts;
using proxylist::kTestedColumns;
using proxylist::listRefresh;
using proxylist::MessageSink;
using proxylist::ProtectionControl;
using proxylist::ProxySourcesModel;
using proxylist::ProxyTester;
using proxylist::RotationTimer;
using proxylist::TestedProxiesModel;

// The models' hand on the controller. The rotation runs on a worker: its switch of the
// relay's upstream is posted to the window's thread, where the controller lives.
class ManualHomePage::Control : public ProtectionControl {
  public:
    // The page owns this object through control_, so the reference lives exactly as long as the
    // page does.
    explicit Control(ManualHomePage& page) : page_(page) {}
    void reapply() override { page_.controller_.reapply(); }
    // A call on the window's thread goes straight to the controller; any other thread queues it
    // with the page as context, so Qt drops the call if the page is gone first. proxyText is
    // captured by value, so the caller's string need not outlive the call.
    void setUpstream(const std::string& proxyText) override {
        if (QThread::currentThread() == page_.thread()) {
            page_.controller_.setUpstream(proxyText);
            return;
        }
        QMetaObject::invokeMethod(
            &page_, [this, proxyText] { page_.controller_.setUpstream(proxyText); },
            Qt::QueuedConnection);
    }

  private:
    ManualHomePage& page_;
};

class ManualHomePage::Timer : public RotationTimer {
  public:
    // Holds a reference to the page's pointer member rather than the timer itself, so each call
    // reads rotationTimer_ as it is then; the constructor sets that member before making this
    // object.
    explicit Timer(QTimer*& timer) : timer_(timer) {}
    void start(std::chrono::milliseconds period) override {
        // QTimer::start takes an int count of milliseconds, so longer periods are clamped. For
        // example, a 3,000,000,000 ms period starts the timer at 2,147,483,647 ms, about 24.8
        // days.
        timer_->start(static_cast<int>(std::min<std::int64_t>(period.count(), INT32_MAX)));
    }
    void stop() override { timer_->stop(); }

  private:
    QTimer*& timer_;
};

namespace {

// Copies the label's own font and changes only its weight, so size and family follow the style.
QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace

// The order matters here. The timer exists before its Timer adapter, and control_ and timer_ exist
// before the two models that keep references to them. The models are built before buildControls,
// whose handlers and the later refreshView read them.
ManualHomePage::ManualHomePage(ProtectionController& controller, MessageSink& messages,
                               ProxyTester& tester, Options options, QWidget* parent)
    : QWidget(parent), controller_(controller), messages_(messages), tester_(tester) {
    initHomeResources();
    setObjectName("ManualHomePage");
    rotationTimer_ = new QTimer(this);
    control_ = std::make_unique<Control>(*this);
    timer_ = std::make_unique<Timer>(rotationTimer_);
    sources_ = std::make_unique<ProxySourcesModel>(messages_, tester_, *control_, list_, matching_);
    tested_ = std::make_unique<TestedProxiesModel>(messages_, tester_, *control_, *timer_, list_,
                                                   matching_);
    buildControls();
    // The controller is given the page's view callbacks before startOff, so what it reports on
    // starting reaches the page.
    bindController();

    controller_.startOff();
    // Re-tests, the test window's results and the rotation change rows from any thread: the
    // list tells, and the view reads it again on the window's thread (once for a burst).
    list_.setChangeNotice([this] { rowsChanged_.request(); });

    tested_->startup();
    // The earlier tested results passed in by the caller go into the shared list after the tested
    // model's startup.
    list_.takeResults(options.earlierTested);
    sources_->startup();
    if (!ProxySourcesModel::tooltipsSuppressed()) setTooltips();
    // buildControls left the button on its Disable face while measuring it; this puts the off face
    // back.
    showProtection(false);
    refreshView();
    if (options.refreshLists) startRefresh();
}

// Teardown runs in order. Callers on other threads lose the change notice first, then pending row
// refreshes and posted leak reports are ended, and the running check stops. The controller's
// callbacks, which capture this page, are then cleared. Only after that are the workers stopped
// and waited for.
ManualHomePage::~ManualHomePage() {
    list_.setChangeNotice({});
    rowsChanged_.end();
    alive_.end();
    if (leakCheck_) leakCheck_->stop();
    // The controller outlives this page: the next manual page binds to it again.
    controller_.setView({});
    stopWork();
}

void ManualHomePage::buildControls() {
    // ---- status ----
    enable_ = new QPushButton(this);
    enable_->setObjectName("EnableButton");
    enable_->setIconSize(QSize(32, 32));
    enable_->setMinimumHeight(48);
    status_ = boldLabel(kStatusDisabled, this);
    statusHint_ = new QLabel(kStatusDisabledHint, this);
    statusHint_->setWordWrap(true);
    proxyInUse_ = new QLineEdit(this);
    proxyInUse_->setReadOnly(true);
    checkIp_ = new QPushButton(kCheckIpText, this);
    // Nothing moves when the state changes: the button is as wide as its wider face, the
    // status word as wide as its wider text.
    int enableWidth = 0;
    // Both faces are set in turn and measured, and the wider one fixes the button's width. The
    // loop ends on the Disable face.
    const std::pair<const char*, const char*> faces[] = {{kEnableText, ":/home/enable.svg"},
                                                         {kDisableText, ":/home/disable.svg"}};
    for (const auto& [text, icon] : faces) {
        enable_->setText(text);
        enable_->setIcon(QIcon(icon));
        enableWidth = std::max(enableWidth, enable_->sizeHint().width());
    }
    enable_->setFixedWidth(enableWidth);
    // The status word is fixed at its wider text plus 6 pixels of slack.
    status_->setFixedWidth(std::max(status_->fontMetrics().horizontalAdvance(kStatusEnabled),
                                    status_->fontMetrics().horizontalAdvance(kStatusDisabled)) +
                           6);

    auto* statusBox = new QGroupBox("Status", this);
    auto* s = new QGridLayout(statusBox);
    // The Enable button spans rows 0 and 1 of column 0. The status line fills columns 1–3 of row
    // 0, and the proxy row sits below it.
    s->addWidget(enable_, 0, 0, 2, 1);
    auto* statusLine = new QHBoxLayout;
    statusLine->addWidget(status_);
    statusLine->addWidget(statusHint_, 1);
    s->addLayout(statusLine, 0, 1, 1, 3);
    s->addWidget(new QLabel(kCurrentProxyLabel, statusBox), 1, 1);
    s->addWidget(proxyInUse_, 1, 2);
    s->addWidget(checkIp_, 1, 3);
    leak_ = new QLabel(statusBox);
    leak_->setWordWrap(true);
    leak_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The line's room is kept while it is empty, so its text appearing moves nothing.
    leak_->setMinimumHeight(leak_->fontMetrics().lineSpacing());
    // The leak line takes row 2 under the proxy field, across the same three columns.
    s->addWidget(leak_, 2, 1, 1, 3);
    // Only column 2, the proxy field, takes spare width.
    s->setColumnStretch(2, 1);
    toAutomatic_ = new QPushButton(kSwitchToAutomaticText, this);
    connect(toAutomatic_, &QPushButton::clicked, this, &ManualHomePage::switchToAutomaticRequested);

    // ---- sources and filters ----
    sourceGroup_ = new QGroupBox("Source", this);
    website_ = new QCheckBox("Cloakline Website", sourceGroup_);
    driver_ = new QCheckBox("Cloakline Proxy Driver", sourceGroup_);
    auto* sl = new QVBoxLayout(sourceGroup_);
    sl->addWidget(website_);
    sl->addWidget(driver_);
    sl->addStretch();

    preferenceGroup_ = new QGroupBox("Preferences", this);
    anonymous_ = new QCheckBox("Use Anonymous Proxies", preferenceGroup_);
    high_ = new QCheckBox("Use High Anonymous Proxies", preferenceGroup_);
    post_ = new QCheckBox("Use Proxies that Support POST", preferenceGroup_);
    countries_ = new ui::CheckListBox(preferenceGroup_);
    auto* pl = new QGridLayout(preferenceGroup_);
    pl->addWidget(anonymous_, 0, 0);
    pl->addWidget(high_, 1, 0);
    pl->addWidget(post_, 2, 0);
    pl->addWidget(new QLabel("Country", preferenceGroup_), 0, 1);
    pl->addWidget(countries_, 1, 1);
    pl->setColumnStretch(1, 1);

    combo_ = new QComboBox(this);
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(30);
    auto* matchingRow = new QHBoxLayout;
    matchingRow->addWidget(new QLabel("Matching Proxy List", this));
    matchingRow->addWidget(combo_, 1);
    // The empty list's line: why it is empty, under it, while it is.
    emptyList_ = new QLabel(this);
    emptyList_->setObjectName("EmptyListLine");
    emptyList_->setWordWrap(true);
    emptyList_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emptyList_->setVisible(false);

    // ---- tested list ----
    testedGroup_ = new QGroupBox("Already Tested Proxies", this);
    testedView_ = new QTreeWidget(testedGroup_);
    // A view takes no name from its group box: a screen reader would say "tree" alone.
    testedView_->setAccessibleName(testedGroup_->title());
    testedView_->setRootIsDecorated(false);
    testedView_->setUniformRowHeights(true);
    testedView_->setSelectionMode(QAbstractItemView::SingleSelection);
    testedView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    testedView_->setContextMenuPolicy(Qt::CustomContextMenu);
    testedView_->setColumnCount(4);
    QStringList headers;
    for (const auto& column : kTestedColumns)
        headers << column.header;
    testedView_->setHeaderLabels(headers);
    for (int i = 0; i < 4; ++i)
        testedView_->setColumnWidth(i, kTestedColumns[i].width);
    testedView_->header()->setStretchLastSection(true);
    testedView_->setMinimumHeight(testedView_->fontMetrics().height() * 8);
    addProxy_ = new QPushButton(kAddNewProxyText, testedGroup_);
    autoChange_ = new QCheckBox(kAutoChangeLabel, testedGroup_);
    minutes_ = new QLineEdit(testedGroup_);
    // Accepts zero to three digits, so an empty field is allowed. For example, "120" is accepted
    // and "1200" is refused.
    minutes_->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), minutes_));
    // Wide enough for four zeros plus 16 pixels for the frame.
    minutes_->setMaximumWidth(minutes_->fontMetrics().horizontalAdvance("0000") + 16);
    auto* tl = new QGridLayout(testedGroup_);
    // The view spans all five columns of the grid. Column 3 stretches below it, which pushes the
    // Add button to the right edge.
    tl->addWidget(testedView_, 0, 0, 1, 5);
    tl->addWidget(autoChange_, 1, 0);
    tl->addWidget(minutes_, 1, 1);
    tl->addWidget(new QLabel("minutes", testedGroup_), 1, 2);
    tl->setColumnStretch(3, 1);
    tl->addWidget(addProxy_, 1, 4);

    content_ = new QWidget(this);
    auto* top = new QHBoxLayout;
    top->addWidget(sourceGroup_);
    top->addWidget(preferenceGroup_, 1);
    auto* cl = new QVBoxLayout(content_);
    cl->addWidget(statusBox);
    cl->addLayout(top);
    cl->addLayout(matchingRow);
    cl->addWidget(emptyList_);
    cl->addWidget(testedGroup_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(toAutomatic_);
    cl->addLayout(bottom);

    // ---- first-run panel ----
    auto* panel = new ui::FirstRunPanel(
        ":/home/firstrun.svg", "Hide your address in three steps",
        "Pick a proxy from the Matching Proxy List (Cloakline tests it first), press Enable "
        "Cloakline, then Check IP Now: web sites see the proxy's address instead of yours.",
        "Get Started", this);
    firstRun_ = panel;
    firstRunButton_ = panel->button();

    // The keyboard follows the reading order, the switch to automatic mode last.
    QWidget* order[] = {enable_,     proxyInUse_, checkIp_, website_,   driver_,
                        anonymous_,  high_,       post_,    countries_, combo_,
                        testedView_, autoChange_, minutes_, addProxy_,  toAutomatic_};
    // Chains each widget to the one before it; the 15 widgets give 14 setTabOrder calls.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Set on the page itself, with content at index 0 and the first-run panel at index 1.
    // refreshView picks which one shows.
    contentOrFirstRun_ = new QStackedLayout(this);
    contentOrFirstRun_->addWidget(content_);
    contentOrFirstRun_->addWidget(firstRun_);

    // ---- events ----
    connect(enable_, &QPushButton::clicked, this, &ManualHomePage::onEnable);
    // Opens the maker server's address page in the user's browser through the platform shell.
    connect(checkIp_, &QPushButton::clicked, this,
            [] { platform::Shell::open(core::makerUrl(core::maker::kAddressPagePath)); });
    // Binds a checkbox's clicked signal to one ProxySourcesModel handler given as a pointer to
    // member. It then redraws, because the model may change other boxes, such as the anonymity
    // ones it can disable. clicked fires only on user action, not on setChecked.
    auto click = [this](QCheckBox* box, void (ProxySourcesModel::*handler)()) {
        connect(box, &QCheckBox::clicked, this, [this, handler] {
            ((*sources_).*handler)();
            refreshView();
        });
    };
    click(website_, &ProxySourcesModel::clickWebsite);
    click(driver_, &ProxySourcesModel::clickProxyDriver);
    click(anonymous_, &ProxySourcesModel::clickAnonymous);
    click(high_, &ProxySourcesModel::clickHighAnonymous);
    click(post_, &ProxySourcesModel::clickPost);
    // Each tick updates the checklist and redraws only the country box; the rebuild of the lists
    // waits until the box is closed.
    connect(countries_, &ui::CheckListBox::entryClicked, this, [this](int index, bool on) {
        sources_->checklist().setChecked(static_cast<std::size_t>(index), on);
        showCountries();
    });
    connect(countries_, &ui::CheckListBox::closed, this, [this] {
        sources_->countryRebuild();
        refreshView();
    });
    connect(combo_, &QComboBox::activated, this, &ManualHomePage::onComboActivated);
    // Text changes made while the page redraws itself are not written back into the matching list.
    connect(combo_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!updatingView_) matching_.setEditText(text.toStdString());
    });
    // A selection change made by showTestedRows's setCurrentItem is ignored, because redraws set
    // updatingView_. A user's pick is stored as the row index, which is the model's own index
    // since each row is a top-level item in the model's order.
    connect(testedView_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (updatingView_) return;
        const auto rows = testedView_->selectionModel()->selectedRows();
        if (rows.isEmpty())
            tested_->selected.reset();
        else
            tested_->selected = static_cast<std::size_t>(rows.first().row());
    });
    // A double-click selects that row and switches the relay to it at once.
    connect(testedView_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        tested_->selected = static_cast<std::size_t>(testedView_->indexOfTopLevelItem(item));
        tested_->switchToSelected();
        refreshView();
    });
    connect(testedView_, &QTreeWidget::customContextMenuRequested, this,
            &ManualHomePage::onContextMenu);
    connect(addProxy_, &QPushButton::clicked, this, &ManualHomePage::onAddProxy);
    connect(autoChange_, &QCheckBox::clicked, this, [this] {
        tested_->clickAutoChange();
        refreshView();
    });
    // textEdited fires only for typing, not for setText, so the redraw does not loop back here.
    connect(minutes_, &QLineEdit::textEdited, this, [this](const QString& text) {
        tested_->minutesTextChanged(text.toStdString());
        refreshView();
    });
    connect(minutes_, &QLineEdit::editingFinished, this, [this] {
        if (updatingView_) return;
        tested_->minutesEditingFinished();
        refreshView();
    });
    // Each tick tries one rotation; a busy page skips it and waits for the next tick.
    connect(rotationTimer_, &QTimer::timeout, this, &ManualHomePage::startRotation);
    // Dismissing the panel sets the tooltips even if startup suppressed them.
    connect(firstRunButton_, &QPushButton::clicked, this, [this] {
        sources_->dismissFirstRun();
        setTooltips();
        refreshView();
    });
}

void ManualHomePage::setTooltips() {
    ui::setHelpTooltip(testedView_, "Already Tested Proxies",
                       "Double-click a proxy to use it. The proxy in use is marked in red.<br>"
                       "Right-click for more commands.");
    ui::setHelpTooltip(enable_, "Enable / Disable",
                       "Points your browsers at Cloakline's relay and back.");
    ui::setHelpTooltip(combo_, "Matching Proxy List",
                       "Choose a proxy: it is tested first, and joins the tested list when it "
                       "passes.");
}

// Copies the checklist's entries, caption and enabled state into the box. The model keeps the
// state, and the box only shows it.
void ManualHomePage::showCountries() {
    const CountryChecklist& checklist = sources_->checklist();
    countries_->setEntries(checklist.entries());
    countries_->setCaption(ui::qs(checklist.caption()));
    countries_->setEnabled(checklist.enabled());
}

bool ManualHomePage::leakCheckRunning() const {
    return leakCheck_ && leakCheck_->running();
}

void ManualHomePage::bindController() {
    // The report's line, address and verdict are copied into the posted call, together with the
    // run number current when the report came. alive_ drops the call if the page is gone by the
    // time it runs.
    leakCheck_ = std::make_unique<LeakCheck>([this](const LeakReport& r) {
        alive_.post(this, [this, run = leakRun_.load(), text = ui::qs(r.line()),
                           visible = ui::qs(r.visibleAddress), bad = r.bad()] {
            // A report still queued when its check was stopped or replaced is not shown.
            if (run != leakRun_.load()) return;
            leak_->setText(text);
            emit leakChecked(visible);
            // A bad report shows bold in the alert colour. Any other report clears the style, so a
            // previous alert does not linger.
            leak_->setStyleSheet(
                bad ? QStringLiteral("color: %1; font-weight: bold").arg(ui::alertColour().name())
                    : QString());
        });
    });
    ProtectionController::View view;
    view.stateChanged = [this](bool on) { showProtection(on); };
    // Any change of the proxy in use stops the running check and bumps the run number, so reports
    // already queued for the old proxy are discarded. An empty host means protection is off, so
    // the line is cleared and no check starts.
    view.proxyInUseChanged = [this](const std::string& host) {
        proxyInUse_->setText(ui::qs(TestedProxiesModel::proxyInUseText(host)));
        // Every enable and switch is checked for leaks in the background.
        leakCheck_->stop();
        ++leakRun_;
        if (host.empty()) {
            leak_->clear();
            return;
        }
        leak_->setText(ui::qs(kLeakChecking));
        leakCheck_->start();
    };
    // Finds the first entry equal to the given text and selects it. With no match the selection
    // stays as it was, and the view is redrawn either way.
    view.selectInCombo = [this](const std::string& entry) {
        for (std::size_t i = 0; i < matching_.entries().size(); ++i) {
            if (matching_.entries()[i] == entry) {
                matching_.select(i);
                break;
            }
        }
        refreshView();
    };
    // The view is moved into the controller; the destructor replaces it with an empty one.
    controller_.setView(std::move(view));
}

// Sets the button face, the status word with its colour and the hint together, then tells
// listeners.
void ManualHomePage::showProtection(bool on) {
    enable_->setIcon(QIcon(on ? ":/home/disable.svg" : ":/home/enable.svg"));
    enable_->setText(on ? kDisableText : kEnableText);
    status_->setText(on ? kStatusEnabled : kStatusDisabled);
    status_->setStyleSheet(
        QStringLiteral("color: %1;").arg((on ? ui::goodColour() : ui::alertColour()).name()));
    statusHint_->setText(on ? kStatusEnabledHint : kStatusDisabledHint);
    emit protectionChanged(on);
}

// What is typed in the combo is stored before the toggle, so a typed but unpicked address is used.
// The page then shows controller_.enabled() rather than assuming the toggle succeeded.
void ManualHomePage::onEnable() {
    matching_.setEditText(combo_->currentText().toStdString());
    controller_.toggle(matching_.editText());
    showProtection(controller_.enabled());
    refreshView();
}

void ManualHomePage::onComboActivated(int index) {
    // activated can report -1 when nothing is picked.
    if (index < 0) return;
    sources_->selectEntry(static_cast<std::size_t>(index));
    refreshView();
}

void ManualHomePage::onContextMenu(const QPoint& pos) {
    // A right-click on a row selects it first. A right-click on empty space keeps any earlier
    // selection, and with none no menu opens.
    if (QTreeWidgetItem* item = testedView_->itemAt(pos)) {
        testedView_->setCurrentItem(item);
        tested_->selected = static_cast<std::size_t>(testedView_->indexOfTopLevelItem(item));
    }
    if (!tested_->selected) return;  // the menu needs a selected row
    QMenu menu(this);
    QAction* actions[4];
    for (int i = 0; i < 4; ++i)
        actions[i] = menu.addAction(kMenuTexts[i]);
    // Actions map by position to the commands below. A dismissed menu returns null, so None is
    // passed on.
    QAction* chosen = menu.exec(testedView_->viewport()->mapToGlobal(pos));
    using C = TestedProxiesModel::MenuCommand;
    C command = C::None;
    const C commands[4] = {C::RemoveProxy, C::RemoveAllProxies, C::TestProxy, C::TestAllProxies};
    for (int i = 0; i < 4; ++i)
        if (chosen == actions[i]) command = commands[i];
    runMenuCommand(command);
}

// The model runs the command, then the page redraws from it.
void ManualHomePage::runMenuCommand(TestedProxiesModel::MenuCommand command) {
    tested_->contextMenu(command);
    refreshView();
}

void ManualHomePage::onAddProxy() {
    // The dialog adds through the tested model and gets its result back, and the page redraws
    // after the dialog closes.
    AddProxyDialog dialog([this](const std::string& text) { return tested_->addProxy(text); },
                          this);
    ui::MessageBox::exec(dialog);
    refreshView();
}

void ManualHomePage::homePageShown() {
    // Skipped while a refresh or rotation runs, since each of those redraws when it ends.
    if (busy()) return;
    sources_->homePageShown();
    refreshView();
}

bool ManualHomePage::busy() const {
    return refresh_.running() || rotation_.running();
}

// The filters are locked while lists download. The result sits in a shared pointer that both
// callbacks hold, so the worker writes it and the completion reads it after the worker is done.
// refreshStop_ lets stopWork cut a download short.
void ManualHomePage::startRefresh() {
    sourceGroup_->setEnabled(false);
    preferenceGroup_->setEnabled(false);
    auto result = std::make_shared<proxylist::RefreshResult>();
    refresh_.run([this, result] { *result = listRefresh(&refreshStop_); },
                 [this, result] {
                     sourceGroup_->setEnabled(true);
                     preferenceGroup_->setEnabled(true);
                     // The refresh's failure reason is handed to the sources model before it
                     // rereads the lists.
                     sources_->refreshFailure = result->why;
                     sources_->listsChanged();
                     refreshView();
                     emit listsRefreshed();
                 });
}

void ManualHomePage::refreshLists() {
    // A second request while one runs is dropped rather than queued.
    if (refresh_.running()) return;
    startRefresh();
}

void ManualHomePage::listsChanged() {
    // A refresh's end or a rotation's reads the files anyway.
    if (busy()) return;
    sources_->refreshFailure.clear();  // a list came
    sources_->listsChanged();
    refreshView();
}

void ManualHomePage::startRotation() {
    if (busy()) return;  // the next tick comes again
    // The models are the worker's until it posts back; the user's hands stay off them.
    content_->setEnabled(false);
    rotation_.run([this] { tested_->rotationStep(); },
                  [this] {
                      content_->setEnabled(true);
                      refreshView();
                      emit rotationDone();
                  });
}

// Only the refresh takes a stop request. A running rotation is waited for until it finishes.
void ManualHomePage::stopWork() {
    refreshStop_.requestStop();
    refresh_.wait();
    rotation_.wait();
}

void ManualHomePage::refreshTestedRows() {
    // The rotation's worker has the models until it posts back, and refreshes then.
    if (rotation_.running()) return;
    updatingView_ = true;
    showTestedRows();
    updatingView_ = false;
}

// Deletes the surplus items from the end or adds new ones, then rewrites each item in place. For
// example, 5 items and 3 rows delete items 4 and 3, leaving 0–2 to be rewritten. A stored
// selection beyond the new row count is cleared.
void ManualHomePage::showTestedRows() {
    // The items are kept and rewritten, so the view keeps its scroll position.
    const auto rows = tested_->shownRows(controller_.enabled());
    while (testedView_->topLevelItemCount() > static_cast<int>(rows.size()))
        delete testedView_->takeTopLevelItem(testedView_->topLevelItemCount() - 1);
    while (testedView_->topLevelItemCount() < static_cast<int>(rows.size()))
        new QTreeWidgetItem(testedView_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const proxylist::TestedRow& row = rows[i].row;
        QTreeWidgetItem* item = testedView_->topLevelItem(static_cast<int>(i));
        item->setText(0, ui::qs(row.address));
        item->setText(1, ui::qs(row.country));
        item->setText(2, ui::qs(row.responseTime));
        item->setText(3, ui::qs(row.downloadSpeed));
        showInUse(item, rows[i].inUse);
    }
    if (tested_->selected && *tested_->selected < rows.size())
        testedView_->setCurrentItem(
            testedView_->topLevelItem(static_cast<int>(*tested_->selected)));
    else
        testedView_->setCurrentItem(nullptr);
}

// Items are reused, so each call first resets the colour and font, then sets bold again only for
// the row in use. Otherwise a row that stopped being in use would stay bold.
void ManualHomePage::showInUse(QTreeWidgetItem* item, bool inUse) {
    // The proxy in use is marked in red, with an "in use" mark so it does not read as an error.
    for (int c = 0; c < 4; ++c) {
        item->setData(c, Qt::ForegroundRole, inUse ? QVariant(ui::alertColour()) : QVariant());
        item->setData(c, Qt::FontRole, QVariant());
        if (!inUse) continue;
        QFont f = item->font(c);
        f.setBold(true);
        item->setFont(c, f);
    }
    item->setData(0, Qt::DecorationRole, inUse ? QVariant(QIcon(":/home/in-use.svg")) : QVariant());
    item->setData(0, Qt::ToolTipRole, inUse ? QVariant(tr("In use")) : QVariant());
    item->setData(0, Qt::AccessibleDescriptionRole, inUse ? QVariant(tr("In use")) : QVariant());
}

// The guard and the signal blockers keep the programmatic changes below from reaching the
// handlers: clearing and refilling the combo, setChecked and setText. The blockers release as the
// function returns.
void ManualHomePage::refreshView() {
    updatingView_ = true;
    const bool firstRun = sources_->firstRunPanel();
    contentOrFirstRun_->setCurrentWidget(firstRun ? firstRun_ : content_);

    const QSignalBlocker blockers[] = {QSignalBlocker(website_),    QSignalBlocker(driver_),
                                       QSignalBlocker(anonymous_),  QSignalBlocker(high_),
                                       QSignalBlocker(post_),       QSignalBlocker(combo_),
                                       QSignalBlocker(autoChange_), QSignalBlocker(minutes_)};
    (void)blockers;
    website_->setChecked(sources_->useWebsite);
    driver_->setChecked(sources_->useDriver);
    anonymous_->setChecked(sources_->anonymous);
    high_->setChecked(sources_->highAnonymous);
    post_->setChecked(sources_->post);
    anonymous_->setEnabled(sources_->anonymityEnabled);
    high_->setEnabled(sources_->anonymityEnabled);
    showCountries();

    // The combo is rebuilt from the matching list on every redraw.
    combo_->clear();
    for (const std::string& entry : matching_.entries())
        combo_->addItem(ui::qs(entry));
    // The entry the text names is the current one: an editable combo whose text matches an
    // entry other than its current one reports that entry as picked again when it loses the
    // focus, and a pick starts the selection test.
    const QString editText = ui::qs(matching_.editText());
    // findText gives -1 when no entry matches, which leaves no current entry while the typed text
    // still shows.
    combo_->setCurrentIndex(combo_->findText(editText));
    combo_->setEditText(editText);
    const std::string empty = sources_->emptyListText();
    emptyList_->setText(ui::qs(empty));
    emptyList_->setStyleSheet(QStringLiteral("color: %1").arg(ui::alertColour().name()));
    emptyList_->setVisible(!empty.empty());

    showTestedRows();
    autoChange_->setChecked(tested_->autoChange);
    // The minutes text is only rewritten when it differs from the model's, so a redraw while the
    // user types does not reset the field.
    if (minutes_->text().toStdString() != tested_->minutesText)
        minutes_->setText(ui::qs(tested_->minutesText));

    // The proxy field shows the tested model's text for the current protection state.
    proxyInUse_->setText(ui::qs(tested_->currentProxyText(controller_.enabled())));
    updatingView_ = false;
}

}  // namespace cl::protection
