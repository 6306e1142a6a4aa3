#include "system.h"

#include <commdlg.h>

#include <cstring>

#include "gdi_platform.h"
#include "shot/outputs.h"

namespace shot {

std::optional<ScreenCapture> capture_screen() {
  ScreenCapture cap;
  cap.x = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  cap.y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  cap.width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  cap.height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  auto canvas = create_canvas_dc(cap.width, cap.height);
  if (!canvas) return std::nullopt;
  HDC screen = ::GetDC(nullptr);
  ::BitBlt(canvas->dc, 0, 0, cap.width, cap.height, screen, cap.x, cap.y, SRCCOPY | CAPTUREBLT);
  ::ReleaseDC(nullptr, screen);
  ::GdiFlush();
  const std::size_t n = static_cast<std::size_t>(cap.width) * static_cast<std::size_t>(cap.height);
  cap.pixels.resize(n);
  for (std::size_t i = 0; i < n; ++i) cap.pixels[i] = canvas->pixels[i] & 0xFFFFFF;
  destroy_canvas_dc(*canvas);
  return cap;
}

void set_clipboard(HWND owner, UINT format, const std::vector<std::uint8_t>& bytes) {
  HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!mem) return;
  void* p = ::GlobalLock(mem);
  if (!p) {
    ::GlobalFree(mem);
    return;
  }
  std::memcpy(p, bytes.data(), bytes.size());
  ::GlobalUnlock(mem);
  // Another program (a clipboard manager, or the window system syncing
  // its own clipboard) may hold it open for a moment: the user's copy is
  // worth a few short retries before the program ends.
  bool open = false;
  for (int attempt = 0; attempt < 25 && !(open = ::OpenClipboard(owner)); ++attempt) ::Sleep(20);
  if (!open) {
    ::GlobalFree(mem);
    return;
  }
  ::EmptyClipboard();
  // The clipboard owns the memory only when it took it.
  if (!::SetClipboardData(format, mem)) ::GlobalFree(mem);
  ::CloseClipboard();
}

void copy_dib_to_clipboard(HWND owner, std::int32_t width, std::int32_t height, const std::uint32_t* pixels,
                           std::size_t len) {
  const auto block = dib_block(width, height, pixels, len);
  if (!block.empty()) set_clipboard(owner, CF_DIB, block);
}

void copy_text_to_clipboard(HWND owner, std::string_view utf8) {
  set_clipboard(owner, CF_UNICODETEXT, unicode_text_block(utf8));
}

std::optional<std::filesystem::path> ask_save_path(HWND owner) {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  const std::wstring name =
      to_wide(default_file_name(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond));
  wchar_t buffer[520] = {};
  std::memcpy(buffer, name.c_str(), std::min<std::size_t>(name.size(), 519) * sizeof(wchar_t));
  static const wchar_t kFilter[] = L"PNG 图片 (*.png)\0*.png\0\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = 520;
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  ofn.lpstrDefExt = L"png";
  if (!::GetSaveFileNameW(&ofn)) return std::nullopt;
  std::size_t len = 0;
  while (len < 520 && buffer[len]) ++len;
  return std::filesystem::path(std::wstring(buffer, len));
}

namespace {

// Waits for one of the handles while delivering the messages other threads
// send to this one: a thread that has made windows (the warm-up's, and any
// hidden ones the input method keeps for it) must not stall a program that
// sends a message to every window while this one waits for hours.
DWORD wait_any(DWORD n, const HANDLE* handles) {
  for (;;) {
    const DWORD r = ::MsgWaitForMultipleObjects(n, handles, FALSE, INFINITE, QS_SENDMESSAGE);
    if (r != WAIT_OBJECT_0 + n) return r;
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

bool wait_for_go(std::uint32_t owner_pid) {
  HANDLE owner = ::OpenProcess(SYNCHRONIZE, FALSE, owner_pid);
  if (!owner) return false;
  HANDLE go = ::CreateEventW(nullptr, FALSE, FALSE, L"Local\\TarnixShotGo");
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\TarnixShotResident");
  auto close_all = [&] {
    if (go) ::CloseHandle(go);
    if (mutex) ::CloseHandle(mutex);
    ::CloseHandle(owner);
  };
  if (!go || !mutex) {
    close_all();
    return false;
  }
  // One resident at a time waits for the event: the mutex orders them.
  HANDLE first[2] = {mutex, owner};
  const DWORD got_mutex = wait_any(2, first);
  if (got_mutex != WAIT_OBJECT_0 && got_mutex != WAIT_ABANDONED_0) {
    close_all();
    return false;
  }
  HANDLE second[2] = {go, owner};
  const DWORD fired = wait_any(2, second);
  ::ReleaseMutex(mutex);
  close_all();
  return fired == WAIT_OBJECT_0;
}

}  // namespace shot
