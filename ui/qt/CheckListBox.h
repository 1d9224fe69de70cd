// A drop-down list whose entries carry check boxes and whose face shows a caption of the
// caller's. Clicking an entry reports it and keeps the list open; closing the list is the
// moment the pages act on the choice (the Home page's countries, the Proxy Driver's).
#pragma once

#include <QComboBox>

#include <string>
#include <vector>

#include "core/CheckListEntry.h"

class QStandardItemModel;

namespace cl::ui {

class CheckListBox : public QComboBox {
    Q_OBJECT
  public:
    explicit CheckListBox(QWidget* parent = nullptr);

    // Shows the entries and their check states (rows kept when their number is the same).
    void setEntries(const std::vector<core::CheckListEntry>& entries);
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    bool isChecked(int entry) const;
    void hidePopup() override;

  signals:
    // The user clicked entry index; checked is the state it asks for.
    void entryClicked(int index, bool checked);
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QStandardItemModel* model_;
    QString caption_;
};

}  // namespace cl::ui
