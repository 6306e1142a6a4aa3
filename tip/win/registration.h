// What an installer runs through DllRegisterServer and DllUnregisterServer:
// the COM class under HKEY_LOCAL_MACHINE, the input processor profile and
// its categories. The text service itself never registers anything.
#pragma once

#include <windows.h>

namespace kovra::tip {

// S_OK, or the HRESULT of the first failing step (logged as "register
// failed: …"); steps already done are not undone.
HRESULT register_server();
// Every step is tried and every failure ignored: S_OK.
HRESULT unregister_server();

}  // namespace kovra::tip
