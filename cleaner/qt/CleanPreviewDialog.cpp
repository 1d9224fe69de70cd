/*
 * Builds the preview's tree from a dry run's traces. It has one top-level item per task that met a
 * trace, holding those traces with their kind and a count, then one expanded item per browser
 * profile, holding a line per BrowserData or BrowserSkip trace. An empty list hides the tree and
 * shrinks the dialog to the nothing-to-remove text.
 */
#include "cleaner/qt/CleanPreviewDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "cleaner/CleanReport.h"
#include "cleaner/PrivacyPageModel.h"
#include "ui/qt/Text.h"

namespace cl::cleaner {

CleanPreviewDialog::CleanPreviewDialog(const std::vector<Trace>& traces, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(ui::qs(kPreviewCaption));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(ui::qs(traces.empty() ? kPreviewNothing : kPreviewIntro)));
    list_ = new QTreeWidget(this);
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setUniformRowHeights(true);

    // A task item is made on its task's first trace and added to the tree only after the loop, in
    // task order, whatever order the traces came in.
    QTreeWidgetItem* taskItems[kTaskCount] = {};
    std::vector<std::pair<std::string, QTreeWidgetItem*>> profiles;
    // Profiles are matched by title with a linear search, so each browser and profile pair gets
    // one item, listed in the order first met.
    const auto profileItem = [&](const Trace& t) {
        const std::string title = profileTitle(t.browser, t.profile);
        for (auto& [name, item] : profiles)
            if (name == title) return item;
        auto* item = new QTreeWidgetItem({ui::qs(title)});
        profiles.emplace_back(title, item);
        return item;
    };
    for (const Trace& t : traces) {
        if (t.kind == Trace::Kind::BrowserData || t.kind == Trace::Kind::BrowserSkip) {
            const bool skip = t.kind == Trace::Kind::BrowserSkip;
            // A browser trace whose task is outside 0..5 is shown as concerning the whole profile.
            const QString task = t.task >= 0 && t.task < kTaskCount ? ui::qs(kTaskBoxText[t.task])
                                                                    : ui::qs(kPreviewWholeProfile);
            auto* leaf = new QTreeWidgetItem(
                {task, ui::qs(skip ? std::string(kPreviewSkipped) + t.name : dataText(t))});
            leaf->setToolTip(1, leaf->text(1));
            profileItem(t)->addChild(leaf);
            continue;
        }
        // Other traces without a valid task are left out of both the tree and the counts.
        if (t.task < 0 || t.task >= kTaskCount) continue;
        if (!taskItems[t.task]) {
            taskItems[t.task] = new QTreeWidgetItem({ui::qs(kTaskBoxText[t.task])});
        }
        // counts_ counts only these non-browser traces; browser data lines add nothing to a task's
        // count.
        ++counts_[t.task];
        auto* leaf = new QTreeWidgetItem({ui::qs(t.name), ui::qs(traceKindName(t.kind))});
        leaf->setToolTip(0, leaf->text(0));
        taskItems[t.task]->addChild(leaf);
    }
    for (int i = 0; i < kTaskCount; ++i) {
        if (!taskItems[i]) continue;
        taskItems[i]->setText(1, QString::number(counts_[i]));
        list_->addTopLevelItem(taskItems[i]);
    }
    for (auto& [name, item] : profiles) {
        list_->addTopLevelItem(item);
        item->setExpanded(true);
    }
    // browserCount is the number of distinct profile titles.
    browsers_ = static_cast<int>(profiles.size());
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list_->setVisible(!traces.empty());
    layout->addWidget(list_, 1);

    auto* buttons = new QDialogButtonBox(this);
    clean_ = buttons->addButton(ui::qs(kPreviewClean), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    clean_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(traces.empty() ? QSize(360, 120) : QSize(620, 420));
}

}  // namespace cl::cleaner
