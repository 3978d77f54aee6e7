// zelvio_prop_page.h
//
// CZelvioPropPage, the control's one property page: the caption "常规" over a 250 × 62
// dialog-unit page that holds only a placeholder text. It changes nothing; the host draws it
// from what the page tells.
//
// Calls come on the host's thread that created it.
#pragma once

#include <vector>

#include "platform/com/com.h"

namespace zelvio {

class CZelvioPropPage final : public IPropertyPage, public platform::com::RefCounted {
 public:
  CZelvioPropPage();  // counts in the module's objects while it lives
  ~CZelvioPropPage() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT GetStaticText(UINT index, BSTR* text, RECT* where) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;

 private:
  std::vector<platform::com::ComPtr<IUnknown>> objects_;
};

}  // namespace zelvio
