// A drop-down list with a check box per entry that stays open while the user ticks entries
// and reports when it closes (the Proxy Driver's country choice is made then).
#pragma once

#include <QComboBox>

namespace cl::tester {

class CountryChecklistBox : public QComboBox {
    Q_OBJECT
  public:
    explicit CountryChecklistBox(QWidget* parent = nullptr);

    // Entries with their check state; the text shown on the closed box is a summary.
    void setEntries(const std::vector<std::pair<QString, bool>>& entries);
    bool isChecked(int entry) const;
    void hidePopup() override;

  signals:
    void entryToggled(int entry, bool checked);
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    QString summary() const;
};

}  // namespace cl::tester
