// The five exports of tarnix.dll (tarnix.def).
#include <windows.h>
#include <olectl.h>

#include <new>

#include "class_factory.h"
#include "desktop/win/com_object.h"
#include "ids.h"
#include "module.h"
#include "registration.h"
#include "threads_win.h"
#include "ui_win.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    kovra::tip::keep_module_handle(module);
    // Only a pointer is stored: nothing runs at load.
    kovra::set_thread_spawner(&kovra::tip::spawn_pinned_thread);
  }
  return TRUE;
}

// Any object of ours (or a server lock) still held means the framework may
// call into this module again; a window of ours, that the window system
// will: the panel and the badge live on after deactivation.
STDAPI DllCanUnloadNow() {
  return kovra::win::com_module_count() == 0 && kovra::tip::ui_live_windows() == 0 ? S_OK : S_FALSE;
}

// Exported as DllGetClassObject: written with pointers, since the system's
// declaration takes references, which a caller may still pass as null.
extern "C" HRESULT STDAPICALLTYPE tarnix_get_class_object(const CLSID* clsid, const IID* riid, void** out) {
  if (!clsid || !riid || !out) return E_POINTER;
  *out = nullptr;
  if (*clsid != kovra::tip::kTextServiceClsid) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) kovra::tip::ClassFactory();
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(*riid, out);
  factory->Release();
  return hr;
}

STDAPI DllRegisterServer() {
  try {
    return kovra::tip::register_server();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

STDAPI DllUnregisterServer() {
  try {
    return kovra::tip::unregister_server();
  } catch (...) {
    return S_OK;
  }
}
