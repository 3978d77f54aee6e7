/*
 * Keeps the rows in one vector with IDs handed out from 1 by Append; Visible, DeleteVisible and
 * Delete filter that vector by IsVisible or by ID.
 */
#include "wizard/router/port_table.h"

#include <algorithm>

TPortRow& TPortTable::Append(TPortRow row) {
  // next_id_ only grows, so an ID freed by Delete is never given to a later row.
  row.ID = next_id_++;
  rows_.push_back(std::move(row));
  return rows_.back();
}

std::vector<TPortRow*> TPortTable::Visible() {
  std::vector<TPortRow*> out;
  for (TPortRow& r : rows_) {
    if (IsVisible(r)) out.push_back(&r);
  }
  return out;
}

std::vector<const TPortRow*> TPortTable::Visible() const {
  std::vector<const TPortRow*> out;
  for (const TPortRow& r : rows_) {
    if (IsVisible(r)) out.push_back(&r);
  }
  return out;
}

void TPortTable::DeleteVisible() {
  std::erase_if(rows_, [](const TPortRow& r) { return IsVisible(r); });
}

void TPortTable::Delete(int id) {
  std::erase_if(rows_, [id](const TPortRow& r) { return r.ID == id; });
}
