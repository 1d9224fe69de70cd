// The "Country" drop-down checklist: a combo box whose entries carry check boxes and whose
// face always shows the checklist's caption. Clicking an entry toggles it and keeps the
// list open; closing the list is the moment the Home page rebuilds.
#pragma once

#include <QComboBox>

class QStandardItemModel;

namespace cl::proxylist {

class CountryChecklist;

class CountryChecklistBox : public QComboBox {
    Q_OBJECT
  public:
    explicit CountryChecklistBox(QWidget* parent = nullptr);

    // Shows the checklist's entries, check states, caption and enabled state.
    void showChecklist(const CountryChecklist& checklist);
    QString caption() const { return caption_; }
    void hidePopup() override;

  signals:
    // The user clicked entry index (the page applies the Check All rule and shows again).
    void entryClicked(int index, bool checked);
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QStandardItemModel* model_;
    QString caption_;
};

}  // namespace cl::proxylist
