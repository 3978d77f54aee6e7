/*
 * Builds list, tree and grid controls on Qt item views. TListView owns one TListItem wrapper per
 * row in items_, kept in the same order as the tree's top-level rows. Selected relies on that
 * order, mapping a selected row's tree index straight into items_, so each insert, move, delete
 * and sort updates both sides in step. Qt signals reach the handlers through DispatchEvent, and
 * last_selected_ lets SelectionChanged report to OnSelectItem only when the selected wrapper
 * really changes. TTreeView keeps its node wrappers as nested children_ vectors and looks nodes up
 * by walking them depth first. TDBGrid keeps its column titles beside a QTableWidget.
 */
#include "platform/ui/lists.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "platform/os/thread_check.h"
#include "platform/ui/app_errors.h"
#include "platform/ui/text.h"

using platform::ui::DispatchEvent;
using platform::ui::FromQt;
using platform::ui::ToQt;

namespace {
// Accepts 0 to size - 1. For example, index 3 with size 3 throws std::out_of_range naming the
// index.
void CheckIndex(int index, size_t size) {
  if (index < 0 || static_cast<size_t>(index) >= size) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
}
}  // namespace

// ----- TListItem -----

const std::string& TListItem::SubItem(int index) const {
  // texts_[0] is the first column, so sub-item i lives at texts_[i + 1]. A row with three texts
  // has sub-items 0 and 1.
  CheckIndex(index, texts_.size() - 1);
  return texts_[static_cast<size_t>(index) + 1];
}
void TListItem::SetSubItem(int index, const std::string& text) {
  // CheckIndex with size 0 always throws, so only negative indexes are rejected here. Any larger
  // index grows the row.
  if (index < 0) CheckIndex(index, 0);
  SetText(static_cast<size_t>(index) + 1, text);
}
void TListItem::AddSubItem(const std::string& text) { SetText(texts_.size(), text); }
void TListItem::SetText(size_t column, const std::string& text) {
  CHECK_ON_MAIN_THREAD();
  // Growing fills the skipped columns with empty strings in texts_ only. Writing column 3 of a
  // one-column row sends just column 3 to the Qt item.
  if (texts_.size() <= column) texts_.resize(column + 1);
  // Rewriting a cell with its own text costs the view a conversion and a redraw for nothing.
  if (texts_[column] == text) return;
  texts_[column] = text;
  item_->setText(static_cast<int>(column), ToQt(text));
}
int TListItem::Index() const { return view_->tree_->indexOfTopLevelItem(item_); }
bool TListItem::Selected() const { return item_->isSelected(); }
void TListItem::SetSelected(bool selected) {
  // Making the item current first also moves the view's current row to it. Deselecting leaves the
  // current row where it was.
  if (selected) view_->tree_->setCurrentItem(item_);
  item_->setSelected(selected);
}

// ----- TListView -----

TListView::TListView(TComponent* AOwner) : TControl(AOwner, std::make_unique<QTreeWidget>()) {
  // The cast holds because the base was handed a QTreeWidget just above.
  tree_ = static_cast<QTreeWidget*>(Widget());
  tree_->setRootIsDecorated(false);
  // The view starts with no columns; each AddColumn adds one.
  tree_->setColumnCount(0);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setAllColumnsShowFocus(true);
  // Every row of a report-style list has one height. Telling the view so spares it measuring
  // (shaping the texts of) every row whenever it places one: with thousands of rows that was
  // most of the cost of removing a row or changing the selection.
  tree_->setUniformRowHeights(true);
  tree_->header()->setSectionsClickable(true);
  tree_->header()->setStretchLastSection(false);
  // Selection changes, clicks, double clicks and header clicks are each forwarded through
  // DispatchEvent. The handlers are looked up when a signal fires, so they may be assigned after
  // construction.
  QObject::connect(tree_, &QTreeWidget::itemSelectionChanged,
                   [this] { DispatchEvent([this] { SelectionChanged(); }); });
  QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem*, int) {
    if (OnDblClick) DispatchEvent(OnDblClick);
  });
  QObject::connect(tree_, &QTreeWidget::itemClicked,
                   [this](QTreeWidgetItem*, int) { DispatchEvent([this] { Click(); }); });
  QObject::connect(tree_->header(), &QHeaderView::sectionClicked, [this](int column) {
    if (OnColumnClick) DispatchEvent([&] { OnColumnClick(column); });
  });
}

TListView::~TListView() {
  if (tree_ && Widget()) {
    // Disconnecting first stops the clear below from firing itemSelectionChanged into lambdas that
    // capture this object while it is being destroyed.
    QObject::disconnect(tree_, nullptr, nullptr, nullptr);
    tree_->clear();
  }
}

int TListView::AddColumn(const std::string& caption, int width) {
  columns_.push_back(caption);
  int n = ColumnCount();
  tree_->setColumnCount(n);
  // The new column is the last one, at index n - 1, and that index is also what the method
  // returns.
  tree_->headerItem()->setText(n - 1, ToQt(caption));
  tree_->setColumnWidth(n - 1, width);
  return n - 1;
}
const std::string& TListView::ColumnCaption(int index) const {
  CheckIndex(index, columns_.size());
  return columns_[static_cast<size_t>(index)];
}
void TListView::SetColumnCaption(int index, const std::string& caption) {
  CheckIndex(index, columns_.size());
  columns_[static_cast<size_t>(index)] = caption;
  tree_->headerItem()->setText(index, ToQt(caption));
}
// No bounds check is made here; the index goes straight to Qt.
int TListView::ColumnWidth(int index) const { return tree_->columnWidth(index); }
void TListView::SetColumnWidth(int index, int width) { tree_->setColumnWidth(index, width); }

TListItem* TListView::Items(int index) const {
  // Unlike ColumnCaption, an out-of-range index gives nullptr rather than an exception.
  if (index < 0 || index >= ItemCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

TListItem* TListView::AddItem() {
  CHECK_ON_MAIN_THREAD();
  auto* qitem = new QTreeWidgetItem();
  tree_->addTopLevelItem(qitem);  // the tree owns it from here
  // The wrapper is appended just as the row is appended to the tree, keeping both orders equal.
  items_.push_back(std::unique_ptr<TListItem>(new TListItem(this, qitem)));
  return items_.back().get();
}

TListItem* TListView::InsertItem(int index) {
  CHECK_ON_MAIN_THREAD();
  // For example, with 3 items, an index of 10 becomes 3 (appending) and -5 becomes 0.
  index = std::clamp(index, 0, ItemCount());
  auto* qitem = new QTreeWidgetItem();
  tree_->insertTopLevelItem(index, qitem);  // the tree owns it from here
  items_.insert(items_.begin() + index, std::unique_ptr<TListItem>(new TListItem(this, qitem)));
  return items_[static_cast<size_t>(index)].get();
}

void TListView::MoveItem(int from, int to) {
  // Out-of-range or equal indexes are ignored without any report.
  if (from < 0 || from >= ItemCount() || to < 0 || to >= ItemCount() || from == to) return;
  std::unique_ptr<TListItem> item = std::move(items_[static_cast<size_t>(from)]);
  // After the erase, `to` indexes the shortened list, just as the tree is shortened by
  // takeTopLevelItem. Moving from 0 to 2 among four rows ends with that row third on both sides.
  items_.erase(items_.begin() + from);
  {
    // Taking the row out lets Qt move the current row and the selection to a neighbour; both
    // are put back as they were.
    QSignalBlocker block(tree_);
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    QTreeWidgetItem* current = tree_->currentItem();
    tree_->takeTopLevelItem(from);
    tree_->insertTopLevelItem(to, item->item_);
    // NoUpdate restores the current row without touching the selection, which RestoreSelection
    // sets next.
    if (tree_->currentItem() != current && current) {
      tree_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
    RestoreSelection(selected);
  }
  items_.insert(items_.begin() + to, std::move(item));
}

void TListView::DeleteItem(int index) {
  CHECK_ON_MAIN_THREAD();
  if (index < 0 || index >= ItemCount()) return;
  TListItem* item = items_[static_cast<size_t>(index)].get();
  // Clearing this stops the SelectionChanged below from passing a freed wrapper to OnSelectItem as
  // the deselected item.
  if (item == last_selected_) last_selected_ = nullptr;
  TListItem* kept = Selected();
  if (kept == item) kept = nullptr;
  int qindex = tree_->indexOfTopLevelItem(item->item_);
  // The wrapper stays alive in doomed until the method ends, after its Qt row has been taken out
  // and deleted.
  std::unique_ptr<TListItem> doomed = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  {
    // Qt moves the selection to a neighbour of a removed selected row; here the selection
    // stays where it was, or none, as pages decide themselves which camera to show.
    QSignalBlocker block(tree_);
    delete tree_->takeTopLevelItem(qindex);
    QList<QTreeWidgetItem*> selected;
    if (kept) selected.append(kept->item_);
    RestoreSelection(selected);
  }
  // Called after the blocker is gone, directly rather than through DispatchEvent. It reports the
  // lost selection when the deleted row was the selected one.
  SelectionChanged();
}

void TListView::RestoreSelection(const QList<QTreeWidgetItem*>& selected) {
  // Only a selection that differs is set again: every change of it makes the view work out
  // the region to redraw.
  if (tree_->selectedItems() == selected) return;
  tree_->clearSelection();
  for (QTreeWidgetItem* s : selected) s->setSelected(true);
}

void TListView::ClearItems() {
  CHECK_ON_MAIN_THREAD();
  // Reset before the clear, so the SelectionChanged at the end finds nothing changed from null and
  // reports nothing to OnSelectItem.
  last_selected_ = nullptr;
  {
    QSignalBlocker block(tree_);
    tree_->clear();
  }
  // The Qt items were already freed by clear(); only the wrappers remain to free here.
  items_.clear();
  SelectionChanged();
}

TListItem* TListView::Selected() const {
  // Asking the selection for its rows is far cheaper than asking each row of a long list.
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  if (selected.isEmpty()) return nullptr;
  // The tree index can be used directly in items_ only because both lists keep the same order.
  const int index = tree_->indexOfTopLevelItem(selected.first());
  if (index < 0 || index >= ItemCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

int TListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->Index() : -1;
}

void TListView::SetItemIndex(int index) {
  CHECK_ON_MAIN_THREAD();
  // Any out-of-range index, such as -1, clears the selection instead.
  if (index < 0 || index >= ItemCount()) {
    tree_->clearSelection();
    return;
  }
  Items(index)->SetSelected(true);
}

void TListView::SelectionChanged() {
  TListItem* now = Selected();
  // Repeated Qt signals for the same selection stop here. A real change calls OnSelectItem with
  // the old item and false, then with the new item and true.
  if (now == last_selected_) return;
  TListItem* before = last_selected_;
  last_selected_ = now;
  if (!OnSelectItem) return;
  if (before) OnSelectItem(before, false);
  if (now) OnSelectItem(now, true);
}

void TListView::CustomSort(const std::function<bool(const TListItem&, const TListItem&)>& less) {
  // stable_sort keeps items that compare equal in their previous order.
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
                     return less(*a, *b);
                   });
  TListItem* selected = Selected();
  QSignalBlocker block(tree_);
  while (tree_->topLevelItemCount() > 0) tree_->takeTopLevelItem(0);
  for (const auto& item : items_) tree_->addTopLevelItem(item->item_);
  if (selected) {
    tree_->setCurrentItem(selected->item_);
    selected->item_->setSelected(true);
  }
}

// ----- TTreeNode / TTreeView -----

void TTreeNode::SetText(const std::string& text) {
  text_ = text;
  // text_ and the view's column 0 are always written together.
  item_->setText(0, ToQt(text));
}
TTreeNode* TTreeNode::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}
// The index is the node's position in depth-first order: for roots A and B, where A has a child
// A1, A is 0, A1 is 1 and B is 2. The whole tree is flattened on every call.
int TTreeNode::AbsoluteIndex() const {
  std::vector<TTreeNode*> all;
  view_->Flatten(all);
  auto it = std::find(all.begin(), all.end(), this);
  return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}
void TTreeNode::Expand() { item_->setExpanded(true); }
bool TTreeNode::Selected() const { return item_->isSelected(); }

TTreeView::TTreeView(TComponent* AOwner) : TControl(AOwner, std::make_unique<QTreeWidget>()) {
  tree_ = static_cast<QTreeWidget*>(Widget());
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // OnChange receives the selected node, or nullptr when nothing is selected.
  QObject::connect(tree_, &QTreeWidget::itemSelectionChanged, [this] {
    if (OnChange) DispatchEvent([this] { OnChange(Selected()); });
  });
  QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem*, int) {
    if (OnDblClick) DispatchEvent(OnDblClick);
  });
  QObject::connect(tree_, &QTreeWidget::itemClicked,
                   [this](QTreeWidgetItem*, int) { DispatchEvent([this] { Click(); }); });
}

TTreeView::~TTreeView() {
  if (Widget()) {
    // Disconnected before clearing, for the same reason as in TListView's destructor.
    QObject::disconnect(tree_, nullptr, nullptr, nullptr);
    tree_->clear();
  }
}

TTreeNode* TTreeView::AddChild(TTreeNode* parent, const std::string& text) {
  CHECK_ON_MAIN_THREAD();
  auto* qitem = new QTreeWidgetItem();
  // A null parent makes the node a root. The text is set only after the wrapper is stored, so the
  // stored wrapper sets both text_ and its Qt item.
  std::unique_ptr<TTreeNode> node(new TTreeNode(this, parent, qitem));
  if (parent) {
    parent->item_->addChild(qitem);  // owned by its parent item from here
    parent->children_.push_back(std::move(node));
    parent->children_.back()->SetText(text);
    return parent->children_.back().get();
  }
  tree_->addTopLevelItem(qitem);
  roots_.push_back(std::move(node));
  roots_.back()->SetText(text);
  return roots_.back().get();
}

void TTreeView::ClearNodes() {
  CHECK_ON_MAIN_THREAD();
  {
    QSignalBlocker block(tree_);
    tree_->clear();
  }
  roots_.clear();
  // Called directly, because the blocked clear sent no selection signal.
  if (OnChange) OnChange(nullptr);
}

void TTreeView::Flatten(std::vector<TTreeNode*>& out) const {
  // The lambda is held in a std::function so it can call itself for each node's children.
  std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&)> walk =
      [&](const std::vector<std::unique_ptr<TTreeNode>>& level) {
        for (const auto& n : level) {
          out.push_back(n.get());
          walk(n->children_);
        }
      };
  walk(roots_);
}

int TTreeView::NodeCount() const {
  std::vector<TTreeNode*> all;
  Flatten(all);
  return static_cast<int>(all.size());
}

TTreeNode* TTreeView::Nodes(int absolute_index) const {
  std::vector<TTreeNode*> all;
  Flatten(all);
  if (absolute_index < 0 || static_cast<size_t>(absolute_index) >= all.size()) return nullptr;
  return all[static_cast<size_t>(absolute_index)];
}

// A linear search over every node in the tree.
TTreeNode* TTreeView::FindNode(QTreeWidgetItem* item) const {
  std::vector<TTreeNode*> all;
  Flatten(all);
  for (TTreeNode* n : all) {
    if (n->item_ == item) return n;
  }
  return nullptr;
}

TTreeNode* TTreeView::Selected() const {
  QList<QTreeWidgetItem*> sel = tree_->selectedItems();
  // Gives nullptr when nothing is selected or when the selected item has no wrapper.
  return sel.isEmpty() ? nullptr : FindNode(sel.first());
}

void TTreeView::SetSelected(TTreeNode* node) {
  if (!node) {
    tree_->clearSelection();
    return;
  }
  tree_->setCurrentItem(node->item_);
  node->item_->setSelected(true);
}

void TTreeView::FullExpand() { tree_->expandAll(); }

// ----- TDBGrid -----

TDBGrid::TDBGrid(TComponent* AOwner) : TControl(AOwner, std::make_unique<QTableWidget>()) {
  table_ = static_cast<QTableWidget*>(Widget());
  // Clicking a cell selects its whole row.
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  QObject::connect(table_, &QTableWidget::cellDoubleClicked, [this](int, int) {
    if (OnDblClick) DispatchEvent(OnDblClick);
  });
}
int TDBGrid::AddColumn(const std::string& title, int width) {
  titles_.push_back(title);
  int n = ColumnCount();
  table_->setColumnCount(n);
  // The table takes ownership of the header item.
  table_->setHorizontalHeaderItem(n - 1, new QTableWidgetItem(ToQt(title)));
  table_->setColumnWidth(n - 1, width);
  return n - 1;
}
const std::string& TDBGrid::ColumnTitle(int index) const {
  CheckIndex(index, titles_.size());
  return titles_[static_cast<size_t>(index)];
}
void TDBGrid::SetColumnTitle(int index, const std::string& title) {
  CheckIndex(index, titles_.size());
  titles_[static_cast<size_t>(index)] = title;
  table_->horizontalHeaderItem(index)->setText(ToQt(title));
}
int TDBGrid::RowCount() const { return table_->rowCount(); }
// A negative count becomes 0.
void TDBGrid::SetRowCount(int rows) { table_->setRowCount(std::max(0, rows)); }
std::string TDBGrid::Cell(int column, int row) const {
  QTableWidgetItem* item = table_->item(row, column);
  // A cell that was never set reads as an empty string.
  return item ? FromQt(item->text()) : std::string();
}
void TDBGrid::SetCell(int column, int row, const std::string& text) {
  CHECK_ON_MAIN_THREAD();
  // Writes outside the current rows or columns are ignored, so SetRowCount must come first.
  if (row < 0 || column < 0 || row >= RowCount() || column >= ColumnCount()) return;
  table_->setItem(row, column, new QTableWidgetItem(ToQt(text)));
}
// Qt gives -1 when there is no current row.
int TDBGrid::Row() const { return table_->currentRow(); }
