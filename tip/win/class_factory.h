// The class factory of the text service: DllGetClassObject hands one out for
// our class identifier; it makes TextService objects.
#pragma once

#include "desktop/win/com_object.h"

namespace kovra::tip {

class ClassFactory final : public win::ComObject<ClassFactory, IClassFactory> {
 public:
  void* interface_for(REFIID riid) { return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~ClassFactory() override = default;
};

}  // namespace kovra::tip
