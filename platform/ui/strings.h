// strings.h
//
// TStrings: the list of texts, each with a data value, behind combo boxes, list boxes and radio
// groups (the form library's Items with their Objects). The owning control mirrors every change
// into its widget. An index out of range throws std::out_of_range, as the form library raises
// its list error.
//
// Main thread only.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <vector>

class TStrings {
 public:
  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& Strings(int index) const;
  void SetStrings(int index, const std::string& text);
  const std::any& Objects(int index) const;
  void SetObjects(int index, std::any data);
  // The data of entry `index` as a T, or nullptr when it holds something else.
  template <class T>
  const T* Data(int index) const {
    return std::any_cast<T>(&Objects(index));
  }

  int Add(const std::string& text) { return AddObject(text, std::any()); }
  int AddObject(const std::string& text, std::any data);
  void Insert(int index, const std::string& text);
  void Delete(int index);
  void Clear();
  // First entry with exactly this text, or -1.
  int IndexOf(const std::string& text) const;
  // Texts and data of `other` replace ours.
  void Assign(const TStrings& other);
  // The texts, each followed by CR LF (the last one too).
  std::string Text() const;

  // Set by the owning control.
  std::function<void(int index)> OnInserted;
  std::function<void(int index)> OnChanged;
  std::function<void(int index)> OnDeleted;
  std::function<void()> OnCleared;

 private:
  void Check(int index) const;
  struct Entry {
    std::string text;
    std::any data;
  };
  std::vector<Entry> entries_;
};
