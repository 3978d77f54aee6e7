// The dispatch layer: names, checked invocation, type information, IDL text and events,
// driven by a small table of our own.
#include "platform/com/dispatch_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/com/event_sink.h"

namespace platform::com {
namespace {

// Connect takes a BSTR host then a long port and returns a long; Volume is a long property, Stop a
// method with no result and the only help string, Title a BSTR property. Members 1 and 3 are
// methods and 2 and 4 properties, so the IDL test can check that properties print first.
const InterfaceInfo kTest{
    "_DTest",
    {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
    {
        {1, "Connect", MemberInfo::kMethod, VT_I4, {{"host", VT_BSTR}, {"port", VT_I4}}},
        {2, "Volume", MemberInfo::kProperty, VT_I4, {}},
        {3, "Stop", MemberInfo::kMethod, VT_EMPTY, {}, "stops it"},
        {4, "Title", MemberInfo::kProperty, VT_BSTR, {}},
    }};

// Records what reached the handler.
struct Recorder {
  // Each handler call appends one string, such as "Connect(cam,81)", "Volume.get",
  // "Volume.put(12)" or "Stop". Tests compare the whole vector, so a refused Invoke must leave it
  // empty.
  std::vector<std::string> calls;
  // Starts at 7: the get cases expect 7 back, and the put case expects 12 afterwards.
  int32_t volume = 7;
  // Two UTF-16 units; the Chinese-text test checks that SysStringLen of the returned BSTR is 2.
  std::u16string title = u"标题";
  InvokeHandler Handler() {
    // Captures `this`, so the Recorder must outlive every DispatchInvoke that uses this handler.
    // Each test keeps it as a local in scope.
    return [this](const MemberInfo& m, INVOKEKIND kind, VARIANT* args, VARIANT* result) {
      std::string call = m.name;
      if (kind == INVOKE_PROPERTYGET) call += ".get";
      if (kind == INVOKE_PROPERTYPUT) call += ".put";
      // How many arguments to read: a put has exactly one, a method has its declared count and a
      // get has none. Arguments come in declaration order, so Connect shows host before port.
      size_t n = kind == INVOKE_PROPERTYPUT ? 1 : (kind == INVOKE_FUNC ? m.params.size() : 0);
      for (size_t i = 0; i < n; ++i) {
        // "(" before the first argument and "," between the others: host "cam" and port 81 give
        // "Connect(cam,81)".
        call += i ? "," : "(";
        // Only I4 and BSTR are printed, because DispatchInvoke has already converted each argument
        // to its declared type.
        if (args[i].vt == VT_I4) call += std::to_string(args[i].u.lVal);
        if (args[i].vt == VT_BSTR)
          call += Utf16ToUtf8({args[i].u.bstrVal, SysStringLen(args[i].u.bstrVal)});
      }
      // Closes the list only when arguments were printed, so Stop and the gets show no
      // parentheses.
      if (n) call += ")";
      calls.push_back(call);
      // Connect always answers 42, whatever its arguments; the loop checks this for every
      // successful case on DISPID 1.
      if (m.dispid == 1) *result = MakeI4(42);
      if (m.dispid == 2 && kind == INVOKE_PROPERTYGET) *result = MakeI4(volume);
      // Stores the converted long: a put of the BSTR "12" arrives here as 12.
      if (m.dispid == 2 && kind == INVOKE_PROPERTYPUT) volume = args[0].u.lVal;
      // The new BSTR goes to the caller, who frees it through VariantClear or Bstr::Attach.
      if (m.dispid == 4 && kind == INVOKE_PROPERTYGET) *result = MakeBstr(title);
      return S_OK;
    };
  }
};

// Builds a VT_I2 argument to show that a short widens to long: -5 arrives as -5.
VARIANT I2(int16_t v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I2;
  r.u.iVal = v;
  return r;
}

// A VARIANT of type VT_EMPTY. It serves as the result slot and as arguments that must read as 0
// and as the empty text.
VARIANT Empty() {
  VARIANT r;
  VariantInit(&r);
  return r;
}

// One Invoke per row: arguments as the caller passes them (last first), and what must come out.
TEST(DispatchInvoke, CasesTable) {
  // One Invoke with its expected HRESULT, handler call and arg_err.
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> rgvarg;  // last argument first
    // When true, the DISPPARAMS carry one named argument, DISPID_PROPERTYPUT.
    bool named_put;
    HRESULT hr;
    std::string call;  // "" when nothing may be called
    // ~0u means DispatchInvoke must leave arg_err alone. Conversion failures expect 0, the index
    // in rgvarg of the failing argument.
    UINT arg_err = ~0u;
  };
  // The flag pair that script hosts pass for both method calls and property gets.
  const WORD kScript = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  std::vector<Case> cases;
  // rgvarg {81, "cam"} puts port, the last parameter, first; the handler must still see
  // host="cam", port=81.
  cases.push_back({"order: rgvarg holds the last argument first",
                   1,
                   DISPATCH_METHOD,
                   {MakeI4(81), MakeBstr(u"cam")},
                   false,
                   S_OK,
                   "Connect(cam,81)"});
  cases.push_back({"script hosts call METHOD|PROPERTYGET",
                   1,
                   kScript,
                   {MakeI4(81), MakeBstr(u"cam")},
                   false,
                   S_OK,
                   "Connect(cam,81)"});
  cases.push_back({"I2 reads as I4",
                   1,
                   DISPATCH_METHOD,
                   {I2(-5), MakeBstr(u"a")},
                   false,
                   S_OK,
                   "Connect(a,-5)"});
  // A true BOOL holds -1, so port reads as -1.
  cases.push_back({"BOOL reads as I4",
                   1,
                   DISPATCH_METHOD,
                   {MakeBool(true), MakeBstr(u"a")},
                   false,
                   S_OK,
                   "Connect(a,-1)"});
  // The spaces around the digits are tolerated, and the text converts to 554.
  cases.push_back({"a number in a BSTR reads as I4",
                   1,
                   DISPATCH_METHOD,
                   {MakeBstr(u" 554 "), MakeBstr(u"a")},
                   false,
                   S_OK,
                   "Connect(a,554)"});
  // In the host slot, the I4 99 becomes the text "99".
  cases.push_back({"an I4 reads as BSTR",
                   1,
                   DISPATCH_METHOD,
                   {MakeI4(1), MakeI4(99)},
                   false,
                   S_OK,
                   "Connect(99,1)"});
  cases.push_back({"EMPTY reads as 0 and as the empty text",
                   1,
                   DISPATCH_METHOD,
                   {Empty(), Empty()},
                   false,
                   S_OK,
                   "Connect(,0)"});
  // arg_err is 0 because rgvarg[0] is port, the argument that fails to convert.
  cases.push_back({"text that is no number",
                   1,
                   DISPATCH_METHOD,
                   {MakeBstr(u"x1"), MakeBstr(u"a")},
                   false,
                   DISP_E_TYPEMISMATCH,
                   "",
                   0});
  // 4294967296 is 2^32, one past the range of 32 bits, so the error is overflow rather than
  // mismatch.
  cases.push_back({"a number past 32 bits",
                   1,
                   DISPATCH_METHOD,
                   {MakeBstr(u"4294967296"), MakeBstr(u"a")},
                   false,
                   DISP_E_OVERFLOW,
                   "",
                   0});
  // Connect declares two parameters; only one arrives.
  cases.push_back(
      {"too few arguments", 1, DISPATCH_METHOD, {MakeBstr(u"a")}, false, DISP_E_BADPARAMCOUNT, ""});
  // Stop declares none; one arrives.
  cases.push_back(
      {"too many arguments", 3, DISPATCH_METHOD, {MakeI4(1)}, false, DISP_E_BADPARAMCOUNT, ""});
  cases.push_back({"method without result", 3, DISPATCH_METHOD, {}, false, S_OK, "Stop"});
  cases.push_back({"property get", 2, DISPATCH_PROPERTYGET, {}, false, S_OK, "Volume.get"});
  cases.push_back({"property get as scripts ask", 2, kScript, {}, false, S_OK, "Volume.get"});
  cases.push_back(
      {"property put", 2, DISPATCH_PROPERTYPUT, {MakeBstr(u"12")}, true, S_OK, "Volume.put(12)"});
  // A put whose value is not named DISPID_PROPERTYPUT is refused before the handler runs.
  cases.push_back({"put without DISPID_PROPERTYPUT",
                   2,
                   DISPATCH_PROPERTYPUT,
                   {MakeI4(1)},
                   false,
                   DISP_E_PARAMNOTFOUND,
                   ""});
  cases.push_back({"put of a text that is no number",
                   2,
                   DISPATCH_PROPERTYPUT,
                   {MakeBstr(u"loud")},
                   true,
                   DISP_E_TYPEMISMATCH,
                   "",
                   0});
  // A get takes no arguments, so one argument is a count error.
  cases.push_back({"get with an argument",
                   2,
                   DISPATCH_PROPERTYGET,
                   {MakeI4(1)},
                   false,
                   DISP_E_BADPARAMCOUNT,
                   ""});
  // Methods have no put or get; only the METHOD|PROPERTYGET pair reaches them.
  cases.push_back(
      {"put on a method", 3, DISPATCH_PROPERTYPUT, {MakeI4(1)}, true, DISP_E_MEMBERNOTFOUND, ""});
  cases.push_back(
      {"get on a method", 3, DISPATCH_PROPERTYGET, {}, false, DISP_E_MEMBERNOTFOUND, ""});
  cases.push_back({"unknown DISPID", 99, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND, ""});
  // A VT_UNKNOWN value cannot convert to the long that Volume declares.
  cases.push_back({"an interface pointer is not a long",
                   2,
                   DISPATCH_PROPERTYPUT,
                   {[] {
                     VARIANT v = Empty();
                     v.vt = VT_UNKNOWN;
                     return v;
                   }()},
                   true,
                   DISP_E_TYPEMISMATCH,
                   "",
                   0});

  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder rec;
    DISPID put = DISPID_PROPERTYPUT;
    // DISPPARAMS fields in order: the arguments, the named-argument ids (pointing at the local
    // `put`), the argument count and the named count.
    DISPPARAMS params{c.rgvarg.data(), c.named_put ? &put : nullptr,
                      static_cast<UINT>(c.rgvarg.size()), c.named_put ? 1u : 0u};
    VARIANT result = Empty();
    // Preset to ~0u, so a value that DispatchInvoke left untouched matches the default in Case.
    UINT arg_err = ~0u;
    EXPECT_EQ(
        DispatchInvoke(kTest, c.id, c.flags, &params, &result, nullptr, &arg_err, rec.Handler()),
        c.hr);
    // A failing case expects no call at all, so no conversion may happen halfway through a handler
    // run.
    EXPECT_EQ(rec.calls,
              c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    EXPECT_EQ(arg_err, c.arg_err);
    if (c.hr == S_OK && c.id == 1) {
      EXPECT_EQ(result.u.lVal, 42);
    }
    // Covers both DISPATCH_PROPERTYGET and the script pair. Each case has a fresh Recorder with no
    // put, so the value is still 7.
    if (c.hr == S_OK && c.id == 2 && c.flags != DISPATCH_PROPERTYPUT) {
      EXPECT_EQ(result.u.lVal, 7);
    }
    if (c.id == 2 && c.hr == S_OK && c.flags == DISPATCH_PROPERTYPUT) {
      EXPECT_EQ(rec.volume, 12);
    }
    // DispatchInvoke does not take ownership of the result or of the arguments, so the test frees
    // both.
    VariantClear(&result);
    for (VARIANT& v : c.rgvarg) VariantClear(&v);  // the caller's arguments stay the caller's
  }
}

// A named argument on a method, here id 0, the position of host, gives DISP_E_NONAMEDARGS before
// the handler runs. Null result, excep and arg_err pointers are accepted.
TEST(DispatchInvoke, NamedArgumentsOnAMethodAreRefused) {
  Recorder rec;
  VARIANT args[2] = {MakeI4(1), MakeI4(2)};
  DISPID named[1] = {0};
  DISPPARAMS params{args, named, 2, 1};
  EXPECT_EQ(
      DispatchInvoke(kTest, 1, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr, rec.Handler()),
      DISP_E_NONAMEDARGS);
  EXPECT_TRUE(rec.calls.empty());
}

// The text of the thrown exception reaches bstrDescription; Bstr::Attach takes ownership and frees
// it.
TEST(DispatchInvoke, AnExceptionBecomesDispException) {
  EXCEPINFO excep{};
  DISPPARAMS none{};
  HRESULT hr = DispatchInvoke(kTest, 3, DISPATCH_METHOD, &none, nullptr, &excep, nullptr,
                              [](const MemberInfo&, INVOKEKIND, VARIANT*, VARIANT*) -> HRESULT {
                                throw std::runtime_error("broken");
                              });
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Bstr::Attach(excep.bstrDescription).Utf8(), "broken");
}

// Non-ASCII text, including one character stored as a UTF-16 surrogate pair, passes into the
// handler as UTF-8 and out again as a BSTR.
TEST(DispatchInvoke, ChineseTextsCrossBothWays) {
  Recorder rec;
  VARIANT args[2] = {MakeI4(1), MakeBstr(u"摄像机𠀀")};
  DISPPARAMS params{args, nullptr, 2, 0};
  ASSERT_EQ(
      DispatchInvoke(kTest, 1, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr, rec.Handler()),
      S_OK);
  EXPECT_EQ(rec.calls[0], "Connect(摄像机𠀀,1)");
  // Only args[1] holds an allocated BSTR, so only that one is cleared.
  VariantClear(&args[1]);

  DISPPARAMS none{};
  VARIANT result = Empty();
  ASSERT_EQ(DispatchInvoke(kTest, 4, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr,
                           rec.Handler()),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  // SysStringLen counts UTF-16 units, not bytes.
  EXPECT_EQ(SysStringLen(result.u.bstrVal), 2u);
  EXPECT_EQ(Bstr::Attach(result.u.bstrVal).Utf8(), "标题");
}

TEST(GetIDsOfNames, CaseInsensitiveWithArgumentPositions) {
  struct Case {
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  };
  // Argument names resolve to their positions: PORT is 1, host is 0. An unknown name gives
  // DISPID_UNKNOWN in its own slot while known names still resolve. "Stöp" does not match Stop, so
  // ö is not folded to o.
  const Case cases[] = {
      {{u"connect"}, S_OK, {1}},
      {{u"VOLUME"}, S_OK, {2}},
      {{u"cOnNeCt", u"PORT", u"host"}, S_OK, {1, 1, 0}},
      {{u"Connect", u"nope"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}},
      {{u"Connectx"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{u"Stöp"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.names[0]));
    // Copies are made because LPOLESTR is a non-const pointer.
    std::vector<std::u16string> copies = c.names;
    std::vector<LPOLESTR> ptrs;
    for (auto& n : copies) ptrs.push_back(n.data());
    // Prefilled with 12345, so each slot must be written, including the unknown ones.
    std::vector<DISPID> ids(ptrs.size(), 12345);
    EXPECT_EQ(GetIDsOfNames(kTest, ptrs.data(), ptrs.size(), ids.data()), c.hr);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(TypeInfo, DescribesTheTable) {
  ComPtr<ITypeInfo> info = ComPtr<ITypeInfo>::Attach(NewTypeInfo(kTest, 0x409, 1, 0));
  TYPEATTR attr{};
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr.guid, kTest.iid);
  EXPECT_EQ(attr.typekind, TKIND_DISPATCH);
  // cFuncs is 4: every member counts as a function, properties included.
  EXPECT_EQ(attr.cFuncs, 4);
  EXPECT_EQ(attr.lcid, 0x409u);

  MEMBERDESC desc{};
  // GetMemberDesc takes a position in the table, not a DISPID: 0 is Connect and 4 is past the end.
  // vtParams follow declaration order.
  ASSERT_EQ(info->GetMemberDesc(0, &desc), S_OK);
  EXPECT_EQ(desc.memid, 1);
  EXPECT_EQ(desc.cParams, 2);
  EXPECT_EQ(desc.vtParams[0], VT_BSTR);
  EXPECT_EQ(desc.vtParams[1], VT_I4);
  EXPECT_EQ(info->GetMemberDesc(4, &desc), TYPE_E_ELEMENTNOTFOUND);

  BSTR names[4] = {};
  UINT count = 0;
  // GetNames takes a DISPID and yields the member name, then its parameter names, which makes 3
  // for Connect.
  ASSERT_EQ(info->GetNames(1, names, 4, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(Bstr::Attach(names[0]).Utf8(), "Connect");
  EXPECT_EQ(Bstr::Attach(names[1]).Utf8(), "host");
  EXPECT_EQ(Bstr::Attach(names[2]).Utf8(), "port");

  Bstr name, doc;
  // GetDocumentation takes a DISPID. Stop has a help string, Volume has none and gives a null
  // BSTR, and 77 is unknown.
  ASSERT_EQ(info->GetDocumentation(3, name.out(), doc.out()), S_OK);
  EXPECT_EQ(name.Utf8(), "Stop");
  EXPECT_EQ(doc.Utf8(), "stops it");
  ASSERT_EQ(info->GetDocumentation(2, name.out(), doc.out()), S_OK);
  EXPECT_EQ(doc.get(), nullptr);
  EXPECT_EQ(info->GetDocumentation(77, name.out(), doc.out()), TYPE_E_ELEMENTNOTFOUND);
}

TEST(PrintIdl, PropertiesThenMethods) {
  // Properties print before methods, each group in table order. helpstring appears only where help
  // is set, and a VT_EMPTY result prints as void.
  EXPECT_EQ(PrintIdl(kTest),
            "[\n"
            "  uuid(11111111-2222-3333-4444-555555555555)\n"
            "]\n"
            "dispinterface _DTest {\n"
            "  properties:\n"
            "    [id(2)] long Volume;\n"
            "    [id(4)] BSTR Title;\n"
            "  methods:\n"
            "    [id(1)] long Connect(BSTR host, long port);\n"
            "    [id(3), helpstring(\"stops it\")] void Stop();\n"
            "};\n");
}

// --- Events ---

const InterfaceInfo kEvents{
    "_DTestEvents",
    {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}},
    {{1, "Notify", MemberInfo::kMethod, VT_EMPTY, {{"code", VT_I4}, {"text", VT_BSTR}}}}};

// The object that holds the point: counts its references, nothing else.
class Holder final : public IUnknown {
 public:
  // Answers no interface, which is how the last test gets an object that is not a sink.
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Starts at 1 for the stack object and never deletes it. Tests check it is back at 1 once the
  // point has balanced its own AddRef and Release calls.
  ULONG refs = 1;
};

// A sink that records the events it gets as "name:id:code:text", then runs `then` (if set)
// from inside its handler.
ComPtr<EventSink> RecordingSink(std::vector<std::string>* log, std::string name,
                                std::function<void()>* then = nullptr) {
  // The lambda copies `log`, `name` and the `then` pointer, so each pointer must outlive the sink.
  return EventSink::Create(kEvents.iid, [=](DISPID id, const DISPPARAMS& p) {
    // Arguments arrive last first: text, then code.
    log->push_back(name + ":" + std::to_string(id) + ":" + std::to_string(p.rgvarg[1].u.lVal) +
                   ":" + Utf16ToUtf8(std::u16string_view(p.rgvarg[0].u.bstrVal)));
    // The function is read at firing time, so a test may assign it after Advise.
    if (then && *then) (*then)();
  });
}

// Sinks are called in the order they were advised, and the cookies differ. A second Unadvise of
// the same cookie gives CONNECT_E_NOCONNECTION.
TEST(ConnectionPoint, FiresToEverySinkInOrder) {
  Holder holder;
  ConnectionPoint point(&holder, kEvents);
  std::vector<std::string> log;
  ComPtr<EventSink> a = RecordingSink(&log, "a");
  ComPtr<EventSink> b = RecordingSink(&log, "b");
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(point.Advise(a.get(), &ca), S_OK);
  ASSERT_EQ(point.Advise(b.get(), &cb), S_OK);
  EXPECT_NE(ca, cb);
  // Declaration order: code 3, then the text; the sink sees them reversed.
  std::vector<VARIANT> args{MakeI4(3), MakeBstr(u"告警")};
  point.Fire(1, args);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1:3:告警", "b:1:3:告警"}));
  for (VARIANT& v : args) VariantClear(&v);

  EXPECT_EQ(point.Unadvise(ca), S_OK);
  EXPECT_EQ(point.Unadvise(ca), CONNECT_E_NOCONNECTION);
  IID iid{};
  point.GetConnectionInterface(&iid);
  EXPECT_EQ(iid, kEvents.iid);
  EXPECT_EQ(holder.refs, 1u);
}

TEST(ConnectionPoint, SurvivesSinksThatUnadviseOrCallBackWhileFiring) {
  Holder holder;
  ConnectionPoint point(&holder, kEvents);
  std::vector<std::string> log;
  std::function<void()> a_then;
  ComPtr<EventSink> a = RecordingSink(&log, "a", &a_then);
  ComPtr<EventSink> b = RecordingSink(&log, "b");
  ComPtr<EventSink> c = RecordingSink(&log, "c");
  DWORD ca = 0, cb = 0, cc = 0;
  point.Advise(a.get(), &ca);
  point.Advise(b.get(), &cb);
  point.Advise(c.get(), &cc);
  // From here on, Unadvise(ca) inside a's own handler drops a's last reference while that handler
  // is still running.
  a.Reset();  // the point's reference is the last one
  // a drops itself (its last reference) and b, then fires again from inside its handler.
  bool nested = false;
  a_then = [&] {
    point.Unadvise(ca);
    point.Unadvise(cb);
    // Fires only once from inside. a is already unadvised by then, so the inner firing can reach
    // only c.
    if (!nested) {
      nested = true;
      std::vector<VARIANT> inner{MakeI4(2), MakeBstr(u"in")};
      point.Fire(1, inner);
      for (VARIANT& v : inner) VariantClear(&v);
    }
  };
  std::vector<VARIANT> args{MakeI4(1), MakeBstr(u"out")};
  // Expected order: the outer call reaches a, then the inner firing reaches c, then the outer call
  // resumes and reaches c, skipping b.
  point.Fire(1, args);
  for (VARIANT& v : args) VariantClear(&v);
  // b was unadvised before its turn; the nested firing reached only c.
  EXPECT_EQ(log, (std::vector<std::string>{"a:1:1:out", "c:1:2:in", "c:1:1:out"}));
}

// The connections listed are those advised when the enumerator was made, each with a
// reference the receiver releases; Skip, Reset and Clone keep their places.
TEST(ConnectionPoint, EnumeratesItsConnections) {
  Holder holder;
  ConnectionPoint point(&holder, kEvents);
  std::vector<std::string> log;
  ComPtr<EventSink> a = RecordingSink(&log, "a");
  ComPtr<EventSink> b = RecordingSink(&log, "b");
  ComPtr<EventSink> c = RecordingSink(&log, "c");
  DWORD ca = 0, cb = 0, cc = 0;
  point.Advise(a.get(), &ca);
  point.Advise(b.get(), &cb);
  point.Advise(c.get(), &cc);
  // Unadvised before the enumerator is made, so b is not listed.
  point.Unadvise(cb);

  ComPtr<IEnumConnections> e;
  ASSERT_EQ(point.EnumConnections(e.out()), S_OK);
  ComPtr<IEnumConnections> same;
  // A query for the enumerator's own interface succeeds and adds a reference.
  ASSERT_EQ(e->QueryInterface(IID_IEnumConnections, same.out_void()), S_OK);
  // Still listed: the enumerator took its own reference to c's sink when it was made, so pUnk
  // stays valid after the ComPtr is reset.
  point.Unadvise(cc);  // after the enumerator was made: still listed, and still alive
  c.Reset();

  CONNECTDATA got[3] = {};
  ULONG fetched = 9;
  // Three were asked for and only two remain, so the answer is S_FALSE with fetched set to 2.
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].dwCookie, ca);
  EXPECT_EQ(got[1].dwCookie, cc);
  ComPtr<IDispatch> as_dispatch;
  EXPECT_EQ(got[0].pUnk->QueryInterface(IID_IDispatch, as_dispatch.out_void()), S_OK);
  // Each fetched pUnk carries one reference that the receiver must release.
  for (ULONG i = 0; i < fetched; ++i) got[i].pUnk->Release();
  // With fetched null, a count of 1 is allowed; at the end this gives S_FALSE.
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
  EXPECT_EQ(e->Next(2, got, nullptr), E_POINTER) << "several items need a count";

  ASSERT_EQ(e->Reset(), S_OK);
  // The position moves to 1 (c), and Clone copies that position. Skip(5) then runs e out but
  // leaves the copy at c.
  EXPECT_EQ(e->Skip(1), S_OK);
  ComPtr<IEnumConnections> copy;
  ASSERT_EQ(e->Clone(copy.out()), S_OK);
  EXPECT_EQ(e->Skip(5), S_FALSE);
  ASSERT_EQ(copy->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].dwCookie, cc);
  got[0].pUnk->Release();

  // Nothing advised: an empty list.
  point.Unadvise(ca);
  ComPtr<IEnumConnections> none;
  ASSERT_EQ(point.EnumConnections(none.out()), S_OK);
  fetched = 9;
  EXPECT_EQ(none->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(point.EnumConnections(nullptr), E_POINTER);
}

TEST(ConnectionPoint, RefusesASinkWithoutDispatch) {
  Holder holder;
  ConnectionPoint point(&holder, kEvents);
  Holder not_a_sink;
  DWORD cookie = 99;
  // The Holder offers no IDispatch, so Advise refuses it and still writes 0 to the cookie.
  EXPECT_EQ(point.Advise(&not_a_sink, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
}

}  // namespace
}  // namespace platform::com
