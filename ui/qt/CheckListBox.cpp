/*
 * A combo box whose popup holds checkable entries and whose closed face always shows a caption
 * instead of the current entry. The event filter takes mouse releases and Space or Select in the
 * popup and emits entryClicked with the state the entry would flip to. It leaves the check itself
 * unchanged, so the ticks shown change only through setEntries. Closing a shown popup emits
 * closed.
 */
#include "ui/qt/CheckListBox.h"
#include "ui/qt/Text.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

namespace cl::ui {

CheckListBox::CheckListBox(QWidget* parent) : QComboBox(parent) {
    model_ = new QStandardItemModel(this);
    setModel(model_);
    // Mouse releases arrive at the viewport and key presses at the view itself, so both must be
    // filtered.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The width is sized from 24 characters, not from the longest entry or the caption.
    setMinimumContentsLength(24);
}

void CheckListBox::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

bool CheckListBox::isChecked(int entry) const {
    const QStandardItem* item = model_->item(entry);
    return item && item->checkState() == Qt::Checked;
}

void CheckListBox::setEntries(const std::vector<core::CheckListEntry>& entries) {
    // Equal counts keep the existing items, so refreshing the states keeps the rows and the view's
    // current row.
    if (model_->rowCount() != static_cast<int>(entries.size())) {
        model_->clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Checkable, so a screen reader tells the state; the view's own ticks (mouse
            // release, Space) are taken by the filter below and reported instead.
            auto* item = new QStandardItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            model_->appendRow(item);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QStandardItem* item = model_->item(static_cast<int>(i));
        item->setText(qs(entries[i].text));
        item->setCheckState(entries[i].checked ? Qt::Checked : Qt::Unchecked);
    }
    update();
}

bool CheckListBox::eventFilter(QObject* watched, QEvent* event) {
    const auto flip = [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        // checked is the opposite of the stored state: an unchecked entry reports true.
        emit entryClicked(index.row(), model_->item(index.row())->checkState() != Qt::Checked);
    };
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        flip(view()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        return true;  // keeps the list open
    }
    // The keyboard's tick in the open list, as the mouse's: the owner decides, so the caption
    // and the ticks shown never part.
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Select) {
            flip(view()->currentIndex());
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CheckListBox::hidePopup() {
    // Read before closing, so closed is emitted only when a shown list really closed, not when
    // hidePopup is called on a hidden one.
    const bool wasOpen = view()->isVisible();
    QComboBox::hidePopup();
    if (wasOpen) emit closed();
}

void CheckListBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = caption_;
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace cl::ui
