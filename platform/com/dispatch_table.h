// dispatch_table.h
//
// One metadata table per dispinterface (members, DISPIDs, argument names and types, help
// strings) and the operations that it drives: name lookup, checked invocation, type
// information and IDL-like text. Tables are constants built once; the functions only read them.
//
// Thread-safe (the tables are immutable).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace platform::com {

struct ParamInfo {
  const char* name;
  VARTYPE vt;  // VT_I4 (long) or VT_BSTR
};

struct MemberInfo {
  enum Kind { kMethod, kProperty };
  DISPID dispid;
  const char* name;
  Kind kind;
  VARTYPE type;  // a method's result (VT_EMPTY: none) or the property's type
  std::vector<ParamInfo> params;
  const char* help = nullptr;
};

struct InterfaceInfo {
  const char* name;
  GUID iid;
  std::vector<MemberInfo> members;  // in table order
  WORD type_flags = TYPEFLAG_FDISPATCHABLE;
  const char* help = nullptr;
};

struct CoClassInfo {
  const char* name;
  GUID clsid;
  WORD type_flags;
  const InterfaceInfo* default_interface;
  const InterfaceInfo* default_source;
};

struct TypeLibInfo {
  const char* name;
  GUID libid;
  WORD major;
  WORD minor;
  LCID lcid;
  WORD lib_flags;
  std::vector<const InterfaceInfo*> interfaces;
  const CoClassInfo* coclass;
};

const MemberInfo* FindMember(const InterfaceInfo& info, DISPID dispid);

// COM's GetIDsOfNames: names[0] is a member (matched without regard to case), the others its
// arguments (their positions). Unknown names give DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
HRESULT GetIDsOfNames(const InterfaceInfo& info, LPOLESTR* names, UINT count, DISPID* ids);

// Called with the member, the access (INVOKE_FUNC, _PROPERTYGET or _PROPERTYPUT) and the
// arguments in declaration order, already converted to the declared types (a put has one).
// The handler fills `result` (already empty) for methods with a result and for gets.
using InvokeHandler = std::function<HRESULT(const MemberInfo& member, INVOKEKIND kind,
                                            VARIANT* args, VARIANT* result)>;

// COM's Invoke against the table: arguments arrive last first; a property put carries one
// argument named DISPID_PROPERTYPUT; METHOD|PROPERTYGET is accepted for methods and gets, as
// script hosts call. A wrong count, a named argument elsewhere or an argument that does not
// convert gives its DISP_E_ code (`arg_err` the argument's index in rgvarg) and calls nothing.
// An exception from the handler becomes DISP_E_EXCEPTION with `excep` filled.
HRESULT DispatchInvoke(const InterfaceInfo& info, DISPID dispid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* arg_err,
                       const InvokeHandler& handler);

// Calls `dispid` of the event interface on `sink` with `args` in declaration order.
HRESULT InvokeEvent(IDispatch* sink, DISPID dispid, std::vector<VARIANT>& args);

// The IDL-like text of one dispinterface, or of a whole library.
std::string PrintIdl(const InterfaceInfo& info);
std::string PrintIdl(const TypeLibInfo& lib);

// A type-information object for one table (a new reference, never null).
ITypeInfo* NewTypeInfo(const InterfaceInfo& info, LCID lcid, WORD major, WORD minor);

}  // namespace platform::com
