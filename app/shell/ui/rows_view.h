// The window's trees: a view over a small model of text rows. A row is its
// column texts and, for a heading, the one-column rows under it. The model
// keeps plain strings, so thousands of path rows cost little more than their
// text, and the view lays rows out only when it is shown.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <string>
#include <vector>

namespace mirels::shell {

struct TextRow {
  QStringList cells;                  // one text per column; missing ones read empty
  std::vector<std::string> children;  // rows under a heading, one column each, as UTF-8:
                                      // made into Qt text only when the view asks for it
  bool heading = false;               // drawn bold
};

class RowsModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  RowsModel(QStringList headers, QObject* parent = nullptr);

  void setRows(std::vector<TextRow> rows);
  const std::vector<TextRow>& rows() const { return rows_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QStringList headers_;
  std::vector<TextRow> rows_;
};

class RowsView : public QTreeView {
  Q_OBJECT
 public:
  RowsView(QStringList headers, QWidget* parent = nullptr);

  // Replaces every row. Headings open once the view is shown (at once when
  // it is shown now).
  void setRows(std::vector<TextRow> rows);
  RowsModel* rowsModel() const { return model_; }

  // Reading the rows back as the tree shows them.
  int topLevelItemCount() const { return model_->rowCount(); }
  QString text(int row, int column) const;
  int childCount(int row) const;
  QString childText(int row, int child) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void expandPending();

  RowsModel* model_;
  bool expandPending_ = false;
};

}  // namespace mirels::shell
