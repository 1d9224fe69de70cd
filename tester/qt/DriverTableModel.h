// The Proxy Driver's test table as a Qt item model: a snapshot of ProxyDriverModel's rows,
// brought up to date by sync() on the window's thread. Only rows whose text changed are
// repainted, so a run over hundreds of rows stays smooth.
#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "tester/DriverTable.h"

namespace cl::tester {

inline constexpr const char* kColumnHeaders[kColumnCount] = {
    "Percent",   "Proxy:Port",    "Details",        "Status",       "Progress",
    "Available", "Response Time", "Download Speed", "Supports Post"};
inline constexpr int kColumnWidths[kColumnCount] = {0, 150, 150, 100, 100, 50, 50, 50, 50};

class DriverTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    void sync(std::vector<DriverRow> rows);
    const std::vector<DriverRow>& rows() const { return rows_; }
    // The test progress of a row, 0..100, from its Percent cell.
    int percent(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

  private:
    std::vector<DriverRow> rows_;
};

}  // namespace cl::tester
