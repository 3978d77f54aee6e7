/*
 * Runs the wizard's camera search across several protocols and gathers the replies into the device
 * list. Create binds five UDP listeners that share one read handler, each filtering datagrams with
 * ReplyHasKnownForm, and then makes the optional search library. SearchRound broadcasts each
 * family's search inside Guarded, so one failure does not stop the rest. Parsed replies, tarn_
 * results and library deliveries all reach AddOrUpdateDevice on the main thread, and OpenBatch
 * groups list updates until a posted task closes the batch. A shared Gate lets Close neutralise
 * queued tasks and release a library thread that is waiting on its hand-over.
 */
#include "wizard/discovery/search_passes.h"

#include <algorithm>
#include <condition_variable>
#include <string_view>
#include <utility>

#include "foundation/tools_net.h"
#include "platform/net/net_settings.h"
#include "platform/os/mutex.h"
#include "platform/os/thread_check.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/probe_protocols.h"
#include "wizard/discovery/search_protocols.h"

namespace {

bool BeginsWith(std::string_view text, std::string_view prefix) {
  // substr on a shorter text returns the whole text, so a text shorter than the prefix never
  // matches.
  return text.substr(0, prefix.size()) == prefix;
}

bool BeginsWith(const uint8_t* data, size_t length, std::string_view prefix) {
  return length >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data);
}

// Runs one step of a pass; whatever goes wrong in it stays in it.
template <class F>
void Guarded(F&& step) {
  // Every exception is swallowed, so a failing protocol step cannot stop the round or reach the
  // caller.
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

// Shared by the object and every hand-over it queued: once closed, a queued hand-over does not
// touch the object and its waiting caller is released.
struct SearchPasses::Gate {
  platform::os::Mutex mutex;
  platform::os::CondVar changed;
  bool closed GUARDED_BY(mutex) = false;
};

// Records the constructing thread's id, which DeliverLibraryDevice compares against to tell
// whether it runs on the main thread.
SearchPasses::SearchPasses(platform::net::MainThreadHook& hook, SearchPassOptions options,
                           std::shared_ptr<ITarnSeries> tarn, SearchLibrary::Factory library)
    : IdUDPServer1(hook),
      IdUDPServer2(hook),
      IdUDPServer3(hook),
      IdUDPServer4(hook),
      IdUDPServer5(hook),
      hook_(hook),
      options_(options),
      tarn_(std::move(tarn)),
      main_thread_(std::this_thread::get_id()),
      gate_(std::make_shared<Gate>()),
      library_factory_(std::move(library)) {}

// Close returns at once if it has already run, so an earlier explicit Close is harmless.
SearchPasses::~SearchPasses() { Close(); }

void SearchPasses::Create() {
  CHECK_ON_MAIN_THREAD();
  auto read = [this](const platform::net::Datagram& datagram) { IdUDPServer1UDPRead(datagram); };
  // The order decides which listener moves on when a start port is taken.
  std::pair<platform::net::UdpListener*, uint16_t> order[] = {
      {&IdUDPServer2, options_.server2_start},
      {&IdUDPServer1, options_.server1_start},
      {&IdUDPServer3, options_.server3_start},
      {&IdUDPServer4, options_.server4_start},
      {&IdUDPServer5, options_.server5_start}};
  // Each listener accepts only datagrams whose first kListenerBufferSize bytes have a known form.
  // The read handler cuts to the same length, so the filter and the parser see the same bytes.
  for (auto& [listener, start] : order) {
    listener->OnRead = read;
    listener->Accept = [](const uint8_t* data, size_t size) {
      return ReplyHasKnownForm(data, std::min(size, kListenerBufferSize));
    };
    listener->SetBufferSize(kListenerBufferSize);
    TTools_Net::BindUdpServer(*listener, start);
  }
  if (library_factory_) {
    // Made after the listeners are bound. The library may call back from its own thread, which
    // DeliverLibraryDevice handles.
    library_ = library_factory_([this](const TDevInfo& record) { DeliverLibraryDevice(record); });
  }
}

bool SearchPasses::SearchRound(int tick, bool with_library) {
  CHECK_ON_MAIN_THREAD();
  // After Close the round sends nothing but still returns true.
  if (Closed()) return true;
  // The IMAGIA search goes out on ticks 0, 3, 6 and so on; btnFindClick passes tick 0, so a manual
  // search includes it.
  if (tick % 3 == 0) {
    Guarded([&] {
      const std::string query = ImagiaSearchText();
      IdUDPServer1.SendTo(platform::net::BroadcastAddress(),
                          platform::net::DestinationPort(kImagiaSearchPort), query.data(),
                          query.size());
    });
  }
  Guarded([&] {
    if (tarn_) {
      // Each tarn_ result opens a batch before it is added, exactly as a parsed reply is.
      tarn_->Search(kDhSearchPort, [this](const TDevInfo& r) {
        OpenBatch();
        AddOrUpdateDevice(r);
      });
    }
  });
  Guarded([&] { SearchSq610(kSq610Port, IdUDPServer1); });
  Guarded([&] { SearchMoi(kMoiPort, IdUDPServer2); });
  Guarded([&] { SearchUisp(kUispPort, IdUDPServer3); });
  Guarded([&] { SearchCtp(kCtpPort, IdUDPServer4); });
  Guarded([&] { SearchBin(kBinPort, IdUDPServer5); });
  // The library searches only when asked; the timer round never asks, only the Find button does.
  if (with_library) {
    Guarded([&] {
      if (library_) library_->Search();
    });
  }
  return true;
}

void SearchPasses::Timer1Timer(int tick) {
  SearchRound(tick, false);
  // Ages the list after every timer round, whether or not replies arrived.
  list_.Age();
}

void SearchPasses::btnFindClick() {
  // Empties the list first, so a manual search shows only the cameras that answer this round.
  list_.ClearDeviceList();
  SearchRound(0, true);
}

void SearchPasses::IdUDPServer1UDPRead(const platform::net::Datagram& datagram) {
  CHECK_ON_MAIN_THREAD();
  if (Closed()) return;
  const size_t length = std::min(datagram.bytes.size(), kListenerBufferSize);
  TDevInfo record;
  // Stays kNone unless a parser fills the record, which is added only when DispatchReply accepts
  // it.
  record.Kind = DevKind::kNone;
  if (DispatchReply(datagram.bytes.data(), length, record)) {
    OpenBatch();
    AddOrUpdateDevice(record);
  }
}

bool SearchPasses::ReplyHasKnownForm(const uint8_t* data, size_t length) {
  if (BeginsWith(data, length, "MO_I")) {
    // ParseMoiReply's own test; a record it refuses has no MAC and is never accepted.
    uint8_t head[kMoiHeaderSize] = {};
    // The header is copied into zeros, so a short datagram reads zeros past its end. The opcode is
    // little-endian in bytes 4 and 5, and the body length is little-endian in bytes 15 to 18. For
    // example, bytes 01 00 at 4 and 40 00 00 00 at 15 give opcode 1 and length 64, which is
    // accepted.
    std::copy_n(data, std::min(length, kMoiHeaderSize), head);
    const uint32_t opcode = head[4] | (head[5] << 8);
    const uint32_t body = head[15] | (head[16] << 8) | (head[17] << 16) |
                          (static_cast<uint32_t>(head[18]) << 24);
    return opcode == 1 && (body == 64 || body == 65 || body == 195);
  }
  if (BeginsWith(data, length, "REPLY")) return true;
  if (length > 2 && data[0] == 0x10 && data[1] == 0x10) {
    const uint16_t type = BinDatagramType(data, length);
    return type == BinType::kHello || type == BinType::kDevice || type == BinType::kDdns;
  }
  return false;
}

bool SearchPasses::DispatchReply(const uint8_t* data, size_t length, TDevInfo& record) {
  if (BeginsWith(data, length, "MO_I")) {
    // A parsed MO_I record is accepted for a version beginning "32." or "21.". Otherwise it is
    // accepted only for a MAC beginning "00A".
    if (ParseMoiReply(data, length, record, CodePage()) &&
        (BeginsWith(record.Version, "32.") || BeginsWith(record.Version, "21."))) {
      return true;
    }
    return BeginsWith(record.Mac, "00A");
  }
  if (BeginsWith(data, length, "REPLY")) return ParseCtpReply(data, length, record);
  if (length > 2 && data[0] == 0x10 && data[1] == 0x10) {
    // A hello is answered through the fifth listener and never becomes a row.
    if (AnswerBinHello(data, length, IdUDPServer5, kBinPort)) return false;
    if (ParseBinDevice(data, length, record, IdUDPServer5, kBinPort, CodePage())) return true;
    TBinDdns ddns;
    // A DDNS reply updates a copy of the row already listed under its MAC; an unknown MAC is
    // dropped. The copy is accepted only for a "00A" MAC or a version beginning "0." or "10.".
    if (ParseBinDdns(data, length, ddns)) {
      const TDevInfo* row = list_.FindDeviceByMac(ddns.Mac);
      if (row == nullptr) return false;
      record = *row;
      record.DdnsServer = ddns.DdnsServer;
      record.DdnsId = ddns.DdnsId;
      record.DdnsPwd = ddns.DdnsPwd;
      return BeginsWith(record.Mac, "00A") || BeginsWith(record.Version, "0.") ||
             BeginsWith(record.Version, "10.");
    }
    return false;
  }
  return false;
}

void SearchPasses::OpenBatch() {
  if (batch_open_) return;
  // Replies come in bursts, handed over in batches; the count, and what hangs on it, is shown
  // once the delivery in progress is done rather than once per reply. A hook that cannot queue
  // leaves every reply on its own.
  auto gate = gate_;
  // The task holds its own reference to the gate and checks it before touching `this`, so a task
  // that runs after Close leaves the object alone.
  const bool posted = hook_.PostToMainThread([this, gate] {
    {
      platform::os::MutexLock lock(gate->mutex);
      if (gate->closed) return;
    }
    CloseBatch();
  });
  // Without a queued task nothing would end the batch, so none is opened and each update is shown
  // on its own.
  if (!posted) return;
  batch_open_ = true;
  // Matched by the EndUpdate in CloseBatch, which the posted task or Close calls.
  list_.BeginUpdate();
}

void SearchPasses::CloseBatch() {
  if (!batch_open_) return;
  batch_open_ = false;
  list_.EndUpdate();
}

bool SearchPasses::AddOrUpdateDevice(const TDevInfo& record) {
  const bool added = list_.AddOrUpdateDevice(record);
  // The first row is selected when a new row is added while nothing is selected; the count is
  // refreshed after every call.
  if (added && list_.Selected() < 0 && list_.Count() > 0) list_.Select(0);
  list_.UpdateDeviceCount();
  return added;
}

void SearchPasses::DeliverLibraryDevice(const TDevInfo& record) {
  // On the main thread the record is added directly, unless the passes are already closed.
  if (std::this_thread::get_id() == main_thread_) {
    if (!Closed()) AddOrUpdateDevice(record);
    return;
  }
  struct Job {
    bool done = false;
  };
  auto gate = gate_;
  auto job = std::make_shared<Job>();
  // Only a pointer is kept: the record is valid only during this call, and the caller blocks below
  // until the work has run or the gate closes.
  const TDevInfo* kept = &record;
  auto work = [this, gate, job, kept] {
    {
      platform::os::MutexLock lock(gate->mutex);
      // After Close the work returns without setting `done`; the waiter is released by Close's
      // NotifyAll instead.
      if (gate->closed) return;
    }
    // On the main thread, like Close(), so the gate cannot close while this runs.
    AddOrUpdateDevice(*kept);
    platform::os::MutexLock lock(gate->mutex);
    // Set under the mutex before waking, so the waiting predicate cannot miss it.
    job->done = true;
    gate->changed.NotifyAll();
  };
  if (!hook_.PostToMainThread(work)) {
    // A hook that cannot queue: the synchronous call (refused during shutdown).
    hook_.RunOnMainThread(work);
    return;
  }
  platform::os::MutexLock lock(gate->mutex);
  // Returns once the record has been added or once Close has run, whichever comes first. A
  // delivery that meets a closed gate adds nothing.
  gate->changed.Wait(gate->mutex,
                     [&]() REQUIRES(gate->mutex) { return job->done || gate->closed; });
}

bool SearchPasses::SendSettings(ApplyRoute route, const TDevInfo& current, const TDevInfo& settings,
                                const std::string& user, const std::string& password) {
  CHECK_ON_MAIN_THREAD();
  const bool button = route == ApplyRoute::kApplyButton;
  // Cleared on every call; only the kDh route can set it, when tarn_ reports a refusal.
  last_set_refused_ = false;
  try {
    switch (settings.Kind) {
      case DevKind::kSq610:
        return SetIpSq610(IdUDPServer1, kSq610Port, current, settings);
      case DevKind::kImagia:
        // Only an IMAGIA camera whose current SubType is 2 is configured; any other gets false and
        // no datagram.
        if (current.SubType != 2) return false;
        return SetIpImagia(IdUDPServer1, current, settings, user, password);
      case DevKind::kMoi:
        return SetIpMoi(IdUDPServer2, current, settings, user, password);
      case DevKind::kUisp:
        return SetIpUisp(IdUDPServer3, kUispPort, current, settings);
      case DevKind::kLibrary:
        // The library is used only from the Apply button and only when one was made; any other
        // route returns false.
        return button && library_ && library_->Config(settings);
      case DevKind::kCtp:
        return SetIpCtp(IdUDPServer4, current, settings, user, password);
      case DevKind::kBin:
        // Which listener sends the binary set depends on the route: the fifth for the Apply
        // button, the first otherwise.
        return SetIpBin(button ? IdUDPServer5 : IdUDPServer1, kBinPort, current, settings,
                        CodePage());
      case DevKind::kDh: {
        if (tarn_ == nullptr) return false;
        const bool ok =
            tarn_->SetNetwork(current.IP, kDhSearchPort, user, password, settings, current);
        // Set only when the call failed and tarn_ says it was refused, not merely unanswered.
        last_set_refused_ = !ok && tarn_->SetNetworkRefused();
        return ok;
      }
      default:
        return false;
    }
  } catch (...) {
    // A value the protocol refuses, an address that does not convert or a failed send: the
    // camera got nothing.
    return false;
  }
}

void SearchPasses::Close() {
  CHECK_ON_MAIN_THREAD();
  {
    // Marked closed and waiters woken before anything is torn down, so queued tasks and blocked
    // deliveries stop touching the object from here on.
    platform::os::MutexLock lock(gate_->mutex);
    if (gate_->closed) return;
    gate_->closed = true;
    gate_->changed.NotifyAll();
  }
  IdUDPServer1.Stop();
  IdUDPServer2.Stop();
  IdUDPServer3.Stop();
  IdUDPServer4.Stop();
  IdUDPServer5.Stop();
  Guarded([&] {
    if (tarn_) tarn_->StopSearch();
  });
  // Destroying the library stops its search for good, so no delivery follows this line.
  library_.reset();  // stops its search: no delivery follows
  // Ends any open batch now, because its posted task will find the gate closed and skip
  // CloseBatch.
  CloseBatch();
  list_.ClearDeviceList();
}

bool SearchPasses::Closed() const {
  platform::os::MutexLock lock(gate_->mutex);
  return gate_->closed;
}
