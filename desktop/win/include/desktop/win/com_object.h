// The one base of every COM object a program of ours hands to Windows.
//
// An object answers, besides its own interfaces: IUnknown, IInspectable and
// IAgileObject with its identity (the IInspectable base, first in the
// layout); IMarshal through the system's free-threaded marshaler, aggregated
// at the first request; and IWeakReferenceSource, whose weak reference
// resolves to nothing once the object is gone. A null IID or out pointer is
// E_POINTER; anything unknown E_NOINTERFACE with a null result.
//
// Every live object, weak reference included, and every LockServer lock is
// counted for the module: the DLL may unload only when the count is zero,
// since the framework may still hold any of them and unloading under it
// would take the host application down.
#pragma once

#include <windows.h>
#include <inspectable.h>
#include <objidl.h>

#include <atomic>
#include <string>
#include <utility>

#include "desktop/win/com_ptr.h"
#include "desktop/win/tsf.h"

namespace kovra::win {

// "0x80004001 (Not implemented)": the code and the system's description.
std::string hresult_text(HRESULT hr);

// Live objects plus server locks of this module.
long com_module_count();
// LockServer: a lock counts like an object; an unlock without a lock is
// ignored.
void com_lock_module(bool lock);

class WeakLink;

// The counting, marshaling and weak-reference part shared by all objects.
class ComCore {
 public:
  ComCore(const ComCore&) = delete;
  ComCore& operator=(const ComCore&) = delete;

  ULONG add_ref() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG release();
  // Adds a reference unless the object is already being destroyed.
  bool try_add_ref();

 protected:
  ComCore();
  virtual ~ComCore();
  // The identity's QueryInterface for everything an object answers besides
  // its own interfaces; `own` is the derived object's answer for the IID.
  HRESULT query(IInspectable* identity, IWeakReferenceSource* weak_source, REFIID riid, void* own, void** out);
  HRESULT weak_reference(IInspectable* identity, IWeakReference** out);

 private:
  std::atomic<ULONG> refs_{1};
  std::atomic<IUnknown*> marshaler_{nullptr};
  std::atomic<WeakLink*> weak_{nullptr};
};

// `Derived` implements its interfaces' methods and
//   void* interface_for(REFIID riid): the pointer for one of its own
//   interfaces (static_cast of this), or null.
// It is created with `new` (the reference count starts at 1) and destroyed by
// the last Release.
template <typename Derived, typename... Interfaces>
class ComObject : public IInspectable, public Interfaces..., public IWeakReferenceSource, protected ComCore {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return query(static_cast<IInspectable*>(this), static_cast<IWeakReferenceSource*>(this), riid,
                 static_cast<Derived*>(this)->interface_for(riid), out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    if (!count || !iids) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;  // the empty string
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** out) override {
    return weak_reference(static_cast<IInspectable*>(this), out);
  }

  // The identity, for callers that hold the object as itself.
  IUnknown* identity() { return static_cast<IInspectable*>(this); }

 protected:
  ComObject() = default;
  ~ComObject() override = default;
};

}  // namespace kovra::win
