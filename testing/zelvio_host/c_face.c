/* A C host's calls into the control, through the interfaces' function tables only. */
#include <stddef.h>

#include "player/api/zelvio_com.h"

HRESULT zelvio_host_drive_from_c(IUnknown* control, LONG* sound_state, DISPID* play_video_id,
                                 DWORD* misc_status) {
  IDispatch* dispatch = NULL;
  IControlInfo* info = NULL;
  /* A failed QueryInterface returns at once; after that each step runs only while hr holds
     success, so the first failure skips the rest and is the value returned. */
  HRESULT hr = control->lpVtbl->QueryInterface(control, &IID_IDispatch, (void**)&dispatch);
  if (FAILED(hr)) return hr;

  /* "pLAYvIDEO": names match without regard to case. */
  OLECHAR name[] = {'p', 'L', 'A', 'Y', 'v', 'I', 'D', 'E', 'O', 0};
  LPOLESTR names[1] = {name};
  /* Fills *play_video_id, which the caller compares with the id it expects. */
  hr = dispatch->lpVtbl->GetIDsOfNames(dispatch, &IID_NULL, names, 1, 0x409, play_video_id);

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.u.lVal = 1;
  DISPID put = DISPID_PROPERTYPUT;
  /* A property put takes the single named argument DISPID_PROPERTYPUT; this sets SoundState to 1
     through its fixed dispatch id rather than by name. */
  DISPPARAMS put_params = {&value, &put, 1, 1};
  if (SUCCEEDED(hr))
    hr = dispatch->lpVtbl->Invoke(dispatch, ZELVIO_DISPID_SOUNDSTATE, &IID_NULL, 0x409,
                                  DISPATCH_PROPERTYPUT, &put_params, NULL, NULL, NULL);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS no_args = {NULL, NULL, 0, 0};
  if (SUCCEEDED(hr))
    hr = dispatch->lpVtbl->Invoke(dispatch, ZELVIO_DISPID_SOUNDSTATE, &IID_NULL, 0x409,
                                  DISPATCH_METHOD | DISPATCH_PROPERTYGET, &no_args, &result, NULL,
                                  NULL);
  /* A result of any other type reads back as -1. */
  if (SUCCEEDED(hr)) *sound_state = result.vt == VT_I4 ? result.u.lVal : -1;
  VariantClear(&result);
  /* The dispatch pointer is released whether or not the calls succeeded; IControlInfo is asked for
     only when everything so far succeeded. */
  dispatch->lpVtbl->Release(dispatch);

  if (SUCCEEDED(hr))
    hr = control->lpVtbl->QueryInterface(control, &IID_IControlInfo, (void**)&info);
  if (SUCCEEDED(hr)) {
    hr = info->lpVtbl->GetMiscStatus(info, misc_status);
    info->lpVtbl->Release(info);
  }
  return hr;
}
