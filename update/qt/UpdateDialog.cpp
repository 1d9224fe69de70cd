/*
 * Builds the update dialog's widgets over an UpdateModel and copies the model's state into them in
 * refresh(). The model's `changed` callback only asks for a coalesced refresh, so calls from the
 * worker's thread never touch widgets. The first show runs open() in the background job, and Close
 * runs close() there before the dialog ends. A busy cursor covers each background step.
 */
#include "update/qt/UpdateDialog.h"
#include "ui/qt/Text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace cl::update {

namespace {

using ui::qs;

// Empty until a byte count is known. For example, percent "40", receivedKb "200", expectedKb "500"
// and rate "50" give "40%   200 KB of 500 KB   50 KB/s". An expected size of "0" is left out.
QString figuresText(const DownloadFigures& f) {
    if (f.receivedKb.empty()) return {};
    QString text;
    if (!f.percent.empty()) text += qs(f.percent) + QStringLiteral("%   ");
    text += qs(f.receivedKb) + QStringLiteral(" KB");
    if (!f.expectedKb.empty() && f.expectedKb != "0")
        text += QStringLiteral(" of ") + qs(f.expectedKb) + QStringLiteral(" KB");
    text += QStringLiteral("   ") + qs(f.rate) + QStringLiteral(" KB/s");
    if (!f.displayName.empty()) text += QStringLiteral("   ") + qs(f.displayName);
    return text;
}

}  // namespace

UpdateDialog::UpdateDialog(UpdateModel::StartTunewright start, QWidget* parent) : QDialog(parent) {
    setWindowTitle(qs(kDialogCaption));
    // This may run on the worker's thread, so it only requests a refresh and never touches a
    // widget.
    model_ = std::make_unique<UpdateModel>(std::move(start), [this] { changes_.request(); });

    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(qs(kChecking));
    status_->setWordWrap(true);
    status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 4);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_, 1);
    progress_ = new QProgressBar;
    progress_->setVisible(false);
    layout->addWidget(progress_);
    figures_ = new QLabel;
    layout->addWidget(figures_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    download_ = new QPushButton(qs(kDownloadText));
    close_ = new QPushButton(qs(kCloseText));
    download_->setVisible(false);
    download_->setAutoDefault(false);
    buttons->addWidget(download_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    // Refreshing at once shows the new button text and state without waiting for the queued
    // refresh.
    connect(download_, &QPushButton::clicked, this, [this] {
        model_->pressDownload();
        refresh();
    });
    connect(close_, &QPushButton::clicked, this, &UpdateDialog::reject);
    setMinimumWidth(460);
}

// Waits first, because the background work calls into model_.
UpdateDialog::~UpdateDialog() {
    background_.wait();
    model_.reset();  // rolls back an unfinished download and joins its worker
}

void UpdateDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // showEvent comes with every show, and opened_ keeps the version check to the first one.
    if (opened_) return;
    opened_ = true;
    runInBackground([this] { model_->open(); }, [] {});
}

void UpdateDialog::reject() {
    if (closing_) return;
    closing_ = true;
    download_->setEnabled(false);
    close_->setEnabled(false);
    // If the dialog was never opened, no background step has run, so the dialog simply ends.
    if (!opened_) {
        QDialog::reject();
        return;
    }
    // A committing close fetches the version again: off the window's thread.
    runInBackground([this] { model_->close(); }, [this] { QDialog::reject(); });
}

void UpdateDialog::runInBackground(std::function<void()> work, std::function<void()> then) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    background_.run(std::move(work), [this, then = std::move(then)] {
        QApplication::restoreOverrideCursor();
        refresh();
        then();
    });
}

void UpdateDialog::refresh() {
    const UpdateState s = model_->state();
    status_->setText(s.status.empty() ? qs(kChecking) : qs(s.status));
    progress_->setVisible(s.progressVisible);
    // QProgressBar counts in int: large sizes are shown in kilobytes.
    const bool kb = s.progressMax > 0x7fffffff;
    progress_->setRange(0, static_cast<int>(kb ? s.progressMax / 1024 : s.progressMax));
    progress_->setValue(static_cast<int>(kb ? s.progressPos / 1024 : s.progressPos));
    figures_->setText(s.progressVisible ? figuresText(s.figures) : QString());
    download_->setVisible(s.downloadVisible);
    // The button also stays disabled while open() or close() runs in the background or the dialog
    // is closing.
    download_->setEnabled(s.downloadEnabled && !closing_ && !background_.running());
    switch (s.downloadImages) {
        case ButtonImages::Download:
            download_->setText(qs(kDownloadText));
            break;
        case ButtonImages::Stop:
            download_->setText(qs(kStopText));
            break;
        case ButtonImages::Done:
            download_->setText(qs(kDoneText));
            break;
    }
    close_->setVisible(s.closeVisible);
    close_->setEnabled(!closing_);
}

}  // namespace cl::update
