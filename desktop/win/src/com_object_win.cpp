/*
 * Formats HRESULTs as text and gives every COM object in the module a shared core: reference
 * counting, QueryInterface routing, a free-threaded marshaler made on first request and a weak
 * reference made on first request. ComCore and WeakLink each add to g_module_count while alive,
 * and com_lock_module adds and removes locks on the same count, so com_module_count reaches zero
 * only once no object, weak link or lock remains. A WeakLink is shared between one ComCore and the
 * holders of its weak reference. The core detaches it under the link's mutex on its final release,
 * and from then on Resolve yields a null object.
 */
#include "desktop/win/com_object.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "kovra/base/text.h"

namespace kovra::win {
namespace {

std::atomic<long> g_module_count{0};
std::atomic<long> g_locks{0};

}  // namespace

std::string hresult_text(HRESULT hr) {
  // "0x%08lX" writes ten characters plus the terminator, so 16 bytes are enough; E_FAIL, for
  // example, becomes 0x80004005.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, so the address of the
  // pointer goes in the buffer slot; n is the length in characters, without the terminator.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string desc;
  if (n && text) desc.assign(reinterpret_cast<const char16_t*>(text), n);
  if (text) LocalFree(text);
  // Trailing line breaks, spaces and full stops are stripped so the text sits inside the
  // parentheses; a message made only of those becomes empty.
  while (!desc.empty() && (desc.back() == u'\n' || desc.back() == u'\r' || desc.back() == u' ' || desc.back() == u'.'))
    desc.pop_back();
  // Codes the system has no message for yield only the hexadecimal form.
  if (desc.empty()) return code;
  return std::string(code) + " (" + utf16_to_utf8_lossy(desc) + ")";
}

long com_module_count() { return g_module_count.load(std::memory_order_acquire); }

// Locks are counted apart from objects, so an unlock with no lock outstanding is ignored instead
// of pulling the module count below the live objects.
void com_lock_module(bool lock) {
  if (lock) {
    g_locks.fetch_add(1, std::memory_order_acq_rel);
    g_module_count.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  long n = g_locks.load(std::memory_order_acquire);
  // A failed compare-exchange reloads n; if another thread took the last lock first, n reaches 0
  // and the call returns without touching the module count.
  while (n > 0) {
    if (g_locks.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
      g_module_count.fetch_sub(1, std::memory_order_acq_rel);
      return;
    }
  }
}

// The object a weak reference points at: it outlives the object and forgets
// it when the object goes. Resolving races with the last Release only through
// the lock and try_add_ref, which refuses an object whose count reached zero.
class WeakLink final : public IWeakReference {
 public:
  // The link counts as a module object, so the module stays loaded while anyone still holds the
  // weak reference after the object is gone.
  WeakLink(ComCore* target, IInspectable* identity) : target_(target), identity_(identity) {
    g_module_count.fetch_add(1, std::memory_order_acq_rel);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IWeakReference && riid != IID_IAgileObject) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IWeakReference*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }
  // The check and the increase happen under the mutex, and release detaches under the same mutex
  // before deleting, so target_ cannot be freed in between.
  HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    IInspectable* alive = nullptr;
    {
      std::lock_guard lock(mu_);
      if (target_ && target_->try_add_ref()) alive = identity_;
    }
    // A dead object answers S_OK with a null object.
    if (!alive) return S_OK;
    HRESULT hr = alive->QueryInterface(riid, reinterpret_cast<void**>(object));
    // The reference from try_add_ref kept the object alive across QueryInterface, which added its
    // own; dropping it leaves the caller exactly one.
    alive->Release();
    return hr;
  }

  void detach() {
    std::lock_guard lock(mu_);
    target_ = nullptr;
    identity_ = nullptr;
  }

 private:
  ~WeakLink() { g_module_count.fetch_sub(1, std::memory_order_acq_rel); }

  // The first reference belongs to the ComCore that made the link and is dropped in ~ComCore; each
  // weak_reference call adds one for its caller.
  std::atomic<ULONG> refs_{1};
  std::mutex mu_;
  ComCore* target_;
  IInspectable* identity_;
};

ComCore::ComCore() { g_module_count.fetch_add(1, std::memory_order_acq_rel); }

ComCore::~ComCore() {
  if (IUnknown* m = marshaler_.load(std::memory_order_acquire)) m->Release();
  if (WeakLink* w = weak_.load(std::memory_order_acquire)) w->Release();
  g_module_count.fetch_sub(1, std::memory_order_acq_rel);
}

// Only the thread that brings the count to zero detaches the link and deletes, and a concurrent
// Resolve then sees zero through try_add_ref.
ULONG ComCore::release() {
  ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) {
    if (WeakLink* w = weak_.load(std::memory_order_acquire)) w->detach();
    delete this;
  }
  return n;
}

// Raises the count only while it is above zero: at 2 it becomes 3 and returns true, at 0 it
// returns false, so a dying object is never revived.
bool ComCore::try_add_ref() {
  ULONG n = refs_.load(std::memory_order_acquire);
  while (n != 0) {
    if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

HRESULT ComCore::query(IInspectable* identity, IWeakReferenceSource* weak_source, REFIID riid, void* own, void** out) {
  IUnknown* answer = nullptr;
  // All three answer the single identity pointer, which keeps identity checks such as same_object
  // correct; a non-null own answers any other riid.
  if (riid == IID_IUnknown || riid == IID_IInspectable || riid == IID_IAgileObject) {
    answer = identity;
  } else if (own) {
    answer = static_cast<IUnknown*>(own);
  } else if (riid == IID_IWeakReferenceSource) {
    answer = weak_source;
  } else if (riid == IID_IMarshal) {
    IUnknown* m = marshaler_.load(std::memory_order_acquire);
    if (!m) {
      IUnknown* fresh = nullptr;
      // The marshaler is made with identity as its outer unknown.
      if (FAILED(CoCreateFreeThreadedMarshaler(identity, &fresh)) || !fresh) return E_NOINTERFACE;
      // Two threads may each make one; the loser releases its own and uses the winner's, so
      // marshaler_ is set once.
      if (marshaler_.compare_exchange_strong(m, fresh, std::memory_order_acq_rel)) {
        m = fresh;
      } else {
        fresh->Release();
      }
    }
    // Returns directly: the marshaler's QueryInterface adds the caller's reference, so the AddRef
    // below is skipped.
    return m->QueryInterface(IID_IMarshal, out);
  } else {
    return E_NOINTERFACE;
  }
  answer->AddRef();
  *out = answer;
  return S_OK;
}

HRESULT ComCore::weak_reference(IInspectable* identity, IWeakReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  WeakLink* w = weak_.load(std::memory_order_acquire);
  if (!w) {
    auto* fresh = new (std::nothrow) WeakLink(this, identity);
    if (!fresh) return E_OUTOFMEMORY;
    // As with the marshaler, a losing thread releases its fresh link, so each object has at most
    // one.
    if (weak_.compare_exchange_strong(w, fresh, std::memory_order_acq_rel)) {
      w = fresh;
    } else {
      fresh->Release();
    }
  }
  w->AddRef();
  *out = w;
  return S_OK;
}

}  // namespace kovra::win
