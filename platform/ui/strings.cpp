/*
 * Keeps the entries in a vector and checks each index given to an accessor, setter or Delete
 * first. Changes to the texts or the count call the matching callback after the vector has
 * changed, so the owner reads the new state; SetObjects calls none.
 */
#include "platform/ui/strings.h"

#include <stdexcept>

void TStrings::Check(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
}

const std::string& TStrings::Strings(int index) const {
  Check(index);
  return entries_[static_cast<size_t>(index)].text;
}

void TStrings::SetStrings(int index, const std::string& text) {
  Check(index);
  entries_[static_cast<size_t>(index)].text = text;
  if (OnChanged) OnChanged(index);
}

const std::any& TStrings::Objects(int index) const {
  Check(index);
  return entries_[static_cast<size_t>(index)].data;
}

void TStrings::SetObjects(int index, std::any data) {
  Check(index);
  entries_[static_cast<size_t>(index)].data = std::move(data);
}

int TStrings::AddObject(const std::string& text, std::any data) {
  entries_.push_back({text, std::move(data)});
  int index = Count() - 1;
  if (OnInserted) OnInserted(index);
  return index;
}

void TStrings::Insert(int index, const std::string& text) {
  // Index Count is allowed and appends; only an index outside 0..Count reaches Check, which
  // throws.
  if (index < 0 || index > Count()) Check(index);
  entries_.insert(entries_.begin() + index, Entry{text, std::any()});
  if (OnInserted) OnInserted(index);
}

void TStrings::Delete(int index) {
  Check(index);
  entries_.erase(entries_.begin() + index);
  if (OnDeleted) OnDeleted(index);
}

void TStrings::Clear() {
  entries_.clear();
  if (OnCleared) OnCleared();
}

int TStrings::IndexOf(const std::string& text) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].text == text) return static_cast<int>(i);
  }
  return -1;
}

void TStrings::Assign(const TStrings& other) {
  // Without this, Clear would empty the source before it is copied.
  if (&other == this) return;
  Clear();
  // Through AddObject, so OnInserted fires once per copied entry, after one OnCleared.
  for (const Entry& e : other.entries_) AddObject(e.text, e.data);
}

std::string TStrings::Text() const {
  std::string out;
  for (const Entry& e : entries_) out += e.text + "\r\n";
  return out;
}
