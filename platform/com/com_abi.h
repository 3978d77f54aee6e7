/* com_abi.h
 *
 * The binary face of the player's component layer: the types, result codes and interfaces
 * that a host and libzelvio.so pass to each other. Every interface is a pointer to a table of
 * functions whose first three are QueryInterface, AddRef and Release. In C++ an interface is a
 * class of pure virtual functions without a virtual destructor, whose table has exactly that
 * layout; in C it is a struct holding `lpVtbl`, so C hosts call through the same tables
 * (`p->lpVtbl->Release(p)`).
 *
 * Strings cross as BSTR: UTF-16 with its byte length stored in the 4 bytes before the text and a
 * terminating zero, allocated with malloc, so either side frees what the other allocated.
 *
 * This header is valid C and C++.
 */
#ifndef ZELVIO_COM_ABI_H
#define ZELVIO_COM_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int32_t BOOL;
typedef unsigned int UINT;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
#ifdef __cplusplus
typedef char16_t OLECHAR;
#else
typedef uint16_t OLECHAR;
#endif
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID CATID;
#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#endif

/* Result codes. */
#define ZV_HR(x) ((HRESULT)(uint32_t)(x))
#define S_OK ZV_HR(0)
#define S_FALSE ZV_HR(1)
#define TRUE 1
#define FALSE 0
#define E_NOTIMPL ZV_HR(0x80004001)
#define E_NOINTERFACE ZV_HR(0x80004002)
#define E_POINTER ZV_HR(0x80004003)
#define E_FAIL ZV_HR(0x80004005)
#define E_UNEXPECTED ZV_HR(0x8000FFFF)
#define E_OUTOFMEMORY ZV_HR(0x8007000E)
#define E_INVALIDARG ZV_HR(0x80070057)
#define CLASS_E_NOAGGREGATION ZV_HR(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ZV_HR(0x80040111)
#define REGDB_E_CLASSNOTREG ZV_HR(0x80040154)
#define REGDB_E_IIDNOTREG ZV_HR(0x80040155)
#define CO_E_CLASSSTRING ZV_HR(0x800401F3)
#define CO_E_DLLNOTFOUND ZV_HR(0x800401F8)
#define CO_E_ERRORINDLL ZV_HR(0x800401F9)
#define CONNECT_E_NOCONNECTION ZV_HR(0x80040200)
#define CONNECT_E_CANNOTCONNECT ZV_HR(0x80040202)
#define SELFREG_E_TYPELIB ZV_HR(0x80040200)
#define SELFREG_E_CLASS ZV_HR(0x80040201)
#define DISP_E_UNKNOWNINTERFACE ZV_HR(0x80020001)
#define DISP_E_MEMBERNOTFOUND ZV_HR(0x80020003)
#define DISP_E_PARAMNOTFOUND ZV_HR(0x80020004)
#define DISP_E_TYPEMISMATCH ZV_HR(0x80020005)
#define DISP_E_UNKNOWNNAME ZV_HR(0x80020006)
#define DISP_E_NONAMEDARGS ZV_HR(0x80020007)
#define DISP_E_BADVARTYPE ZV_HR(0x80020008)
#define DISP_E_EXCEPTION ZV_HR(0x80020009)
#define DISP_E_OVERFLOW ZV_HR(0x8002000A)
#define DISP_E_BADINDEX ZV_HR(0x8002000B)
#define DISP_E_BADPARAMCOUNT ZV_HR(0x8002000E)
#define TYPE_E_ELEMENTNOTFOUND ZV_HR(0x8002802B)
#define TYPE_E_LIBNOTREGISTERED ZV_HR(0x8002801D)
/* A system error code as a result: 0x80070000 with the code's low 16 bits. */
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? (HRESULT)(x) : ZV_HR((((uint32_t)(x)) & 0x0000FFFFu) | 0x80070000u))
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

/* Variants: the kinds that cross this interface. */
enum {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13
};
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

struct IUnknown;
struct IDispatch;

typedef struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    int16_t iVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    struct IUnknown* punkVal;
    struct IDispatch* pdispVal;
    int64_t llVal;
    void* reserved[2];
  } u;
} VARIANT;
typedef VARIANT VARIANTARG;

/* Dispatch. */
#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_VALUE ((DISPID)0)
#define DISPID_PROPERTYPUT ((DISPID)-3)
#define MEMBERID_NIL DISPID_UNKNOWN
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

typedef struct DISPPARAMS {
  VARIANTARG* rgvarg;        /* arguments, last one first */
  DISPID* rgdispidNamedArgs; /* DISPIDs of the first cNamedArgs of rgvarg */
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  HRESULT scode;
} EXCEPINFO;

/* What a type describes, and what kind of access a member is. */
typedef enum TYPEKIND { TKIND_DISPATCH = 4, TKIND_COCLASS = 5 } TYPEKIND;
typedef enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4
} INVOKEKIND;
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FCONTROL 0x20
#define TYPEFLAG_FDISPATCHABLE 0x1000
#define LIBFLAG_FCONTROL 0x2
#define ZV_MAX_PARAMS 8

typedef struct TYPEATTR {
  GUID guid;
  LCID lcid;
  TYPEKIND typekind;
  WORD cFuncs; /* members, properties counted once */
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
} TYPEATTR;

typedef struct MEMBERDESC {
  DISPID memid;
  INVOKEKIND invkind; /* INVOKE_FUNC, or GET|PUT for a property */
  VARTYPE vtResult;   /* VT_EMPTY: returns nothing */
  WORD cParams;
  VARTYPE vtParams[ZV_MAX_PARAMS];
} MEMBERDESC;

typedef struct CAUUID {
  ULONG cElems;
  GUID* pElems; /* malloc'ed; the caller frees it */
} CAUUID;

/* One advised sink, as an enumerator of connections hands it out (pUnk holds a reference the
 * receiver releases). */
typedef struct CONNECTDATA {
  struct IUnknown* pUnk;
  DWORD dwCookie;
} CONNECTDATA;

typedef struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;

typedef struct SIZE {
  LONG cx;
  LONG cy;
} SIZE;

typedef struct PROPPAGEINFO {
  BSTR pszTitle;
  SIZE size; /* dialog units */
  BSTR pszDocString;
} PROPPAGEINFO;

/* Mouse and key input that a host forwards to an activated control. */
enum {
  ZV_MOUSE_LEFT_DOWN = 1,
  ZV_MOUSE_RIGHT_DOWN = 2,
  ZV_MOUSE_LEFT_DOUBLE = 3,
  ZV_MOUSE_LEFT_UP = 4,
  ZV_MOUSE_MOVE = 5
};

/* Interface identities (com_abi.cpp). */
extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IDispatch;
extern const IID IID_ITypeInfo;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IEnumConnectionPoints;
extern const IID IID_IEnumConnections;
extern const IID IID_IControlInfo;
extern const IID IID_IPropertyPage;
extern const IID IID_IHostWindow;
extern const IID IID_IMessageLoop;
extern const IID IID_IPersistState;

#ifdef __cplusplus
} /* extern "C" */

/* ---- C++: interfaces as classes of pure virtual functions. ---- */

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  /* Locks (TRUE) or unlocks the module in memory; locks are counted. */
  virtual HRESULT LockServer(BOOL lock) = 0;
};

/* The small type-information interface: one dispinterface's members. */
struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR* attr) = 0;
  virtual HRESULT GetMemberDesc(UINT index, MEMBERDESC* desc) = 0;
  /* The member's name, then its arguments' names. */
  virtual HRESULT GetNames(DISPID memid, BSTR* names, UINT max_names, UINT* count) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) = 0;
  /* MEMBERID_NIL: the type's own name and help string. */
  virtual HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* doc_string) = 0;
  /* The type as IDL-like text. */
  virtual HRESULT GetIdlText(BSTR* text) = 0;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, UINT* arg_err) = 0;
};

struct IConnectionPointContainer;
struct IConnectionPoint;

/* Enumerators: Next hands out up to `count` items, each with a reference the receiver
 * releases, and answers S_FALSE when fewer were left (`fetched` may be null only when `count`
 * is 1); Skip answers S_FALSE when it ran past the end; a clone starts where its original
 * stands. An enumerator lists what there was when it was made. */
struct IEnumConnections : IUnknown {
  virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** copy) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;
};

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** enumerator) = 0;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;
};

/* What a host asks a control class about itself. */
struct IControlInfo : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  virtual HRESULT GetTypeLibAttr(GUID* libid, WORD* major, WORD* minor) = 0;
  virtual HRESULT GetUserType(BSTR* name) = 0;
  virtual HRESULT GetMiscStatus(DWORD* status) = 0;
  virtual HRESULT GetPages(CAUUID* pages) = 0;
  /* The default source (event) interface. */
  virtual HRESULT GetEventTypeInfo(LCID lcid, ITypeInfo** info) = 0;
};

/* A property page: the host draws it from what this tells. */
struct IPropertyPage : IUnknown {
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  /* The page's static text and where it sits (dialog units); index from 0. */
  virtual HRESULT GetStaticText(UINT index, BSTR* text, RECT* where) = 0;
  virtual HRESULT IsPageDirty() = 0; /* S_FALSE: nothing changed */
  virtual HRESULT Apply() = 0;
};

/* A control's window inside the host. `parent` is an X11 window id owned by the host, or 0:
 * the control then makes a top-level window of its own. Deactivation destroys the window.
 * Repaint draws the view again (a host calls it on its window's expose event; the name keeps
 * clear of Xlib's event macros, so hosts include both headers in either order). */
struct IHostWindow : IUnknown {
  virtual HRESULT Activate(uint64_t parent, const RECT* where) = 0;
  virtual HRESULT Move(const RECT* where) = 0;
  virtual HRESULT Mouse(UINT kind, LONG x, LONG y) = 0;
  virtual HRESULT KeyDown(UINT key_sym) = 0;
  virtual HRESULT Repaint() = 0;
  virtual HRESULT Deactivate() = 0;
};

/* The control's message queue, run by the host's loop on the control's thread. */
struct IMessageLoop : IUnknown {
  /* A descriptor that polls readable while a message or a timer is due. */
  virtual HRESULT GetDescriptor(int* fd) = 0;
  /* Handles every message and timer that is due; S_FALSE when there was none. */
  virtual HRESULT DispatchDue() = 0;
};

/* An object's persistent state as bytes. */
struct IPersistState : IUnknown {
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(const uint8_t* data, ULONG size) = 0;
  /* `written` gets the size even when the buffer is too small (E_INVALIDARG then). */
  virtual HRESULT Save(uint8_t* buffer, ULONG capacity, ULONG* written) = 0;
};

#else /* ---- C: the same tables, spelled out. ---- */

#define ZV_C_UNKNOWN_METHODS(T)                                    \
  HRESULT (*QueryInterface)(T * This, REFIID riid, void** object); \
  ULONG (*AddRef)(T * This);                                       \
  ULONG (*Release)(T * This);

typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
  ZV_C_UNKNOWN_METHODS(IUnknown)
} IUnknownVtbl;
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
  ZV_C_UNKNOWN_METHODS(IClassFactory)
  HRESULT (*CreateInstance)(IClassFactory* This, IUnknown* outer, REFIID riid, void** object);
  HRESULT (*LockServer)(IClassFactory* This, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};

typedef struct ITypeInfo ITypeInfo;
typedef struct ITypeInfoVtbl {
  ZV_C_UNKNOWN_METHODS(ITypeInfo)
  HRESULT (*GetTypeAttr)(ITypeInfo* This, TYPEATTR* attr);
  HRESULT (*GetMemberDesc)(ITypeInfo* This, UINT index, MEMBERDESC* desc);
  HRESULT (*GetNames)(ITypeInfo* This, DISPID memid, BSTR* names, UINT max_names, UINT* count);
  HRESULT (*GetIDsOfNames)(ITypeInfo* This, LPOLESTR* names, UINT count, DISPID* ids);
  HRESULT (*GetDocumentation)(ITypeInfo* This, DISPID memid, BSTR* name, BSTR* doc_string);
  HRESULT (*GetIdlText)(ITypeInfo* This, BSTR* text);
} ITypeInfoVtbl;
struct ITypeInfo {
  const ITypeInfoVtbl* lpVtbl;
};

typedef struct IDispatch IDispatch;
typedef struct IDispatchVtbl {
  ZV_C_UNKNOWN_METHODS(IDispatch)
  HRESULT (*GetTypeInfoCount)(IDispatch* This, UINT* count);
  HRESULT (*GetTypeInfo)(IDispatch* This, UINT index, LCID lcid, ITypeInfo** info);
  HRESULT(*GetIDsOfNames)
  (IDispatch* This, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
  HRESULT(*Invoke)
  (IDispatch* This, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
   VARIANT* result, EXCEPINFO* excep, UINT* arg_err);
} IDispatchVtbl;
struct IDispatch {
  const IDispatchVtbl* lpVtbl;
};

typedef struct IConnectionPointContainer IConnectionPointContainer;
typedef struct IConnectionPoint IConnectionPoint;

typedef struct IEnumConnections IEnumConnections;
typedef struct IEnumConnectionsVtbl {
  ZV_C_UNKNOWN_METHODS(IEnumConnections)
  HRESULT (*Next)(IEnumConnections* This, ULONG count, CONNECTDATA* items, ULONG* fetched);
  HRESULT (*Skip)(IEnumConnections* This, ULONG count);
  HRESULT (*Reset)(IEnumConnections* This);
  HRESULT (*Clone)(IEnumConnections* This, IEnumConnections** copy);
} IEnumConnectionsVtbl;
struct IEnumConnections {
  const IEnumConnectionsVtbl* lpVtbl;
};

typedef struct IEnumConnectionPoints IEnumConnectionPoints;
typedef struct IEnumConnectionPointsVtbl {
  ZV_C_UNKNOWN_METHODS(IEnumConnectionPoints)
  HRESULT (*Next)
  (IEnumConnectionPoints* This, ULONG count, IConnectionPoint** items, ULONG* fetched);
  HRESULT (*Skip)(IEnumConnectionPoints* This, ULONG count);
  HRESULT (*Reset)(IEnumConnectionPoints* This);
  HRESULT (*Clone)(IEnumConnectionPoints* This, IEnumConnectionPoints** copy);
} IEnumConnectionPointsVtbl;
struct IEnumConnectionPoints {
  const IEnumConnectionPointsVtbl* lpVtbl;
};

typedef struct IConnectionPointVtbl {
  ZV_C_UNKNOWN_METHODS(IConnectionPoint)
  HRESULT (*GetConnectionInterface)(IConnectionPoint* This, IID* iid);
  HRESULT(*GetConnectionPointContainer)
  (IConnectionPoint* This, IConnectionPointContainer** container);
  HRESULT (*Advise)(IConnectionPoint* This, IUnknown* sink, DWORD* cookie);
  HRESULT (*Unadvise)(IConnectionPoint* This, DWORD cookie);
  HRESULT (*EnumConnections)(IConnectionPoint* This, IEnumConnections** enumerator);
} IConnectionPointVtbl;
struct IConnectionPoint {
  const IConnectionPointVtbl* lpVtbl;
};

typedef struct IConnectionPointContainerVtbl {
  ZV_C_UNKNOWN_METHODS(IConnectionPointContainer)
  HRESULT(*EnumConnectionPoints)
  (IConnectionPointContainer* This, IEnumConnectionPoints** enumerator);
  HRESULT(*FindConnectionPoint)
  (IConnectionPointContainer* This, REFIID riid, IConnectionPoint** point);
} IConnectionPointContainerVtbl;
struct IConnectionPointContainer {
  const IConnectionPointContainerVtbl* lpVtbl;
};

typedef struct IControlInfo IControlInfo;
typedef struct IControlInfoVtbl {
  ZV_C_UNKNOWN_METHODS(IControlInfo)
  HRESULT (*GetClassID)(IControlInfo* This, CLSID* clsid);
  HRESULT (*GetTypeLibAttr)(IControlInfo* This, GUID* libid, WORD* major, WORD* minor);
  HRESULT (*GetUserType)(IControlInfo* This, BSTR* name);
  HRESULT (*GetMiscStatus)(IControlInfo* This, DWORD* status);
  HRESULT (*GetPages)(IControlInfo* This, CAUUID* pages);
  HRESULT (*GetEventTypeInfo)(IControlInfo* This, LCID lcid, ITypeInfo** info);
} IControlInfoVtbl;
struct IControlInfo {
  const IControlInfoVtbl* lpVtbl;
};

typedef struct IPropertyPage IPropertyPage;
typedef struct IPropertyPageVtbl {
  ZV_C_UNKNOWN_METHODS(IPropertyPage)
  HRESULT (*SetObjects)(IPropertyPage* This, ULONG count, IUnknown** objects);
  HRESULT (*GetPageInfo)(IPropertyPage* This, PROPPAGEINFO* info);
  HRESULT (*GetStaticText)(IPropertyPage* This, UINT index, BSTR* text, RECT* where);
  HRESULT (*IsPageDirty)(IPropertyPage* This);
  HRESULT (*Apply)(IPropertyPage* This);
} IPropertyPageVtbl;
struct IPropertyPage {
  const IPropertyPageVtbl* lpVtbl;
};

typedef struct IHostWindow IHostWindow;
typedef struct IHostWindowVtbl {
  ZV_C_UNKNOWN_METHODS(IHostWindow)
  HRESULT (*Activate)(IHostWindow* This, uint64_t parent, const RECT* where);
  HRESULT (*Move)(IHostWindow* This, const RECT* where);
  HRESULT (*Mouse)(IHostWindow* This, UINT kind, LONG x, LONG y);
  HRESULT (*KeyDown)(IHostWindow* This, UINT key_sym);
  HRESULT (*Repaint)(IHostWindow* This);
  HRESULT (*Deactivate)(IHostWindow* This);
} IHostWindowVtbl;
struct IHostWindow {
  const IHostWindowVtbl* lpVtbl;
};

typedef struct IMessageLoop IMessageLoop;
typedef struct IMessageLoopVtbl {
  ZV_C_UNKNOWN_METHODS(IMessageLoop)
  HRESULT (*GetDescriptor)(IMessageLoop* This, int* fd);
  HRESULT (*DispatchDue)(IMessageLoop* This);
} IMessageLoopVtbl;
struct IMessageLoop {
  const IMessageLoopVtbl* lpVtbl;
};

typedef struct IPersistState IPersistState;
typedef struct IPersistStateVtbl {
  ZV_C_UNKNOWN_METHODS(IPersistState)
  HRESULT (*InitNew)(IPersistState* This);
  HRESULT (*Load)(IPersistState* This, const uint8_t* data, ULONG size);
  HRESULT (*Save)(IPersistState* This, uint8_t* buffer, ULONG capacity, ULONG* written);
} IPersistStateVtbl;
struct IPersistState {
  const IPersistStateVtbl* lpVtbl;
};

#undef ZV_C_UNKNOWN_METHODS
#endif /* __cplusplus */

#ifdef __cplusplus
extern "C" {
#endif
/* BSTR helpers (malloc'ed, so host and library free each other's). */
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocString(const OLECHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
void VariantInit(VARIANT* v);
/* Frees what the variant owns (a BSTR, an interface reference) and empties it. */
HRESULT VariantClear(VARIANT* v);
#ifdef __cplusplus
}
#endif

#endif /* ZELVIO_COM_ABI_H */
