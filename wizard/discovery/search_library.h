// search_library.h
//
// The outside search library as the search passes use it: it finds the cameras of one family
// on its own thread and writes their settings. The program's is TFind_Hisi; tests bring
// scripted ones. The passes make it through a factory when they bind their listeners and
// destroy it when they close, which stops its search for good: no delivery follows.
//
// Search, Config and destruction run on the main thread; the delivery runs on any thread.
#pragma once

#include <functional>
#include <memory>

#include "wizard/camera/dev_info.h"

class SearchLibrary {
 public:
  // Hands one found camera over; the record is valid only during the call.
  using Deliver = std::function<void(const TDevInfo& record)>;
  // Makes the library, which hands every camera it finds to `deliver`. May return null (no
  // library).
  using Factory = std::function<std::unique_ptr<SearchLibrary>(Deliver deliver)>;

  virtual ~SearchLibrary() = default;
  // Starts a search; true when the library accepted it.
  virtual bool Search() = 0;
  // Writes `settings` (with their User and Password as the login) to the camera they name.
  virtual bool Config(const TDevInfo& settings) = 0;
};
