#include "class_factory.h"

#include <new>

#include "text_service.h"

namespace kovra::tip {

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* service = new (std::nothrow) TextService();
  if (!service) return E_OUTOFMEMORY;
  // Our own reference goes either way: a refused interface destroys it.
  HRESULT hr = service->QueryInterface(riid, out);
  service->Release();
  return hr;
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
  win::com_lock_module(lock != FALSE);
  return S_OK;
}

}  // namespace kovra::tip
