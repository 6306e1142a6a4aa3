// The one holder of a COM reference in our programs: whatever interface a
// program asks the system for is held by a ComPtr, so that every way out of
// a function releases it exactly once.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace kovra::win {

// Owns one reference to a COM interface.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller owns.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and answers the slot.
  T** put() {
    *this = nullptr;
    return &p_;
  }
  T* detach() { return std::exchange(p_, nullptr); }
  void reset() { *this = nullptr; }

  // QueryInterface into another pointer type.
  template <typename U>
  HRESULT query(REFIID riid, ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(riid, reinterpret_cast<void**>(out.put()));
  }

 private:
  T* p_ = nullptr;
};

// Whether two interface pointers belong to one object: COM's identity is the
// IUnknown each answers, not the pointers themselves.
inline bool same_object(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  ComPtr<IUnknown> ia, ib;
  if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ia.put()))) ||
      FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ib.put()))))
    return false;
  return ia.get() == ib.get();
}

}  // namespace kovra::win
