/*
 * Implements the enumerators of connection points and of connections as one template over the item
 * type. Each enumerator keeps its own copy of the list taken at creation, holds one reference per
 * item for its lifetime and hands every item it returns out with a further reference for the
 * receiver. A Traits type supplies the interface id and how to add and drop an item's reference.
 * Clone copies both the list and the current position.
 */
#include "platform/com/enumerators.h"

#include <algorithm>

namespace platform::com {

namespace {

// What the two enumerators share: a list of items and a position in it. `Traits` says how an
// item is handed out (with a reference for the receiver).
template <typename Interface, typename Item, typename Traits>
class Enumerator final : public Interface, public RefCounted {
 public:
  // Takes a reference to every item, and the destructor drops the same references. Items therefore
  // stay alive even after they leave the source list.
  Enumerator(std::vector<Item> items, size_t position)
      : items_(std::move(items)), position_(position) {
    for (Item& item : items_) Traits::AddRef(item);
  }
  ~Enumerator() override {
    for (Item& item : items_) Traits::Release(item);
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == Traits::Iid()) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  // Copies items from the current position, adding a reference to each. With 3 items at position 1
  // and count 3, it copies 2, sets fetched to 2 and returns S_FALSE.
  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    // fetched is cleared before this check, so it reads 0 even on E_POINTER. Without fetched, only
    // count 1 is allowed.
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) {
      out[n] = items_[position_++];
      Traits::AddRef(out[n]);
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // The move is capped at the end: with 2 items at position 1, Skip(5) lands on 2 and returns
    // S_FALSE.
    const size_t left = items_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(Interface** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    return Guarded([&] {
      *copy = new Enumerator(items_, position_);
      return S_OK;
    });
  }

 private:
  std::vector<Item> items_;
  size_t position_;
};

struct PointTraits {
  static const IID& Iid() { return IID_IEnumConnectionPoints; }
  // Assumes the list holds no null pointers.
  static void AddRef(IConnectionPoint* p) { p->AddRef(); }
  static void Release(IConnectionPoint* p) { p->Release(); }
};

struct ConnectionTraits {
  static const IID& Iid() { return IID_IEnumConnections; }
  // A CONNECTDATA with a null pUnk is passed through without a reference.
  static void AddRef(CONNECTDATA& c) {
    if (c.pUnk) c.pUnk->AddRef();
  }
  static void Release(CONNECTDATA& c) {
    if (c.pUnk) c.pUnk->Release();
  }
};

}  // namespace

HRESULT NewConnectionPointEnumerator(const std::vector<IConnectionPoint*>& points,
                                     IEnumConnectionPoints** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  return Guarded([&] {
    *enumerator = new Enumerator<IEnumConnectionPoints, IConnectionPoint*, PointTraits>(points, 0);
    return S_OK;
  });
}

HRESULT NewConnectionEnumerator(const std::vector<CONNECTDATA>& connections,
                                IEnumConnections** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  return Guarded([&] {
    *enumerator = new Enumerator<IEnumConnections, CONNECTDATA, ConnectionTraits>(connections, 0);
    return S_OK;
  });
}

}  // namespace platform::com
