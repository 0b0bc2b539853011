// The record browser's editable result over `table1`: every column but
// `finger`, in the grid's order and with its captions. `finger` is hidden and
// can never be edited, so that a stored code is never rewritten as text.
#pragma once

#include <QSqlDatabase>
#include <QSqlTableModel>

namespace printdesk {

struct GridColumn {
  const char* header;
  const char* column;  // of table1
};

// The grid's columns, left to right.
inline constexpr GridColumn kGridColumns[] = {
    {"ID", "ID"},          {"name", "name"}, {"relation", "relation"}, {"post code", "stamp_code"},
    {"tel", "telephone"}, {"addr", "address"}, {"memory", "extern"},
};

inline constexpr char kFingerColumn[] = "finger";

class BrowserModel : public QSqlTableModel {
  Q_OBJECT

 public:
  explicit BrowserModel(const QSqlDatabase& database, QObject* parent = nullptr);

  // Binds the model to table1, ordered by ID, with its captions; an edit is
  // written when the current record changes. Selects nothing yet.
  bool Open();

  int FingerColumn() const { return fieldIndex(QString::fromLatin1(kFingerColumn)); }

  // Reads rows from the result until `row` exists or the result has no more;
  // returns the number of rows read.
  int FetchUpTo(int row);

  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // A cell's tooltip is its whole text, for details wider than their column.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

}  // namespace printdesk
