// The proxy list import dialog: a thin view over ImportModel. The edit field holds the list
// (one address a line); the file button adds the valid lines of a text file; OK saves the list
// as CustomProxy.txt for the Proxy Driver, Cancel saves nothing.
#pragma once

#include <QDialog>

#include "proxylist/ImportModel.h"

class QPlainTextEdit;
class QPushButton;

namespace cl::proxylist {

inline constexpr const char* kImportCaption = "Cloakline - Import Proxy List";
inline constexpr const char* kImportFileButton = "Load from File...";

class ImportDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ImportDialog(QWidget* parent = nullptr);

    QPlainTextEdit* edit() const { return edit_; }
    QPushButton* fileButton() const { return file_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The edit menu's actions, in order: Cut, Copy, Paste, Select All.
    QList<QAction*> editMenuActions() const { return menuActions_; }

    // The file button: the file chooser (through the one modal function), then the load.
    void loadFromFile();
    // Adds the valid lines of path, as the file button does after the chooser.
    void loadPath(const QString& path);
    void accept() override;

  private:
    ImportModel model_;
    QPlainTextEdit* edit_;
    QPushButton* file_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QList<QAction*> menuActions_;
};

}  // namespace cl::proxylist
