/*
 * Builds the Proxy Driver page around a ProxyDriverModel that holds its state. Each user action
 * calls the model and then afterOperation() or refresh(), and refresh() copies the model's rows,
 * enabled controls, choices and progress back into the widgets. The model's changed hook goes
 * through changes_, which starts the single-shot refreshTimer_ only when it is idle, so many
 * change notices within one kRefreshInterval cost one refresh. A second single-shot timer waits
 * out the model's restart delay and tells it once. A stacked layout shows either the content or
 * the first-run panel, as the model says.
 */
#include "tester/qt/ProxyDriverPage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "tester/qt/DriverTableModel.h"
#include "ui/qt/CheckListBox.h"
#include "ui/qt/FirstRunPanel.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/Text.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this global function; it
// registers the resources that hold the first-run panel's image.
static void initDriverResources() {
    Q_INIT_RESOURCE(driver);
}

namespace cl::tester {

namespace {

using ui::qs;

// The Progress cell: a bar at the row's Percent.
class ProgressDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The base paint draws the cell's background and selection; it draws no text, since data()
        // gives the Progress column none.
        QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionProgressBar bar;
        // Inset 2 px left and right and 3 px top and bottom, so the bar sits inside the cell's
        // borders.
        bar.rect = option.rect.adjusted(2, 3, -2, -3);
        bar.minimum = 0;
        bar.maximum = 100;
        // UserRole carries DriverTableModel::percent(), already clamped to 0..100.
        bar.progress = index.data(Qt::UserRole).toInt();
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        bar.textVisible = false;
        // Without a widget in the option the application style draws the bar.
        const QWidget* w = option.widget;
        (w ? w->style() : QApplication::style())
            ->drawControl(QStyle::CE_ProgressBar, &bar, painter, w);
    }
};

}  // namespace

ProxyDriverPage::ProxyDriverPage(ProxyDriverModel::Hooks hooks, QWidget* parent)
    : QWidget(parent), changes_(this, [this] {
          if (!refreshTimer_->isActive()) refreshTimer_->start();
      }) {
    // Only hooks the caller left empty get the page's defaults; a caller's own message and
    // askUnsaved hooks are kept.
    if (!hooks.message)
        hooks.message = [this](const std::string& text) {
            // A list that could not be saved is a failure; a refused thread count asks for
            // another value; the rest are notices.
            const QMessageBox::Icon kind = text == kMsgListNotSaved     ? QMessageBox::Critical
                                           : text == kMsgBadThreadCount ? QMessageBox::Warning
                                                                        : QMessageBox::Information;
            ui::MessageBox::show(this, kind, QStringLiteral("Cloakline"), qs(text));
        };
    if (!hooks.askUnsaved)
        hooks.askUnsaved = [this](const std::string& text) { return askUnsaved(text); };
    // The caller's changed hook still runs first, then the page schedules its own refresh.
    auto userChanged = hooks.changed;
    hooks.changed = [this, userChanged] {
        if (userChanged) userChanged();
        changes_.request();
    };
    // The model is made once the hooks are final, since it takes them by move.
    model_ = std::make_unique<ProxyDriverModel>(std::move(hooks));

    content_ = new QWidget(this);
    // The page's margins are its content's (the stacked layout has none), as on the Home page.
    auto* layout = new QVBoxLayout(content_);

    // Source, countries, import.
    auto* source = new QGroupBox;
    auto* sourceLayout = new QGridLayout(source);
    ours_ = new QRadioButton(qs(kUseOurList));
    own_ = new QRadioButton(qs(kCreateOwnList));
    auto* sourceGroup = new QButtonGroup(this);
    sourceGroup->addButton(ours_);
    sourceGroup->addButton(own_);
    checklist_ = new ui::CheckListBox;
    import_ = new QPushButton(qs(kImportButton));
    sourceLayout->addWidget(ours_, 0, 0);
    sourceLayout->addWidget(checklist_, 0, 1);
    sourceLayout->addWidget(own_, 1, 0);
    sourceLayout->addWidget(import_, 1, 1, Qt::AlignLeft);
    sourceLayout->setColumnStretch(2, 1);

    // Threads and the run buttons.
    auto* threadsLabel = new QLabel(qs(kThreadsLabel));
    threads_ = new QSpinBox;
    threads_->setRange(0, 99);  // out-of-range values are the model's to refuse
    threadsLabel->setBuddy(threads_);
    sourceLayout->addWidget(threadsLabel, 0, 3, Qt::AlignRight);
    sourceLayout->addWidget(threads_, 0, 4);
    auto* runButtons = new QHBoxLayout;
    start_ = new QPushButton(qs(kStartButton));
    pause_ = new QPushButton(qs(kPauseButton));
    stop_ = new QPushButton(qs(kStopButton));
    runButtons->addWidget(start_);
    runButtons->addWidget(pause_);
    runButtons->addWidget(stop_);
    sourceLayout->addLayout(runButtons, 1, 3, 1, 2);
    layout->addWidget(source);

    layout->addWidget(new QLabel(qs(kSortHint)));
    table_ = new DriverTableModel(this);
    view_ = new QTableView;
    view_->setAccessibleName(tr("Proxies and their test results"));
    view_->setModel(table_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->setVisible(false);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 8);
    view_->setItemDelegateForColumn(kProgress, new ProgressDelegate(view_));
    view_->horizontalHeader()->setSectionsClickable(true);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    // Every column as wide as its header and its widest usual text, so all of them fit the
    // window; Details takes the rest and elides at its end. Widths are set once from texts
    // rather than measured per row, so hundreds of rows cost nothing.
    const char* widest[kColumnCount] = {"",
                                        "255.255.255.255:65535",
                                        "",
                                        "Running",
                                        "",
                                        "Available",
                                        "9999.99 millisecs",
                                        "9999.99 KB/s",
                                        "Supports Post"};
    const QFontMetrics cell = view_->fontMetrics();
    QFont bold = view_->horizontalHeader()->font();
    bold.setBold(true);  // some styles draw the header's sorted section in bold
    const QFontMetrics head(bold);
    for (int c = 0; c < kColumnCount; ++c) {
        // Width is the larger of the header text in bold and the sample text, plus 18 px; a 40 px
        // header with a 45 px sample gives 63 px.
        const int text = std::max(head.horizontalAdvance(qs(kColumnHeaders[c])),
                                  cell.horizontalAdvance(qs(widest[c])));
        // Details starts at its width from kColumnWidths and is set to stretch further down.
        view_->setColumnWidth(c, c == kDetails ? kColumnWidths[c] : text + 3 * 6);
    }
    // Progress gets a fixed 72 px instead of its text width; Percent stays in the model for the
    // bar but is hidden.
    view_->setColumnWidth(kProgress, 12 * 6);
    view_->setColumnHidden(kPercent, true);
    view_->setTextElideMode(Qt::ElideRight);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->horizontalHeader()->setMinimumSectionSize(6 * 6);
    view_->horizontalHeader()->setSectionResizeMode(kDetails, QHeaderView::Stretch);
    layout->addWidget(view_, 1);
    // An empty table says how to fill it.
    emptyHint_ = new QLabel(view_->viewport());
    emptyHint_->setObjectName(QStringLiteral("EmptyTableHint"));
    emptyHint_->setWordWrap(true);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setForegroundRole(QPalette::PlaceholderText);
    auto* hintLayout = new QVBoxLayout(view_->viewport());
    hintLayout->addWidget(emptyHint_);
    auto showHint = [this] { emptyHint_->setVisible(table_->rowCount() == 0); };
    // sync() changes the row count only through a model reset, so modelReset is what shows and
    // hides the hint for rows from the model.
    connect(table_, &QAbstractItemModel::modelReset, this, showHint);
    connect(table_, &QAbstractItemModel::rowsInserted, this, showHint);
    connect(table_, &QAbstractItemModel::rowsRemoved, this, showHint);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel(qs(kOverallProgress)));
    progress_ = new QProgressBar;
    progress_->setTextVisible(false);
    progressRow->addWidget(progress_, 1);
    tested_ = new QLabel;
    progressRow->addWidget(tested_);
    layout->addLayout(progressRow);

    auto* saveRow = new QHBoxLayout;
    allWorking_ = new QRadioButton(qs(kSelectAllWorking));
    top_ = new QRadioButton(qs(kSelectTop));
    auto* saveGroup = new QButtonGroup(this);
    saveGroup->addButton(allWorking_);
    saveGroup->addButton(top_);
    allWorking_->setChecked(true);
    topCount_ = new QSpinBox;
    topCount_->setRange(0, 999999);
    topCount_->setValue(10);
    // It sits between two labels, so no single one names it.
    topCount_->setAccessibleName(tr("Number of proxies to select from the top of the list"));
    save_ = new QPushButton(qs(kSaveButton));
    saveRow->addWidget(allWorking_);
    saveRow->addSpacing(12);
    saveRow->addWidget(top_);
    saveRow->addWidget(topCount_);
    saveRow->addWidget(new QLabel(qs(kProxiesFromList)));
    saveRow->addStretch(1);
    saveRow->addWidget(save_);
    layout->addLayout(saveRow);

    // Runs before the panel loads its image from the :/driver resource.
    initDriverResources();
    auto* panel = new ui::FirstRunPanel(
        ":/driver/driver-firstrun.svg", "Find the proxies that work for you",
        "Pick the countries you want, press Start Test, and Save List keeps the working "
        "proxies. On the Home page, tick Cloakline Proxy Driver to choose from them.",
        "Get Started", this);
    firstRun_ = panel;
    firstRunButton_ = panel->button();
    contentOrFirstRun_ = new QStackedLayout(this);
    contentOrFirstRun_->addWidget(content_);
    contentOrFirstRun_->addWidget(firstRun_);
    // Dismissing goes to the model; refresh() then switches the stacked layout to the content.
    connect(firstRunButton_, &QPushButton::clicked, this, [this] {
        model_->dismissFirstRun();
        refresh();
    });

    restartTimer_ = new QTimer(this);
    restartTimer_->setSingleShot(true);
    restartTimer_->setInterval(ProxyDriverModel::kRestartDelay);
    // On timeout the model is told and the page refreshed; the timer is single-shot, so it fires
    // again only if afterOperation() or refresh() starts it.
    connect(restartTimer_, &QTimer::timeout, this, [this] {
        model_->restartDelayPassed();
        refresh();
    });
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(kRefreshInterval);
    connect(refreshTimer_, &QTimer::timeout, this, &ProxyDriverPage::refresh);

    connect(ours_, &QRadioButton::clicked, this, [this] {
        model_->useOurList();
        afterOperation();
    });
    connect(own_, &QRadioButton::clicked, this, [this] {
        model_->useOwnList();
        afterOperation();
    });
    connect(import_, &QPushButton::clicked, this, &ProxyDriverPage::importList);
    connect(checklist_, &ui::CheckListBox::entryClicked, this, [this](int entry, bool on) {
        model_->setChecked(static_cast<std::size_t>(entry), on);
        refresh();
    });
    connect(checklist_, &ui::CheckListBox::closed, this, [this] {
        model_->countryChoiceDone();
        afterOperation();
    });
    // Each step of the box goes to the model at once; editingFinished passes the final value and
    // also tells the model the box lost focus.
    connect(threads_, &QSpinBox::valueChanged, this, [this](int v) { model_->setThreadCount(v); });
    connect(threads_, &QSpinBox::editingFinished, this, [this] {
        model_->setThreadCount(threads_->value());
        model_->threadBoxLostFocus();
        refresh();
    });
    connect(start_, &QPushButton::clicked, this, [this] {
        // The box's value is pushed again before starting, so the run uses the number shown.
        model_->setThreadCount(threads_->value());
        model_->startTest();
        afterOperation();
    });
    connect(pause_, &QPushButton::clicked, this, [this] {
        model_->pauseTest();
        afterOperation();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        model_->stopTest();
        afterOperation();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        // The save radios and count go to the model first, so saveList() uses the current choices.
        saveChoices();
        model_->saveList();
        refresh();
    });
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Sorting is the model's; the view has no sort of its own and shows the new order after
        // refresh().
        model_->sort(column);
        refresh();
    });

    // The keyboard follows the reading order: the source row by row, then the run buttons,
    // the table, and what to save.
    QWidget* order[] = {ours_, checklist_, own_,        import_, threads_,  start_, pause_,
                        stop_, view_,      allWorking_, top_,    topCount_, save_};
    // Each widget is chained to the next one, from the source radios to Save.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // create() runs once every widget and timer exists, so the first refresh() can fill them all.
    model_->create();
    refresh();
}

ProxyDriverPage::~ProxyDriverPage() {
    // changes_, which the model's changed hook feeds, is ended before the model is destroyed.
    changes_.end();
    model_.reset();  // stops and joins the workers while the page still exists
}

void ProxyDriverPage::listsArrived(const std::string& failure) {
    model_->listsArrived(failure);
    refresh();
}

bool ProxyDriverPage::restartTimerActive() const {
    return restartTimer_->isActive();
}

void ProxyDriverPage::setRestartDelay(std::chrono::milliseconds delay) {
    restartTimer_->setInterval(delay);
}

void ProxyDriverPage::importList() {
    // Without a dialog function, or when it returns false, importDone() isn't called, but the page
    // still syncs the restart timer and refreshes.
    if (importDialog_ && importDialog_(this)) model_->importDone();
    afterOperation();
}

void ProxyDriverPage::saveChoices() {
    // The count goes to the model even when All working is chosen; the spin box keeps it within
    // 0..999999.
    model_->setSaveMode(top_->isChecked() ? ProxyDriverModel::SaveMode::Top
                                          : ProxyDriverModel::SaveMode::AllWorking,
                        static_cast<std::uint32_t>(topCount_->value()));
}

void ProxyDriverPage::afterOperation() {
    // The restart timer runs while the model waits for it, and tells it once.
    if (model_->restartPending() && !restartTimer_->isActive()) restartTimer_->start();
    if (!model_->restartPending()) restartTimer_->stop();
    refresh();
}

void ProxyDriverPage::refresh() {
    contentOrFirstRun_->setCurrentWidget(model_->firstRunPanel() ? firstRun_ : content_);
    table_->sync(model_->rows());
    const DriverControls c = model_->controls();
    start_->setEnabled(c.start);
    start_->setText(qs(c.startIsResume ? kResumeButton : kStartButton));
    pause_->setEnabled(c.pause);
    stop_->setEnabled(c.stop);
    ours_->setEnabled(c.sourceRadios);
    own_->setEnabled(c.sourceRadios);
    // The country list also needs our list chosen, whatever the controls allow.
    checklist_->setEnabled(c.checklist && model_->ourListChosen());
    import_->setEnabled(c.importList);
    threads_->setEnabled(c.threadBox);
    allWorking_->setEnabled(c.saveChoices);
    top_->setEnabled(c.saveChoices);
    topCount_->setEnabled(c.numberBox);
    save_->setEnabled(c.saveList);

    const bool ours = model_->ourListChosen();
    // setChecked() emits no clicked(), and the radios act on clicked(), so mirroring the model
    // here doesn't call back into it.
    if (ours_->isChecked() != ours) ours_->setChecked(ours);
    if (own_->isChecked() == ours) own_->setChecked(!ours);

    // A focused box is left alone so typing isn't overwritten; the blocker keeps setValue() from
    // sending valueChanged() back to setThreadCount().
    if (!threads_->hasFocus()) {
        const QSignalBlocker block(threads_);
        threads_->setValue(model_->threadCount());
    }
    checklist_->setEntries(model_->checklist());
    checklist_->setCaption(checklistCaption());

    // An empty table says why there is nothing to test, over the table, and no run over
    // nothing reads as a full bar.
    const std::string nothing = model_->nothingToTest();
    const QString howToFill =
        tr("Choose countries or import a list of your own, then press "
           "Start Test: the proxies and their results appear here.");
    // These two reasons say the same as the hint, so only the hint text is shown; any other reason
    // comes first, followed by a blank line.
    const bool toldByHint = nothing == std::string(kNothingToTest) + kChooseCountries ||
                            nothing == std::string(kNothingToTest) + kImportOwnList;
    emptyHint_->setText(nothing.empty() || toldByHint
                            ? howToFill
                            : qs(nothing) + QStringLiteral(".\n\n") + howToFill);
    if (!nothing.empty()) {
        // Range 0..1 rather than 0..0, since QProgressBar shows a busy indicator when minimum and
        // maximum are both 0.
        progress_->setRange(0, 1);
        progress_->setValue(0);
        tested_->clear();
    } else {
        // max(1, ...) keeps that busy indicator away when progressMax() is 0, and the clamp keeps
        // the value within the range.
        progress_->setRange(0, std::max(1, model_->progressMax()));
        progress_->setValue(
            std::clamp(model_->progressPos(), 0, std::max(1, model_->progressMax())));
        int done = 0;
        for (const DriverRow& r : table_->rows())
            done += (r[kStatus] == kStatusTested || r[kStatus] == kStatusFailed) ? 1 : 0;
        tested_->setText(tr("%1 of %2 tested").arg(done).arg(table_->rowCount()));
    }
    // The same restart timer rule as afterOperation(), applied on every refresh, including those
    // started by changes_.
    if (!model_->restartPending())
        restartTimer_->stop();
    else if (!restartTimer_->isActive())
        restartTimer_->start();
}

QString ProxyDriverPage::checklistCaption() const {
    const auto list = model_->checklist();
    int checked = 0;
    QString first;
    // Entry 0 is never counted; with entries 0 to 4 and entries 1 and 3 ticked the caption is
    // entry 1's text and " and 1 more", and with 1 to 4 all ticked it is All countries.
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (!list[i].checked) continue;
        if (checked++ == 0) first = qs(list[i].text);
    }
    if (list.size() <= 1) return tr("No countries");
    if (checked == 0) return tr("Choose countries");
    if (checked == static_cast<int>(list.size()) - 1) return tr("All countries");
    return checked == 1 ? first : tr("%1 and %2 more").arg(first).arg(checked - 1);
}

UnsavedAnswer ProxyDriverPage::askUnsaved(const std::string& text) {
    // The dialog lives on the stack; the layouts, icon, label, box and buttons become its children
    // and go with it.
    QDialog ask(this);
    ask.setWindowTitle(QStringLiteral("Cloakline"));
    auto* layout = new QVBoxLayout(&ask);
    // A question: its icon beside the words, as in the program's message boxes.
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    // The icon's size comes from the style's message box metric and it is drawn at the widget's
    // pixel ratio, to match the program's message boxes.
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &ask);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, &ask)
                        .pixmap(QSize(side, side), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    icon->setAccessibleName(tr("Question"));
    row->addWidget(icon);
    auto* label = new QLabel(qs(text).trimmed());
    label->setWordWrap(true);
    // At least 50 average characters wide, so a long question wraps into a block rather than a
    // narrow column.
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 50);
    row->addWidget(label, 1);
    layout->addLayout(row);
    auto* box = new QCheckBox(qs(kDontShowAgain));
    box->setObjectName(QStringLiteral("dontShowAgain"));
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    layout->addWidget(buttons);
    UnsavedAnswer answer;
    answer.ok = ui::MessageBox::exec(ask) == QDialog::Accepted;
    // The tick is read whatever the answer, so Don't show again also counts with Cancel.
    answer.dontShowAgain = box->isChecked();
    return answer;
}

}  // namespace cl::tester
