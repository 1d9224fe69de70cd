// What Clean now is about to remove, counted per task, with Clean and Cancel: a user sees what
// goes before it goes. The list is a dry run of the same cleaning tasks, which the caller runs
// (off the window's thread) and passes in; each browser profile gets an entry of its own, with
// a line per task (its count, or why it is skipped).
#pragma once

#include <QDialog>

#include <vector>

#include "cleaner/CleaningTasks.h"

class QTreeWidget;
class QPushButton;

namespace cl::cleaner {

inline constexpr const char* kPreviewCaption = "Cloakline - Clean now";
inline constexpr const char* kPreviewIntro = "These traces will be removed:";
inline constexpr const char* kPreviewNothing = "Nothing to remove for the selected options.";
inline constexpr const char* kPreviewClean = "Clean";
inline constexpr const char* kPreviewSkipped = "skipped: ";
inline constexpr const char* kPreviewWholeProfile = "Whole profile";

class CleanPreviewDialog : public QDialog {
    Q_OBJECT
  public:
    // traces: the dry run's findings (Trace::task tells the task of each).
    explicit CleanPreviewDialog(const std::vector<Trace>& traces, QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    QPushButton* cleanButton() const { return clean_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The count shown for a task (0..5).
    int count(int task) const { return counts_[task]; }

    // Browser profiles listed.
    int browserCount() const { return browsers_; }

  private:
    QTreeWidget* list_;
    QPushButton* clean_;
    QPushButton* cancel_;
    int counts_[kTaskCount] = {};
    int browsers_ = 0;
};

}  // namespace cl::cleaner
