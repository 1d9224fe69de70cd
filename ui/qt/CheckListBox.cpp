#include "ui/qt/CheckListBox.h"
#include "ui/qt/Text.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

namespace cl::ui {

CheckListBox::CheckListBox(QWidget* parent) : QComboBox(parent) {
    model_ = new QStandardItemModel(this);
    setModel(model_);
    view()->viewport()->installEventFilter(this);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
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
    if (model_->rowCount() != static_cast<int>(entries.size())) {
        model_->clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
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
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view()->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            const bool checked = model_->item(index.row())->checkState() != Qt::Checked;
            emit entryClicked(index.row(), checked);
        }
        return true;  // keeps the list open
    }
    return QComboBox::eventFilter(watched, event);
}

void CheckListBox::hidePopup() {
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
