/*
 * Feeds a two-level table of text to a tree view: top-level rows with several columns, and
 * one-column rows under some of them. RowsView hands new rows to the RowsModel it owns, which
 * keeps them in one vector and makes indexes and texts from it on demand. Indexes carry only
 * positions, never pointers, so each one is stale after the rows are replaced. Opening the
 * headings is put off through a flag until the view is visible.
 */
#include "app/shell/ui/rows_view.h"

#include <QFont>
#include <QHeaderView>

namespace mirels::shell {

// An index's internal id is 0 for a top-level row and, for a row under a
// heading, the heading's row plus one.

RowsModel::RowsModel(QStringList headers, QObject* parent) : QAbstractItemModel(parent), headers_(std::move(headers)) {}

void RowsModel::setRows(std::vector<TextRow> rows) {
  // The swap must sit between these two calls: the reset makes the view drop indexes that point
  // into the old rows.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

QModelIndex RowsModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= headers_.size() || row < 0) return {};
  if (!parent.isValid()) {
    if (row >= static_cast<int>(rows_.size())) return {};
    return createIndex(row, column, quintptr(0));
  }
  // Only column 0 of a top-level row has children; rowCount() applies the same test, and the two
  // must agree.
  if (parent.internalId() != 0 || parent.column() != 0) return {};
  const auto& children = rows_[static_cast<std::size_t>(parent.row())].children;
  if (row >= static_cast<int>(children.size())) return {};
  // Child 2 under top-level row 4 gets id 5, and parent() turns 5 back into row 4. The plus one
  // keeps children of row 0 apart from top-level rows.
  return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex RowsModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int RowsModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(rows_.size());
  if (parent.internalId() != 0 || parent.column() != 0) return 0;
  return static_cast<int>(rows_[static_cast<std::size_t>(parent.row())].children.size());
}

int RowsModel::columnCount(const QModelIndex&) const { return static_cast<int>(headers_.size()); }

QVariant RowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalId() == 0) {
    const TextRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
    if (role == Qt::FontRole && r.heading) {
      QFont f;
      f.setBold(true);
      return f;
    }
    return {};
  }
  if (role != Qt::DisplayRole || index.column() != 0) return {};
  const TextRow& heading = rows_[static_cast<std::size_t>(index.internalId() - 1)];
  return QString::fromStdString(heading.children[static_cast<std::size_t>(index.row())]);
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
    return headers_[section];
  return {};
}

Qt::ItemFlags RowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Tells the view that it need not look for children under this row.
  if (index.internalId() != 0 || rows_[static_cast<std::size_t>(index.row())].children.empty())
    f |= Qt::ItemNeverHasChildren;
  return f;
}

RowsView::RowsView(QStringList headers, QWidget* parent) : QTreeView(parent), model_(new RowsModel(headers, this)) {
  setModel(model_);
  setRootIsDecorated(false);
  setAlternatingRowColors(true);
  // Every row is one line of text: the view need not measure each one.
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setSectionResizeMode(0, QHeaderView::Interactive);
  if (headers.size() > 1) header()->resizeSection(0, 260);
  header()->setStretchLastSection(true);
}

void RowsView::setRows(std::vector<TextRow> rows) {
  bool headings = false;
  // Must run before the move below, which empties `rows`.
  for (const auto& r : rows) headings = headings || !r.children.empty();
  model_->setRows(std::move(rows));
  // Opening every heading lays out every row: only when the rows are seen.
  expandPending_ = headings;
  // Comes after the model's reset, since a reset closes whatever was open in the tree.
  if (isVisible()) expandPending();
}

void RowsView::expandPending() {
  if (!expandPending_) return;
  // Cleared first, so that hiding and showing the view again leaves headings the user has closed
  // as they are.
  expandPending_ = false;
  expandAll();
}

void RowsView::showEvent(QShowEvent* event) {
  QTreeView::showEvent(event);
  expandPending();
}

QString RowsView::text(int row, int column) const {
  if (row < 0 || row >= topLevelItemCount()) return {};
  // A column out of range gives an invalid index, which reads as an empty string.
  return model_->index(row, column).data().toString();
}

int RowsView::childCount(int row) const { return model_->rowCount(model_->index(row, 0)); }

QString RowsView::childText(int row, int child) const {
  return model_->index(child, 0, model_->index(row, 0)).data().toString();
}

}  // namespace mirels::shell
