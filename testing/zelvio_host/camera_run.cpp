// The container's camera run: the control scripted by name, as a page would, in a window of its
// own, with the host's loop turning the control's queue.
#include <poll.h>

#include <chrono>
#include <vector>

#include "platform/com/event_sink.h"
#include "platform/com/runtime.h"
#include "player/api/zelvio_com.h"
#include "testing/zelvio_host/container_host.h"

namespace zelvio_host {

using platform::com::Bstr;
using platform::com::ComPtr;
using platform::com::MakeBstr;
using platform::com::MakeI4;

namespace {

// Calls the member `name` with the arguments in declaration order; its VT_I4 result, or the
// failure code.
long CallByName(IDispatch* d, const std::u16string& name, std::vector<VARIANT> args) {
  std::u16string n = name;
  LPOLESTR names[1] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  // An unknown name gives -1000; a failed Invoke gives its HRESULT, which is negative, so both
  // show up as failures in the printed value.
  if (FAILED(d->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id))) return -1000;
  // Dispatch takes arguments last to first, so {user, password, ip, port, stream, 0} reaches
  // rgvarg as {0, stream, port, ip, password, user}.
  std::vector<VARIANT> last_first(args.rbegin(), args.rend());
  DISPPARAMS params{last_first.data(), nullptr, static_cast<UINT>(last_first.size()), 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr =
      d->Invoke(id, IID_NULL, 0x409, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  // Clearing the copies frees the BSTRs MakeBstr made; args holds the same pointers, but VARIANT
  // has no destructor, so each is freed only here.
  for (VARIANT& v : last_first) VariantClear(&v);
  if (FAILED(hr)) return hr;
  // A successful call whose result is not VT_I4 reads as 0.
  return result.vt == VT_I4 ? result.u.lVal : 0;
}

// Turns the control's queue until `seconds` have passed.
void RunLoop(IMessageLoop* loop, double seconds) {
  int fd = -1;
  // If GetDescriptor leaves fd at -1, poll ignores it and each pass simply waits 20 ms;
  // DispatchDue runs on every pass, readable or not.
  loop->GetDescriptor(&fd);
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 20);
    loop->DispatchDue();
  }
}

}  // namespace

int RunCamera(const std::string& library_path, const std::string& registry_path,
              const CameraRun& run, std::ostream& out, std::ostream& error) {
  // Set before the library is opened, so the library finds it already in place.
  setenv("ZELVIO_REGISTRY", registry_path.c_str(), 1);
  ServerLibrary server;
  if (!server.Open(library_path)) {
    error << "zelvio_container: cannot load the library: " << server.Error() << "\n";
    return 1;
  }
  if (FAILED(server.Register())) {
    error << "zelvio_container: cannot register " << library_path << "\n";
    return 1;
  }
  {
    // The inner scope releases every ComPtr, the sink included, before CoFreeUnusedLibraries and
    // CanUnloadNow run below; otherwise the host would still hold the control.
    ComPtr<IDispatch> control;
    if (FAILED(CreateByProgID(ZELVIO_PROGID_CTRL, IID_IDispatch, control.out_void()))) {
      out << "cannot create " << ZELVIO_PROGID_CTRL << "\n";
      return 1;
    }
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    control.As(IID_IConnectionPointContainer, &container);
    container->FindConnectionPoint(ZELVIO_DIID_DZELVIOEVENTS, point.out());
    ComPtr<platform::com::EventSink> sink = platform::com::EventSink::Create(
        ZELVIO_DIID_DZELVIOEVENTS, [&](DISPID id, const DISPPARAMS& p) {
          // Dispatch id 1 prints as MessageNotify and any other id as OnCameraSearched; arguments
          // are walked from cArgs-1 down to 0, which is declaration order, since rgvarg holds them
          // last first.
          out << (id == 1 ? "MessageNotify" : "OnCameraSearched");
          for (UINT i = p.cArgs; i-- > 0;) {
            const VARIANT& v = p.rgvarg[i];
            out << " "
                << (v.vt == VT_BSTR ? Bstr(std::u16string_view(v.u.bstrVal)).Utf8()
                                    : std::to_string(v.u.lVal));
          }
          out << "\n";
        });
    DWORD cookie = 0;
    // The sink is advised before Activate and the search, so events they raise reach it.
    point->Advise(sink.get(), &cookie);
    ComPtr<IHostWindow> window;
    ComPtr<IMessageLoop> loop;
    control.As(IID_IHostWindow, &window);
    control.As(IID_IMessageLoop, &loop);
    const RECT where{0, 0, 640, 480};
    out << "Activate: " << (SUCCEEDED(window->Activate(0, &where)) ? "ok" : "failed") << "\n";

    CallByName(control.get(), u"OnSearchCameras", {});
    // Turns the queue for a second after the search, so what it queued is dispatched before
    // PlayVideo is called.
    RunLoop(loop.get(), 1);
    const std::u16string ip = platform::com::Utf8ToUtf16(run.ip);
    out << "PlayVideo: "
        << CallByName(control.get(), u"PlayVideo",
                      {MakeBstr(platform::com::Utf8ToUtf16(run.user)),
                       MakeBstr(platform::com::Utf8ToUtf16(run.password)), MakeBstr(ip),
                       MakeI4(run.port), MakeI4(run.stream_id), MakeI4(0)})
        << "\n";
    if (run.full_screen) {
      // A third of the run full screen, between two thirds in the window's own place.
      RunLoop(loop.get(), run.seconds / 3);
      CallByName(control.get(), u"ShowMax", {});
      out << "ShowMax\n";
      RunLoop(loop.get(), run.seconds / 3);
      CallByName(control.get(), u"ShowNormal", {});
      out << "ShowNormal\n";
      RunLoop(loop.get(), run.seconds / 3);
    } else {
      RunLoop(loop.get(), run.seconds);
    }
    out << "CapturePic: " << CallByName(control.get(), u"CapturePic", {}) << "\n";
    out << "StopVideo: " << CallByName(control.get(), u"StopVideo", {}) << "\n";
    // Deactivated and unadvised while the pointers are still held; the scope's end then releases
    // them.
    window->Deactivate();
    point->Unadvise(cookie);
  }
  // Unloading is asked before Unregister; the exit status is 0 only when the library answers S_OK.
  platform::com::CoFreeUnusedLibraries();
  const HRESULT unload = server.CanUnloadNow();
  out << "DllCanUnloadNow: " << (unload == S_OK ? "S_OK" : "S_FALSE") << "\n";
  server.Unregister();
  return unload == S_OK ? 0 : 1;
}

}  // namespace zelvio_host
