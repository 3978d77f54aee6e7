/*
 * Turns a static description of a dispinterface into the work behind IDispatch and ITypeInfo. The
 * description gives the members, their DISPIDs, kinds and parameter types. GetIDsOfNames maps
 * names to DISPIDs. DispatchInvoke checks a call's flags and argument count, converts each
 * argument to its declared type and passes them in declaration order to a handler; InvokeEvent
 * makes the opposite call on a sink. PrintIdl renders an interface or a library as IDL text, and
 * TypeInfo answers type queries from a description it refers to rather than copies, so the
 * description must outlive it.
 */
#include "platform/com/dispatch_table.h"

#include <string.h>

#include <exception>

#include "platform/os/ascii.h"

namespace platform::com {

namespace {

// Names are ASCII in every table; a name with other characters matches none.
bool NameEquals(const char* ascii, const OLECHAR* name) {
  // The UTF-16 name is converted to UTF-8 and compared case-insensitively; a null name never
  // matches.
  return name && os::EqualsIgnoreCase(ascii, Utf16ToUtf8(name));
}

const char* VtName(VARTYPE vt) {
  switch (vt) {
    case VT_I4:
      return "long";
    case VT_BSTR:
      return "BSTR";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_EMPTY:
      return "void";
    default:
      // Every kind without a name of its own, such as VT_I2, prints as VARIANT.
      return "VARIANT";
  }
}

void FillException(EXCEPINFO* excep, const char* what) {
  if (!excep) return;
  // Zeroing leaves every field but scode and the description empty; if building the description
  // throws, it stays null and the throw is swallowed so the handler's failure is still reported.
  memset(excep, 0, sizeof *excep);
  excep->scode = E_UNEXPECTED;
  try {
    excep->bstrDescription = Bstr::FromUtf8(what).Detach();
  } catch (...) {
  }
}

}  // namespace

const MemberInfo* FindMember(const InterfaceInfo& info, DISPID dispid) {
  for (const MemberInfo& m : info.members)
    if (m.dispid == dispid) return &m;
  return nullptr;
}

HRESULT GetIDsOfNames(const InterfaceInfo& info, LPOLESTR* names, UINT count, DISPID* ids) {
  // Zero names succeed at once, before the pointers are checked.
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  // Every slot starts as DISPID_UNKNOWN, so a name that is not found is marked in place.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const MemberInfo* member = nullptr;
  for (const MemberInfo& m : info.members)
    if (NameEquals(m.name, names[0])) member = &m;
  if (!member) return DISP_E_UNKNOWNNAME;
  ids[0] = member->dispid;
  HRESULT hr = S_OK;
  // Names after the first are parameters of that member, and each gets its position as its DISPID.
  // For a method Seek(long pos) given names {"seek", "pos", "x"}, ids become {Seek's DISPID, 0,
  // DISPID_UNKNOWN} and the result is DISP_E_UNKNOWNNAME, with the found ids still filled in.
  for (UINT i = 1; i < count; ++i) {
    for (size_t p = 0; p < member->params.size(); ++p)
      if (NameEquals(member->params[p].name, names[i])) ids[i] = static_cast<DISPID>(p);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchInvoke(const InterfaceInfo& info, DISPID dispid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* arg_err,
                       const InvokeHandler& handler) {
  const MemberInfo* member = FindMember(info, dispid);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  // A null DISPPARAMS is treated as a call with no arguments.
  DISPPARAMS none{};
  if (!params) params = &none;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;

  INVOKEKIND kind;
  std::vector<VARTYPE> types;
  if (member->kind == MemberInfo::kMethod) {
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
    kind = INVOKE_FUNC;
    for (const ParamInfo& p : member->params) types.push_back(p.vt);
  } else if (flags & DISPATCH_PROPERTYPUT) {
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
    kind = INVOKE_PROPERTYPUT;
    types.push_back(member->type);
  } else if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
    if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
    kind = INVOKE_PROPERTYGET;
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (params->cArgs != types.size()) return DISP_E_BADPARAMCOUNT;

  std::vector<VARIANT> args(types.size());
  for (VARIANT& v : args) VariantInit(&v);
  auto clear_args = [&args] {
    for (VARIANT& v : args) VariantClear(&v);
  };
  for (size_t i = 0; i < types.size(); ++i) {
    // With 3 arguments, declaration index 0 reads slot 2 and index 2 reads slot 0, so args ends up
    // in declaration order.
    size_t slot = params->cArgs - 1 - i;  // rgvarg holds the last argument first
    HRESULT hr = ChangeType(params->rgvarg[slot], types[i], &args[i]);
    if (FAILED(hr)) {
      // arg_err reports the rgvarg index, not the declaration index, of the argument that failed
      // to convert.
      if (arg_err) *arg_err = static_cast<UINT>(slot);
      clear_args();
      return hr;
    }
  }

  VARIANT scratch;
  VariantInit(&scratch);
  // When the caller wants no result, the handler writes to scratch, which is cleared afterwards so
  // nothing it allocated leaks.
  VARIANT* out = result ? result : &scratch;
  VariantInit(out);
  HRESULT hr;
  // Exceptions never cross the interface: any throw from the handler becomes DISP_E_EXCEPTION with
  // its message in excep.
  try {
    hr = handler(*member, kind, args.data(), out);
  } catch (const std::exception& e) {
    FillException(excep, e.what());
    hr = DISP_E_EXCEPTION;
  } catch (...) {
    FillException(excep, "unexpected failure");
    hr = DISP_E_EXCEPTION;
  }
  clear_args();
  VariantClear(&scratch);
  return hr;
}

HRESULT InvokeEvent(IDispatch* sink, DISPID dispid, std::vector<VARIANT>& args) {
  // The copy is shallow and only reorders the variants to last-first; the caller keeps ownership
  // of what they hold.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT result;
  VariantInit(&result);
  UINT arg_err = 0;
  HRESULT hr =
      sink->Invoke(dispid, IID_NULL, 0x409, DISPATCH_METHOD, &params, &result, nullptr, &arg_err);
  // Whatever the sink returns is discarded.
  VariantClear(&result);
  return hr;
}

std::string PrintIdl(const InterfaceInfo& info) {
  std::string uuid = GuidToString(info.iid);
  // GuidToString wraps the 36 characters in braces; substr(1, 36) drops them for uuid().
  std::string out = "[\n  uuid(" + uuid.substr(1, 36) + ")";
  if (info.help) out += std::string(",\n  helpstring(\"") + info.help + "\")";
  out += "\n]\ndispinterface " + std::string(info.name) + " {\n  properties:\n";
  // Properties and methods print in separate sections, each in table order.
  for (const MemberInfo& m : info.members) {
    if (m.kind != MemberInfo::kProperty) continue;
    out += "    [id(" + std::to_string(m.dispid) + ")";
    if (m.help) out += std::string(", helpstring(\"") + m.help + "\")";
    out += std::string("] ") + VtName(m.type) + " " + m.name + ";\n";
  }
  out += "  methods:\n";
  for (const MemberInfo& m : info.members) {
    if (m.kind != MemberInfo::kMethod) continue;
    out += "    [id(" + std::to_string(m.dispid) + ")";
    if (m.help) out += std::string(", helpstring(\"") + m.help + "\")";
    out += std::string("] ") + VtName(m.type) + " " + m.name + "(";
    for (size_t i = 0; i < m.params.size(); ++i) {
      if (i) out += ", ";
      out += std::string(VtName(m.params[i].vt)) + " " + m.params[i].name;
    }
    out += ");\n";
  }
  out += "};\n";
  return out;
}

std::string PrintIdl(const TypeLibInfo& lib) {
  char lcid[16];
  snprintf(lcid, sizeof lcid, "0x%x", lib.lcid);
  std::string out = "[\n  uuid(" + GuidToString(lib.libid).substr(1, 36) + "),\n  version(" +
                    std::to_string(lib.major) + "." + std::to_string(lib.minor) + "),\n  lcid(" +
                    lcid + ")";
  if (lib.lib_flags & LIBFLAG_FCONTROL) out += ",\n  control";
  out += "\n]\nlibrary " + std::string(lib.name) + " {\n";
  for (const InterfaceInfo* i : lib.interfaces) out += "\n" + PrintIdl(*i);
  if (const CoClassInfo* c = lib.coclass) {
    out += "\n[\n  uuid(" + GuidToString(c->clsid).substr(1, 36) + ")";
    if (c->type_flags & TYPEFLAG_FCONTROL) out += ",\n  control";
    // A coclass without TYPEFLAG_FCANCREATE is marked noncreatable.
    if (!(c->type_flags & TYPEFLAG_FCANCREATE)) out += ",\n  noncreatable";
    out += "\n]\ncoclass " + std::string(c->name) + " {\n";
    if (c->default_interface)
      out += std::string("  [default] dispinterface ") + c->default_interface->name + ";\n";
    if (c->default_source)
      out += std::string("  [default, source] dispinterface ") + c->default_source->name + ";\n";
    out += "};\n";
  }
  out += "};\n";
  return out;
}

namespace {

// Serves one dispinterface's type information from its InterfaceInfo, with the locale and version
// fixed at creation.
class TypeInfo final : public ITypeInfo, public RefCounted {
 public:
  TypeInfo(const InterfaceInfo& info, LCID lcid, WORD major, WORD minor)
      : info_(info), lcid_(lcid), major_(major), minor_(minor) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
      *object = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT GetTypeAttr(TYPEATTR* attr) override {
    if (!attr) return E_POINTER;
    *attr =
        TYPEATTR{info_.iid,        lcid_,  TKIND_DISPATCH, static_cast<WORD>(info_.members.size()),
                 info_.type_flags, major_, minor_};
    return S_OK;
  }

  HRESULT GetMemberDesc(UINT index, MEMBERDESC* desc) override {
    if (!desc) return E_POINTER;
    if (index >= info_.members.size()) return TYPE_E_ELEMENTNOTFOUND;
    const MemberInfo& m = info_.members[index];
    *desc = MEMBERDESC{};
    desc->memid = m.dispid;
    desc->invkind = m.kind == MemberInfo::kMethod
                        ? INVOKE_FUNC
                        : static_cast<INVOKEKIND>(INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT);
    desc->vtResult = m.type;
    desc->cParams = static_cast<WORD>(m.params.size());
    for (size_t i = 0; i < m.params.size() && i < ZV_MAX_PARAMS; ++i)
      desc->vtParams[i] = m.params[i].vt;
    return S_OK;
  }

  HRESULT GetNames(DISPID memid, BSTR* names, UINT max_names, UINT* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    const MemberInfo* m = FindMember(info_, memid);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    return Guarded([&] {
      std::vector<const char*> all{m->name};
      for (const ParamInfo& p : m->params) all.push_back(p.name);
      // The member's name comes first, then each parameter's. With max_names 2 and a
      // three-parameter member, only the name and the first parameter are returned and count is 2.
      for (UINT i = 0; i < all.size() && i < max_names; ++i) {
        names[i] = Bstr::FromUtf8(all[i]).Detach();
        ++*count;
      }
      return S_OK;
    });
  }

  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) override {
    return com::GetIDsOfNames(info_, names, count, ids);
  }

  HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* doc_string) override {
    const char* n = info_.name;
    const char* help = info_.help;
    // MEMBERID_NIL selects the interface's own name and help; any other id selects that member's.
    if (memid != MEMBERID_NIL) {
      const MemberInfo* m = FindMember(info_, memid);
      if (!m) return TYPE_E_ELEMENTNOTFOUND;
      n = m->name;
      help = m->help;
    }
    return Guarded([&] {
      if (name) *name = Bstr::FromUtf8(n).Detach();
      // A null output pointer is skipped, and a member without help yields a null doc string.
      if (doc_string) *doc_string = help ? Bstr::FromUtf8(help).Detach() : nullptr;
      return S_OK;
    });
  }

  HRESULT GetIdlText(BSTR* text) override {
    if (!text) return E_POINTER;
    return Guarded([&] {
      *text = Bstr::FromUtf8(PrintIdl(info_)).Detach();
      return S_OK;
    });
  }

 private:
  const InterfaceInfo& info_;
  const LCID lcid_;
  const WORD major_;
  const WORD minor_;
};

}  // namespace

ITypeInfo* NewTypeInfo(const InterfaceInfo& info, LCID lcid, WORD major, WORD minor) {
  return new TypeInfo(info, lcid, major, minor);
}

}  // namespace platform::com
