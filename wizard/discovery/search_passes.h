// search_passes.h
//
// The wizard's camera discovery without a page: the five UDP listeners (named as on the advanced
// page), one search pass over every discovery protocol, the routing of each datagram that comes
// back to its reply parser and filter, the hand-over of the outside library's cameras, and the
// set command of each camera kind. Everything found ends in the device list this object owns.
// The camera session (wizard/shell) owns it; it includes no form header: the main-thread
// hand-over and the text code page are injected.
//
// Life: made with the session, Create() binds the listeners in their fixed order and makes the
// outside library, the advanced page's timer calls Timer1Timer once a second, Close() ends it
// all. Close() stops and joins every listener, the "DH" receivers and the library search (by
// destroying the library) before the list is emptied, and refuses every later hand-over, so no
// camera reaches a list that is going away.
//
// Threads: everything runs on the main thread (the thread that made the object), except
// DeliverLibraryDevice, which the library calls on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/udp_listener.h"
#include "wizard/camera/dev_info.h"
#include "wizard/discovery/device_list.h"
#include "wizard/discovery/search_library.h"
#include "wizard/discovery/search_protocols.h"

class ITarnSeries;

// Where each listener starts looking for a free port. Tests start from 0 (any free port) so
// that binaries can run side by side.
struct SearchPassOptions {
  uint16_t server1_start = 10001;  // IMAGIA, SQ610 and the sets of kinds 0, 1 and 8
  uint16_t server2_start = 10000;  // MO_I
  uint16_t server3_start = 10002;  // uisp
  uint16_t server4_start = 7999;   // CTP/1.0
  uint16_t server5_start = 6800;   // the 0x10 protocol
  // The program's current text code page, asked at each reply and set (the caller plugs in its
  // language's; empty: Western, 1252). Any thread.
  std::function<int()> code_page;
};

// Fixed destination ports of the pass (mapped by platform::net::DestinationPort when sent).
inline constexpr uint16_t kImagiaSearchPort = 10000;
inline constexpr uint16_t kDhSearchPort = 8600;
// The listeners' receive buffer: longer datagrams are cut, as the listeners always did.
inline constexpr size_t kListenerBufferSize = 1024;

class SearchPasses {
 public:
  // Which apply path sends the settings: the page's Apply button (with the login typed in its
  // dialog) or ApplySettings of the easy pages (with the shared login).
  enum class ApplyRoute { kApplyButton, kApplySettings };

  // `hook` must outlive the object. `tarn` is the "DH" series driver (may be null: no "DH"
  // search, kind 9 sets fail). `library` makes the outside search library in Create() (may be
  // empty: no library, kind 4 sets fail).
  SearchPasses(platform::net::MainThreadHook& hook, SearchPassOptions options,
               std::shared_ptr<ITarnSeries> tarn, SearchLibrary::Factory library = nullptr);
  ~SearchPasses();
  SearchPasses(const SearchPasses&) = delete;
  SearchPasses& operator=(const SearchPasses&) = delete;

  // Binds the listeners in the order IdUDPServer2, 1, 3, 4, 5, each on the first free port from
  // its start port (a listener that cannot bind stays inactive), then makes the outside library,
  // which delivers through DeliverLibraryDevice.
  void Create();

  // One search pass: the IMAGIA query when `tick` is a multiple of 3, then "DH", SQ610, MO_I,
  // uisp, CTP and 0x10, and the library's search when `with_library`. A step that fails is
  // skipped. Always true.
  bool SearchRound(int tick, bool with_library);
  // The timer's second: SearchRound(tick, false), then one ageing step of the list.
  void Timer1Timer(int tick);
  // Find: empties the list, then SearchRound(0, true).
  void btnFindClick();

  // One received datagram (the listeners' read handler).
  void IdUDPServer1UDPRead(const platform::net::Datagram& datagram);
  // True when the datagram has the form of something DispatchReply may take (a MO_I reply of
  // its opcode and body lengths, a CTP reply, a 0x10 greeting, description or DDNS
  // description). The listeners' receive threads drop anything else before it is queued, so a
  // flood of junk costs no memory and no main-thread time. Any thread; pure.
  static bool ReplyHasKnownForm(const uint8_t* data, size_t length);
  // Parses a datagram into `record` and says whether it may enter the list. Answers the 0x10
  // protocol's greetings and descriptions through IdUDPServer5.
  bool DispatchReply(const uint8_t* data, size_t length, TDevInfo& record);
  // Adds or refreshes the camera; when it added one and no row is selected, selects the first
  // row; then the count is shown again. True when a row was added. The replies of the listeners
  // and the "DH" search come here in batches: for them the count is shown once per batch (a
  // job queued behind the delivery in progress closes it).
  bool AddOrUpdateDevice(const TDevInfo& record);

  // The library's found-callback: runs the list update on the main thread and returns only
  // after it ran (or was refused because the object is closing), so `record` only needs to
  // live for the call. Any thread.
  void DeliverLibraryDevice(const TDevInfo& record);

  // Sends `settings` to the camera of `current` with the set command of `settings.Kind`,
  // through the listener and to the port that kind uses on `route`. True when the command
  // reports success; a refused value or a failed send gives false.
  bool SendSettings(ApplyRoute route, const TDevInfo& current, const TDevInfo& settings,
                    const std::string& user, const std::string& password);
  // True when the last SendSettings failed because the camera answered and refused it (a
  // "DH" camera whose login is not the one sent); false after a success or when the camera's
  // protocol gives no such answer.
  bool LastSetRefused() const { return last_set_refused_; }

  // Stops everything that can add cameras (listeners, "DH" receivers, the library by destroying
  // it), then empties the list. Idempotent.
  void Close();
  bool Closed() const;

  DeviceList& List() { return list_; }
  const DeviceList& List() const { return list_; }

  // The listeners by their names on the page.
  platform::net::UdpListener IdUDPServer1;
  platform::net::UdpListener IdUDPServer2;
  platform::net::UdpListener IdUDPServer3;
  platform::net::UdpListener IdUDPServer4;
  platform::net::UdpListener IdUDPServer5;

 private:
  struct Gate;
  int CodePage() const { return options_.code_page ? options_.code_page() : kSearchTextCodePage; }
  // Called on the main thread by a delivery (OpenBatch needs the hook to be able to queue).
  void OpenBatch();
  void CloseBatch();

  platform::net::MainThreadHook& hook_;
  SearchPassOptions options_;
  std::shared_ptr<ITarnSeries> tarn_;
  std::thread::id main_thread_;
  std::shared_ptr<Gate> gate_;  // shared with hand-overs still queued for the main thread
  DeviceList list_;
  bool batch_open_ = false;  // the list is inside BeginUpdate until a queued job closes it
  bool last_set_refused_ = false;
  SearchLibrary::Factory library_factory_;
  // Made by Create(), gone at Close(). Last, so that it goes first even when Close() ran before
  // Create(): its destruction stops its deliveries while the list and the gate still exist.
  std::unique_ptr<SearchLibrary> library_;
};
