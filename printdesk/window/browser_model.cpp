#include "window/browser_model.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

namespace printdesk {

BrowserModel::BrowserModel(const QSqlDatabase& database, QObject* parent)
    : QSqlTableModel(parent, database) {}

bool BrowserModel::Open() {
  setEditStrategy(QSqlTableModel::OnRowChange);
  setTable(QStringLiteral("table1"));
  if (lastError().isValid()) return false;
  // table1 has no primary key of its own; without one an update would find
  // its row by every column, the stored code included.
  const QString idName = QStringLiteral("ID");
  QSqlIndex key(tableName(), idName);
  key.append(record().field(idName));
  setPrimaryKey(key);
  setSort(fieldIndex(idName), Qt::AscendingOrder);
  for (const GridColumn& column : kGridColumns) {
    setHeaderData(fieldIndex(QString::fromLatin1(column.column)), Qt::Horizontal,
                  QString::fromLatin1(column.header));
  }
  return true;
}

int BrowserModel::FetchUpTo(int row) {
  // A result that failed to run may claim more rows it never delivers.
  for (int rows = rowCount(); rows <= row && canFetchMore(); rows = rowCount()) {
    fetchMore();
    if (rowCount() == rows) break;
  }
  return rowCount();
}

Qt::ItemFlags BrowserModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags flags = QSqlTableModel::flags(index);
  if (index.column() == FingerColumn()) return flags & ~Qt::ItemIsEditable;
  return flags;
}

QVariant BrowserModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::ToolTipRole && index.column() != FingerColumn()) {
    return QSqlTableModel::data(index, Qt::DisplayRole);
  }
  return QSqlTableModel::data(index, role);
}

}  // namespace printdesk
