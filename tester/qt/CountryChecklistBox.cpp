/*
 * A combo box whose popup holds checkable items in a QStandardItemModel. Clicks in the popup are
 * caught by an event filter and reported through entryToggled without changing the item, which
 * keeps its state until setEntries is called again. The closed box paints a summary of the ticked
 * entries in which entry 0 never counts, and closed() fires when an open popup is hidden.
 */
#include "tester/qt/CountryChecklistBox.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

namespace cl::tester {

CountryChecklistBox::CountryChecklistBox(QWidget* parent) : QComboBox(parent) {
    setModel(new QStandardItemModel(this));
    view()->viewport()->installEventFilter(this);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(18);
}

void CountryChecklistBox::setEntries(const std::vector<std::pair<QString, bool>>& entries) {
    auto* m = static_cast<QStandardItemModel*>(model());
    // Blocking signals keeps clear() and the appends from emitting the combo box's index-change
    // signals.
    const QSignalBlocker block(this);
    m->clear();
    for (const auto& [text, checked] : entries) {
        auto* item = new QStandardItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        m->appendRow(item);
    }
    update();
}

bool CountryChecklistBox::isChecked(int entry) const {
    auto* m = static_cast<QStandardItemModel*>(model());
    const QStandardItem* item = m->item(entry);
    return item && item->checkState() == Qt::Checked;
}

void CountryChecklistBox::hidePopup() {
    // Read before hiding, so a hide while already closed emits nothing.
    const bool wasOpen = view()->isVisible();
    QComboBox::hidePopup();
    if (wasOpen) emit closed();
}

bool CountryChecklistBox::eventFilter(QObject* watched, QEvent* e) {
    // A click ticks the entry and keeps the list open.
    if (watched == view()->viewport() && e->type() == QEvent::MouseButtonRelease) {
        const QModelIndex index =
            view()->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        if (index.isValid()) emit entryToggled(index.row(), !isChecked(index.row()));
        // Returning true swallows the release, so the combo box neither takes the row as current
        // nor closes; a release outside any row is swallowed too.
        return true;
    }
    return QComboBox::eventFilter(watched, e);
}

QString CountryChecklistBox::summary() const {
    int checked = 0;
    for (int i = 1; i < count(); ++i)
        checked += isChecked(i) ? 1 : 0;
    // With entries 0 to 3 and entries 2 and 3 ticked, the text is entry 2's text followed by " and
    // 1 more".
    if (count() <= 1) return tr("No countries");
    if (checked == 0) return tr("Choose countries");
    if (checked == count() - 1) return tr("All countries");
    QString first;
    for (int i = 1; i < count() && first.isEmpty(); ++i)
        if (isChecked(i)) first = itemText(i);
    return checked == 1 ? first : tr("%1 and %2 more").arg(first).arg(checked - 1);
}

void CountryChecklistBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.currentText = summary();
    opt.currentIcon = {};
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

}  // namespace cl::tester
