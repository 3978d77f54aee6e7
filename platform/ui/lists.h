// lists.h
//
// The report-style list view, the tree view and the data grid, over Qt's item views. Rows and
// nodes keep their texts as 8-bit strings and carry a data value (the form library's Data).
// Tree nodes are counted in absolute order: every node, parents before their children, top to
// bottom, as the language files number them.
//
// Main thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/qcontainerfwd.h>

#include "platform/ui/component.h"

class QTreeWidget;
class QTreeWidgetItem;
class QTableWidget;
class TListView;
class TTreeView;

// One row of a list view: its caption (first column) and sub-items (the other columns).
class TListItem {
 public:
  const std::string& Caption() const { return texts_[0]; }
  void SetCaption(const std::string& caption) { SetText(0, caption); }
  int SubItemCount() const { return static_cast<int>(texts_.size()) - 1; }
  // An index out of range throws std::out_of_range.
  const std::string& SubItem(int index) const;
  void SetSubItem(int index, const std::string& text);  // grows the row when needed
  void AddSubItem(const std::string& text);
  int Index() const;
  bool Selected() const;
  void SetSelected(bool selected);
  TListView* ListView() const { return view_; }

  std::any Data;

 private:
  friend class TListView;
  TListItem(TListView* view, QTreeWidgetItem* item) : view_(view), item_(item) {}
  void SetText(size_t column, const std::string& text);
  TListView* view_;
  QTreeWidgetItem* item_;
  std::vector<std::string> texts_{""};
};

class TListView : public TControl {
 public:
  explicit TListView(TComponent* AOwner);
  ~TListView() override;

  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  int AddColumn(const std::string& caption, int width = 50);
  const std::string& ColumnCaption(int index) const;  // out of range: std::out_of_range
  void SetColumnCaption(int index, const std::string& caption);
  int ColumnWidth(int index) const;
  void SetColumnWidth(int index, int width);

  int ItemCount() const { return static_cast<int>(items_.size()); }
  TListItem* Items(int index) const;  // nullptr when out of range
  TListItem* AddItem();
  // A new row at `index` (clamped to the rows there are).
  TListItem* InsertItem(int index);
  // Moves one row to `to`; the selection stays on its row and no selection event fires.
  void MoveItem(int from, int to);
  void DeleteItem(int index);
  void ClearItems();
  // The first selected row, or nullptr.
  TListItem* Selected() const;
  int ItemIndex() const;
  void SetItemIndex(int index);  // -1: none
  // Reorders the rows (stable); the selection stays on its rows.
  void CustomSort(const std::function<bool(const TListItem&, const TListItem&)>& less);

  std::function<void(TListItem* item, bool selected)> OnSelectItem;
  std::function<void(int column)> OnColumnClick;

 private:
  friend class TListItem;
  void SelectionChanged();
  // Makes `selected` the selected rows, in its order, unless they are already.
  void RestoreSelection(const QList<QTreeWidgetItem*>& selected);
  QTreeWidget* tree_;
  std::vector<std::string> columns_;
  std::vector<std::unique_ptr<TListItem>> items_;
  TListItem* last_selected_ = nullptr;
};
class TTeListView : public TListView {
 public:
  using TListView::TListView;
};

class TTreeNode {
 public:
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  TTreeNode* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TTreeNode* Item(int index) const;
  int AbsoluteIndex() const;
  void Expand();
  bool Selected() const;

  std::any Data;

 private:
  friend class TTreeView;
  TTreeNode(TTreeView* view, TTreeNode* parent, QTreeWidgetItem* item)
      : view_(view), parent_(parent), item_(item) {}
  TTreeView* view_;
  TTreeNode* parent_;
  QTreeWidgetItem* item_;
  std::string text_;
  std::vector<std::unique_ptr<TTreeNode>> children_;
};

class TTreeView : public TControl {
 public:
  explicit TTreeView(TComponent* AOwner);
  ~TTreeView() override;

  // Adds a node as the last child of `parent` (nullptr: a new last top-level node).
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
  void ClearNodes();
  // Every node in absolute order.
  int NodeCount() const;
  TTreeNode* Nodes(int absolute_index) const;  // nullptr when out of range
  TTreeNode* Selected() const;
  void SetSelected(TTreeNode* node);
  void FullExpand();

  std::function<void(TTreeNode* node)> OnChange;  // the selection moved

 private:
  friend class TTreeNode;
  void Flatten(std::vector<TTreeNode*>& out) const;
  TTreeNode* FindNode(QTreeWidgetItem* item) const;
  QTreeWidget* tree_;
  std::vector<std::unique_ptr<TTreeNode>> roots_;
};
class TTeTreeView : public TTreeView {
 public:
  using TTreeView::TTreeView;
};

// A grid of texts with titled columns (the data grid of the port lists).
class TDBGrid : public TControl {
 public:
  explicit TDBGrid(TComponent* AOwner);
  int ColumnCount() const { return static_cast<int>(titles_.size()); }
  int AddColumn(const std::string& title, int width = 64);
  const std::string& ColumnTitle(int index) const;  // out of range: std::out_of_range
  void SetColumnTitle(int index, const std::string& title);
  int RowCount() const;
  void SetRowCount(int rows);
  std::string Cell(int column, int row) const;
  void SetCell(int column, int row, const std::string& text);
  int Row() const;  // the current row, -1 when none

 private:
  QTableWidget* table_;
  std::vector<std::string> titles_;
};
class TTeDBGrid : public TDBGrid {
 public:
  using TDBGrid::TDBGrid;
};
