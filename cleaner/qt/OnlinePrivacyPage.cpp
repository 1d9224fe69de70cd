/*
 * Builds the Online Privacy page and wires every control to PrivacyPageModel: a user change goes
 * to the model's handler, then show copies the model's fields back into all controls. The showing_
 * flag is raised during show, so the toggled signals that setChecked emits are dropped instead of
 * being written back as user changes. Clean now runs in two stages on cleanJob_: first a dry run
 * whose traces fill the preview dialog, then, if the user accepts, the real clean whose traces
 * update the status. While either stage runs, cleaning_ is true and the same button reads Stop and
 * requests a stop.
 */
#include "cleaner/qt/OnlinePrivacyPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "cleaner/CleanReport.h"
#include "cleaner/qt/CleanPreviewDialog.h"
#include "ui/qt/HelpTooltip.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/Text.h"

namespace cl::cleaner {

namespace {

using ui::qs;

void tip(QWidget* w, const Tooltip& t) {
    ui::setHelpTooltip(w, t.title, t.body);
}

}  // namespace

OnlinePrivacyPage::OnlinePrivacyPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(qs(kPrivacyIntro));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(2 * 6);

    auto* options = new QGroupBox(qs(kPrivacyOptionsHeading));
    auto* grid = new QGridLayout(options);
    for (int i = 0; i < kTaskCount; ++i) {
        tasks_[i] = new QCheckBox(qs(kTaskBoxText[i]));
        // Two columns: tasks 0 and 1 on row 0, 2 and 3 on row 1, 4 and 5 on row 2.
        grid->addWidget(tasks_[i], i / 2, i % 2);
        connect(tasks_[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (showing_) return;
            model_.onTaskToggled(i, on);
            show(model_.fields());
        });
    }
    layout->addWidget(options);

    auto* row = new QHBoxLayout;
    auto* block = new QGroupBox(qs(kBlockHeading));
    auto* blockLayout = new QVBoxLayout(block);
    blockJS_ = new QCheckBox(qs(kBlockJSText));
    blockActiveX_ = new QCheckBox(qs(kBlockActiveXText));
    blockLayout->addWidget(blockJS_);
    blockLayout->addWidget(blockActiveX_);
    row->addWidget(block, 1);

    auto* automatic = new QGroupBox(qs(kAutoCleanIntro));
    auto* autoLayout = new QHBoxLayout(automatic);
    autoClean_ = new QCheckBox(qs(kAutoCleanBoxText));
    interval_ = new QLineEdit;
    // The validator keeps the text to whole numbers from 0 to 999999999. The model enforces
    // 1..31999, so 0 or 40000 can be typed and is then refused.
    interval_->setValidator(new QIntValidator(0, 999999999, interval_));
    // The width is eight widths of the digit 0 plus 16 pixels.
    interval_->setMaximumWidth(interval_->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 8 +
                               16);
    autoLayout->addWidget(autoClean_);
    autoLayout->addWidget(interval_);
    autoLayout->addWidget(new QLabel(qs(kMinutesText)));
    autoLayout->addStretch(1);
    row->addWidget(automatic, 1);
    layout->addLayout(row);

    auto* statusBox = new QGroupBox(qs(kStatusHeading));
    auto* statusLayout = new QVBoxLayout(statusBox);
    status_ = new QPlainTextEdit;
    status_->setReadOnly(true);
    // Empty until a cleaning ran: say how it fills.
    status_->setPlaceholderText(
        tr("Tick what to clean and press Clean now; what was removed is listed here."));
    status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 5);
    statusLayout->addWidget(status_);
    layout->addWidget(statusBox, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cleanNow_ = new QPushButton(qs(kCleanNowText));
    // The button reads Stop while cleaning: wide enough for both, so nothing moves.
    {
        const QFontMetrics fm = cleanNow_->fontMetrics();
        // extra is the button's padding beyond its own text, so the minimum width is the wider of
        // the two labels plus that padding.
        const int extra = cleanNow_->sizeHint().width() - fm.horizontalAdvance(qs(kCleanNowText));
        cleanNow_->setMinimumWidth(std::max(fm.horizontalAdvance(qs(kCleanNowText)),
                                            fm.horizontalAdvance(qs(kStopCleaningText))) +
                                   extra);
    }
    buttons->addWidget(cleanNow_);
    layout->addLayout(buttons);

    tip(autoClean_, kAutoCleanTip);
    tip(blockJS_, kBlockJSTip);
    tip(blockActiveX_, kBlockActiveXTip);
    tip(cleanNow_, kCleanNowTip);

    connect(blockJS_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_) return;
        model_.onBlockJSToggled(on);
        show(model_.fields());
    });
    connect(blockActiveX_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_) return;
        model_.onBlockActiveXToggled(on);
        show(model_.fields());
    });
    connect(autoClean_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_) return;
        model_.onAutoCleanToggled(on);
        show(model_.fields());
    });
    // textEdited, not textChanged: the model's own reset to 5 is no user change.
    connect(interval_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // No showing_ check is needed here, because setText in show does not emit textEdited. A
        // refused number reaches the box as 5 through show.
        model_.onIntervalChanged(text.toStdString());
        show(model_.fields());
    });
    connect(cleanNow_, &QPushButton::clicked, this, &OnlinePrivacyPage::cleanNow);
    show(model_.fields());
}

void OnlinePrivacyPage::showEvent(QShowEvent* e) {
    // Another program (the CLI, Tunewright) may have changed the switches meanwhile.
    model_.load();
    show(model_.fields());
    QWidget::showEvent(e);
}

void OnlinePrivacyPage::show(const PrivacyPageModel::Fields& f) {
    showing_ = true;
    for (int i = 0; i < kTaskCount; ++i)
        tasks_[i]->setChecked(f.tasks[i]);
    blockJS_->setChecked(f.blockJS);
    blockActiveX_->setChecked(f.blockActiveX);
    autoClean_->setChecked(f.autoClean);
    const QString n = QString::number(f.interval);
    // The text is set only when it differs, so the box is left alone while it already shows the
    // model's number.
    if (interval_->text() != n) interval_->setText(n);
    const QString s = qs(f.status);
    if (status_->toPlainText() != s) status_->setPlainText(s);
    showing_ = false;
}

OnlinePrivacyPage::~OnlinePrivacyPage() {
    // Stops the job while the page still exists, since the job's callbacks capture this.
    cleanJob_.stop();
}

void OnlinePrivacyPage::setCleaning(bool on) {
    cleaning_ = on;
    cleanNow_->setText(qs(on ? kStopCleaningText : kCleanNowText));
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void OnlinePrivacyPage::cleanNow() {
    // A press during either stage only requests a stop; that stage's completion callback resets
    // the button.
    if (cleaning_) {
        cleanJob_.requestStop();
        return;
    }
    setCleaning(true);
    // Shared ownership keeps the vector alive for both the work and its completion callback,
    // whichever ends last.
    auto traces = std::make_shared<std::vector<Trace>>();
    cleanJob_.run(
        [traces](const core::StopToken& stop) {
            *traces = PrivacyPageModel::runTasks(true, &stop);
        },
        [this, traces] { previewReady(*traces); });
}

void OnlinePrivacyPage::previewReady(const std::vector<Trace>& traces) {
    // A stop during the dry run ends here, with no preview.
    if (cleanJob_.stopToken().stopped()) {
        setCleaning(false);
        return;
    }
    // cleaning_ stays true while the modal preview is open; Cancel or closing the dialog only
    // resets the button.
    CleanPreviewDialog preview(traces, this);
    if (ui::MessageBox::exec(preview) != QDialog::Accepted) {
        setCleaning(false);
        return;
    }
    // The real clean reuses cleanJob_, so the Stop button now stops this stage.
    auto done = std::make_shared<std::vector<Trace>>();
    cleanJob_.run(
        [done](const core::StopToken& stop) { *done = PrivacyPageModel::runTasks(false, &stop); },
        [this, done] {
            // The status is updated even after a stop, from whatever traces the stopped run
            // collected. The stopped message then takes precedence over the other two messages.
            setCleaning(false);
            const std::string message = model_.cleanFinished(*done);
            show(model_.fields());
            const QString caption = QStringLiteral("Cloakline");
            if (cleanJob_.stopToken().stopped())
                ui::MessageBox::warning(this, caption, qs(kCleanStoppedMessage));
            else if (anyBrowserSkipped(*done))
                ui::MessageBox::warning(this, caption, qs(message));
            else
                ui::MessageBox::information(this, caption, qs(message));
        });
}

}  // namespace cl::cleaner
