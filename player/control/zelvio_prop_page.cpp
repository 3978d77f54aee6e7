/*
 * Implements the one property page as a reference-counted object that holds the module lock for
 * its whole life. QueryInterface exposes only IUnknown and IPropertyPage. The page keeps
 * references to the objects the host hands it, reports a caption, a size and one placeholder text,
 * is never dirty, and applies nothing.
 */
#include "player/control/zelvio_prop_page.h"

#include "player/control/zelvio_app.h"
#include "player/control/zelvio_lib.h"

namespace zelvio {

namespace {

// Dialog 200: 250 × 62 dialog units, one static text at (7, 25), 229 × 16.
constexpr SIZE kPageSize{250, 62};
// As left, top, right, bottom this gives (7, 25, 236, 41) in dialog units.
constexpr RECT kPlaceholderRect{7, 25, 7 + 229, 25 + 16};
constexpr char kPlaceholder[] = "TODO: 将用于操作 Zelvio Control 的属性的控件放置在此对话框上。";

}  // namespace

CZelvioPropPage::CZelvioPropPage() { ModuleObjects().Lock(); }

CZelvioPropPage::~CZelvioPropPage() { ModuleObjects().Unlock(); }

HRESULT CZelvioPropPage::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
    *object = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CZelvioPropPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count && !objects) return E_POINTER;
  // The new list is built before the swap, so a failure partway leaves the old set in place; a
  // count of zero releases every held object.
  return platform::com::Guarded([&] {
    std::vector<platform::com::ComPtr<IUnknown>> kept;
    for (ULONG i = 0; i < count; ++i) kept.emplace_back(objects[i]);
    objects_.swap(kept);
    return S_OK;
  });
}

HRESULT CZelvioPropPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  return platform::com::Guarded([&] {
    *info = PROPPAGEINFO{};
    // Detach hands ownership of the string to the caller.
    info->pszTitle = platform::com::Bstr::FromUtf8(kPropPageCaption).Detach();
    info->size = kPageSize;
    return S_OK;
  });
}

HRESULT CZelvioPropPage::GetStaticText(UINT index, BSTR* text, RECT* where) {
  if (!text || !where) return E_POINTER;
  *text = nullptr;
  // Only index 0 exists; because *text was set to null first, the caller sees null on
  // E_INVALIDARG.
  if (index != 0) return E_INVALIDARG;
  return platform::com::Guarded([&] {
    *text = platform::com::Bstr::FromUtf8(kPlaceholder).Detach();
    *where = kPlaceholderRect;
    return S_OK;
  });
}

HRESULT CZelvioPropPage::IsPageDirty() { return S_FALSE; }

HRESULT CZelvioPropPage::Apply() { return S_OK; }

}  // namespace zelvio
