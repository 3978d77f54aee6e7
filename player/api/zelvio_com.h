/* zelvio_com.h
 *
 * libzelvio.so as an in-process component server: the four entry points a host calls, the
 * host's side (finding and creating classes through the registry file), and the identities
 * and dispatch IDs of the control Zelvio, its type library and its property page. Hosts
 * register the library (DllRegisterServer), create the control by its ProgID or CLSID and
 * drive it through the interfaces of the ABI header included below, from C or C++. The
 * library exports everything declared here and there: the interface IDs, the BSTR and
 * variant helpers and the host's side; `pkg-config --cflags --libs zelvio` is all a host needs.
 *
 * Valid C and C++.
 */
#ifndef ZELVIO_COM_H
#define ZELVIO_COM_H

#include "platform/com/com_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZELVIO_COM_API __attribute__((visibility("default")))

/* Writes the type library, the control and its property page, and the control's
 * safe-for-initialising and safe-for-scripting marks into the registry file. */
ZELVIO_COM_API HRESULT DllRegisterServer(void);
/* Removes them again; the two categories themselves stay. */
ZELVIO_COM_API HRESULT DllUnregisterServer(void);
/* The class object (IClassFactory) of the control or of its property page. */
ZELVIO_COM_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
/* S_OK when no control or page lives and no server lock is held. */
ZELVIO_COM_API HRESULT DllCanUnloadNow(void);

/* ---- The host's side ----
 * Classes are found through the registry file: the file ZELVIO_REGISTRY names, else
 * registry.ini in $XDG_CONFIG_HOME/zelvio/ (~/.config/zelvio/). A class's server is the shared
 * object named by absolute path in the file; it is loaded once and asked for the class object
 * through its DllGetClassObject. Call these on the thread that uses the objects. */

/* The CLSID registered for `prog_id` (UTF-8, e.g. ZELVIO_PROGID_CTRL): S_OK,
 * REGDB_E_CLASSNOTREG when it is not registered, CO_E_CLASSSTRING for an empty or malformed
 * name. */
ZELVIO_COM_API HRESULT CLSIDFromProgID(const char* prog_id, CLSID* clsid);
/* The class object of a registered class (riid: usually IID_IClassFactory). */
ZELVIO_COM_API HRESULT CoGetClassObject(REFCLSID clsid, REFIID riid, void** object);
/* A new object of a registered class, queried for `riid`; `outer` must be null. */
ZELVIO_COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid,
                                        void** object);
/* Unloads the servers whose DllCanUnloadNow agrees (libzelvio.so itself stays loaded). */
ZELVIO_COM_API void CoFreeUnusedLibraries(void);

/* Identities, as initialisers: `const CLSID c = ZELVIO_CLSID_ZELVIO;`. */
#define ZELVIO_LIBID_ZELVIOLIB                                                     \
  {                                                                                \
    0x2303B2D8, 0xA932, 0x4BD2, { 0xBB, 0xA6, 0x59, 0x3F, 0x22, 0x71, 0x56, 0xBE } \
  }
#define ZELVIO_DIID_DZELVIO                                                        \
  {                                                                                \
    0x418FD8C4, 0x22F3, 0x40BB, { 0xA2, 0xE9, 0x5F, 0x0C, 0x96, 0xAC, 0x37, 0xBD } \
  }
#define ZELVIO_DIID_DZELVIOEVENTS                                                  \
  {                                                                                \
    0x5BB67E72, 0xDF1B, 0x4FDA, { 0x87, 0x45, 0x97, 0x2B, 0x19, 0xC9, 0x2A, 0xA3 } \
  }
#define ZELVIO_CLSID_ZELVIO                                                        \
  {                                                                                \
    0x91D47772, 0xCF16, 0x44B1, { 0x95, 0xC0, 0xAE, 0x6C, 0x91, 0x28, 0x46, 0x40 } \
  }
#define ZELVIO_CLSID_ZELVIOPROPPAGE                                                \
  {                                                                                \
    0x4BE7F4D9, 0xBDB0, 0x4638, { 0xA7, 0xB8, 0x80, 0xAA, 0x36, 0x1A, 0x1E, 0xC0 } \
  }
#define ZELVIO_CATID_SAFE_FOR_INITIALIZING                                         \
  {                                                                                \
    0x7DD95802, 0x9882, 0x11CF, { 0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4 } \
  }
#define ZELVIO_CATID_SAFE_FOR_SCRIPTING                                            \
  {                                                                                \
    0x7DD95801, 0x9882, 0x11CF, { 0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4 } \
  }
#define ZELVIO_PROGID_CTRL "ZELVIO.ZelvioCtrl.1"
#define ZELVIO_PROGID_PROPPAGE "ZELVIO.ZelvioPropPage.1"

/* Dispatch IDs of _DZelvio's properties and of _DZelvioEvents (methods: see the type
 * information). */
enum {
  ZELVIO_DISPID_SOUNDSTATE = 6,
  ZELVIO_DISPID_TALKSTATE = 7,
  ZELVIO_DISPID_RECORDSTATE = 8,
  ZELVIO_DISPID_VIDEOSTATE = 17,
  ZELVIO_DISPID_RECFILEPATH = 18,
  ZELVIO_DISPID_RECFILELEN = 24,
  ZELVIO_DISPID_RECTIMELEN = 25,
  ZELVIO_DISPID_RESERVEDSPACE = 26,
  ZELVIO_DISPID_RECCOVER = 27,
  ZELVIO_EVENTID_MESSAGENOTIFY = 1,
  ZELVIO_EVENTID_ONCAMERASEARCHED = 2
};

#ifdef __cplusplus
}
#endif

#endif /* ZELVIO_COM_H */
