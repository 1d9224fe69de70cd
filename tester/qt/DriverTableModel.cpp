/*
 * Holds a copy of the driver rows and serves it to the Proxy Driver table: display text per cell,
 * tooltips on Proxy:Port and Details, and a 0..100 percent under Qt::UserRole that the Progress
 * column draws as a bar.
 */
#include "tester/qt/DriverTableModel.h"
#include "ui/qt/Text.h"

#include <algorithm>

namespace cl::tester {

void DriverTableModel::sync(std::vector<DriverRow> rows) {
    // A different row count resets the model; equal counts are compared row by row, so a
    // reordering shows up as changed rows.
    if (rows.size() != rows_.size()) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // One dataChanged over the span of changed rows.
    int first = -1, last = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i]) continue;
        if (first < 0) first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    rows_ = std::move(rows);
    // If rows 3 and 7 differ, rows 3 through 7 are repainted over all columns, the unchanged ones
    // between included.
    if (first >= 0) emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

int DriverTableModel::percent(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return 0;
    // atoi gives 0 for text that isn't a number, and the clamp turns "150" into 100 and "-5" into
    // 0.
    return std::clamp(std::atoi(rows_[row][kPercent].c_str()), 0, 100);
}

int DriverTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DriverTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant DriverTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const std::string& cell = rows_[index.row()][index.column()];
    switch (role) {
        case Qt::DisplayRole:
            // The Progress cell is drawn as a bar from Percent.
            if (index.column() == kProgress) return {};
            return ui::qs(cell);
        case Qt::ToolTipRole:
            if (index.column() == kProxyPort || index.column() == kDetails) return ui::qs(cell);
            return {};
        case Qt::UserRole:
            return percent(index.row());
        default:
            return {};
    }
}

QVariant DriverTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QAbstractTableModel::headerData(section, o, role);
    return ui::qs(kColumnHeaders[section]);
}

}  // namespace cl::tester
