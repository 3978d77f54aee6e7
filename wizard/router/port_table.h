// port_table.h
//
// The port-mapping dialog's two small row tables: dsNeed (the mappings wanted for the camera)
// and dsRouter (the router's mappings). Both show only rows whose isUpdate is below 3; a row
// set to 3 drops out of view, is neither compared nor written back, and stays hidden.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The two status words of a mapping, GB2312 bytes.
inline const std::string kStatusValid = "\xD3\xD0\xD0\xA7";    // valid
inline const std::string kStatusInvalid = "\xCE\xDE\xD0\xA7";  // invalid

// Widths of the text fields; texts the dialog makes itself are cut to them.
constexpr size_t kNameWidth = 20;
constexpr size_t kIPWidth = 32;
constexpr size_t kProtocolWidth = 50;
constexpr size_t kStatusWidth = 10;
constexpr size_t kOrderIdWidth = 50;

struct TPortRow {
  int ID = 0;  // given by the table, counting from 1
  std::string name;
  std::string IP;
  int PPort = 0;
  int PrPort = 0;
  std::string Protocol;
  std::string Status;
  int isUpdate = 0;
  std::string OrderId;
  bool isUse = false;         // dsNeed: the router maps this port to another address
  std::optional<int> PPort2;  // none when the list does not use a second pair
  std::optional<int> PrPort2;
};

class TPortTable {
 public:
  // Appends the row (its ID assigned) and returns it.
  TPortRow& Append(TPortRow row);
  // Rows in their order, hidden ones included.
  std::vector<TPortRow>& AllRows() { return rows_; }
  const std::vector<TPortRow>& AllRows() const { return rows_; }
  // The visible rows (isUpdate < 3), in order.
  std::vector<TPortRow*> Visible();
  std::vector<const TPortRow*> Visible() const;
  bool HasVisible() const { return !Visible().empty(); }
  // Removes every visible row; hidden ones stay.
  void DeleteVisible();
  // Removes the row with this ID.
  void Delete(int id);

  static bool IsVisible(const TPortRow& row) { return row.isUpdate < 3; }

 private:
  std::vector<TPortRow> rows_;
  int next_id_ = 1;
};
