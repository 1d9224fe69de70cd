// What Clean now is about to remove, counted per task, with Clean and Cancel: a user sees what
// goes before it goes. The list is a dry run of the same cleaning tasks.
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

    // Runs the dry run with the current switches.
    static std::vector<Trace> collect();

  private:
    QTreeWidget* list_;
    QPushButton* clean_;
    QPushButton* cancel_;
    int counts_[kTaskCount] = {};
};

}  // namespace cl::cleaner
