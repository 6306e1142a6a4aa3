// tsfhost: plays the Text Services Framework for tarnix.dll, driven by a
// script. See README.md for the commands and what they print.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <msctf.h>
#include <olectl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/win/tsf.h"
#include "framework.h"
#include "kovra/base/platform.h"
#include "kovra/base/text.h"
#include "testing/hang_guard.h"
#include "testing/win/driver.h"

namespace tsfhost {
namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgFn = HRESULT(STDAPICALLTYPE*)();

constexpr CLSID kTarnixClsid = {0x9ef8b7bd, 0xa73d, 0x4112, {0x8b, 0xbc, 0x45, 0x37, 0xfd, 0xd2, 0x26, 0xd4}};

// Set while a benchmark runs: the keys print nothing.
bool g_quiet = false;

// Where a benchmarked key's time goes, summed over its press and release:
// the text service's own calls, the edit sessions the framework runs after
// them, and the message loop after that split by the message dispatched (the
// panel's and badge's update message, painting, everything else the window
// system sends).
struct KeyPhases {
  double calls = 0, sessions = 0, update = 0, paint = 0, other = 0;
};
KeyPhases g_phases;

// The text service's windows answer it with the microseconds they spent
// laying themselves out (measuring and arranging, before any window is
// moved or painted) since the last time they were asked.
constexpr UINT kLayoutTimeMessage = WM_APP + 2;

void out(const std::string& line) {
  if (g_quiet) return;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string hr_text(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* name;
  };
  static const Name names[] = {{S_OK, "S_OK"},
                               {S_FALSE, "S_FALSE"},
                               {E_NOINTERFACE, "E_NOINTERFACE"},
                               {E_POINTER, "E_POINTER"},
                               {E_NOTIMPL, "E_NOTIMPL"},
                               {E_FAIL, "E_FAIL"},
                               {E_INVALIDARG, "E_INVALIDARG"},
                               {E_UNEXPECTED, "E_UNEXPECTED"},
                               {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
                               {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"}};
  for (const Name& n : names) {
    if (n.hr == hr) return n.name;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

std::string ms_text(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f ms", ms);
  return buf;
}

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::u16string to_utf16(const std::string& s) { return kovra::utf8_to_utf16(s); }
std::string to_utf8(const std::u16string& s) { return kovra::utf16_to_utf8_lossy(s); }

std::optional<GUID> parse_guid(const std::string& text, bool clsid) {
  struct Named {
    const char* name;
    const GUID* guid;
  };
  static const Named names[] = {{"IUnknown", &IID_IUnknown},
                                {"IClassFactory", &IID_IClassFactory},
                                {"IInspectable", &kovra::win::IID_IInspectable},
                                {"IAgileObject", &IID_IAgileObject},
                                {"IMarshal", &IID_IMarshal},
                                {"IWeakReferenceSource", &kovra::win::IID_IWeakReferenceSource},
                                {"ITfTextInputProcessor", &IID_ITfTextInputProcessor},
                                {"ITfTextInputProcessorEx", &kovra::win::IID_ITfTextInputProcessorEx},
                                {"ITfKeyEventSink", &IID_ITfKeyEventSink},
                                {"ITfThreadMgrEventSink", &IID_ITfThreadMgrEventSink},
                                {"ITfCompositionSink", &IID_ITfCompositionSink},
                                {"ITfTextEditSink", &IID_ITfTextEditSink},
                                {"ITfThreadMgr", &IID_ITfThreadMgr}};
  if (clsid && text == "tarnix") return kTarnixClsid;
  for (const Named& n : names) {
    if (text == n.name) return *n.guid;
  }
  GUID g;
  std::wstring w(text.begin(), text.end());
  if (SUCCEEDED(IIDFromString(w.c_str(), &g))) return g;
  return std::nullopt;
}

// Virtual keys by number ("0x41", "65") or by name.
std::optional<UINT> parse_vk(const std::string& s) {
  struct Named {
    const char* name;
    UINT vk;
  };
  static const Named names[] = {{"shift", VK_SHIFT},       {"lshift", VK_LSHIFT},   {"rshift", VK_RSHIFT},
                                {"ctrl", VK_CONTROL},      {"lctrl", VK_LCONTROL},  {"rctrl", VK_RCONTROL},
                                {"alt", VK_MENU},          {"lwin", VK_LWIN},       {"rwin", VK_RWIN},
                                {"space", VK_SPACE},       {"enter", VK_RETURN},    {"backspace", VK_BACK},
                                {"tab", VK_TAB},           {"escape", VK_ESCAPE},   {"pageup", VK_PRIOR},
                                {"pagedown", VK_NEXT},     {"home", VK_HOME},       {"end", VK_END},
                                {"left", VK_LEFT},         {"right", VK_RIGHT},     {"up", VK_UP},
                                {"down", VK_DOWN},         {"insert", VK_INSERT},   {"delete", VK_DELETE},
                                {"period", VK_OEM_PERIOD}, {"comma", VK_OEM_COMMA}, {"f5", VK_F5}};
  for (const Named& n : names) {
    if (s == n.name) return n.vk;
  }
  if (s.size() == 1 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= '0' && s[0] <= '9')))
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(s[0])));
  try {
    std::size_t used = 0;
    unsigned long v = std::stoul(s, &used, 0);
    if (used == s.size() && v > 0 && v < 256) return static_cast<UINT>(v);
  } catch (...) {
  }
  return std::nullopt;
}

// Draws into a 32-bit picture of w x h pixels and writes it as an opaque
// PNG; false when the picture cannot be made or written.
bool write_picture(const std::string& file, int w, int h, const std::function<void(HDC)>& draw) {
  return kovra::testing::write_png(kovra::platform::path_from_utf8(file), kovra::win::paint_picture(w, h, draw)).ok();
}

struct ScriptError {
  std::string what;
};

// One line of the script split into words, the command's name first.
class Line {
 public:
  explicit Line(const std::string& text) : text_(text) {
    std::istringstream in(text);
    for (std::string w; in >> w;) words_.push_back(w);
  }
  // Nothing to run: an empty line or a comment.
  bool blank() const { return words_.empty() || words_[0][0] == '#'; }
  const std::string& name() const { return words_[0]; }
  std::size_t size() const { return words_.size(); }
  const std::string& operator[](std::size_t i) const { return words_[i]; }
  // Word i; past the end, a script error that shows the command's usage.
  const std::string& arg(std::size_t i) const {
    if (i >= words_.size())
      throw ScriptError{name() + ": missing argument (usage: " + name() + " " + std::string(usage_) + ")"};
    return words_[i];
  }
  // The words from i on.
  std::vector<std::string> from(std::size_t i) const {
    return i < words_.size() ? std::vector<std::string>(words_.begin() + static_cast<std::ptrdiff_t>(i), words_.end())
                             : std::vector<std::string>();
  }
  // The text after the first `words` words as written, inner spaces kept.
  std::string rest(std::size_t words) const {
    std::size_t at = 0;
    for (std::size_t i = 0; i < words; ++i) {
      at = text_.find_first_not_of(" \t", at);
      at = text_.find_first_of(" \t", at);
    }
    at = text_.find_first_not_of(" \t", at == std::string::npos ? text_.size() : at);
    return at == std::string::npos ? std::string() : text_.substr(at);
  }
  void set_usage(std::string_view usage) { usage_ = usage; }

 private:
  const std::string& text_;
  std::vector<std::string> words_;
  std::string_view usage_;
};

// A tab shows as \t, so that one menu item stays one line.
std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// The menu the framework hands to a button's InitMenu: prints every item.
class RecordingMenu final : public ComObject<RecordingMenu, kovra::win::ITfMenu> {
 public:
  void* interface_for(REFIID riid) {
    return riid == kovra::win::IID_ITfMenu ? static_cast<kovra::win::ITfMenu*>(this) : nullptr;
  }
  HRESULT STDMETHODCALLTYPE AddMenuItem(UINT id, DWORD flags, HBITMAP bitmap, HBITMAP mask, const WCHAR* text,
                                        ULONG length, ITfMenu** submenu) override {
    if (submenu) *submenu = nullptr;
    std::u16string t(reinterpret_cast<const char16_t*>(text ? text : L""), text ? length : 0);
    char head[64];
    std::snprintf(head, sizeof head, "menu: %u 0x%02lX %s", id, static_cast<unsigned long>(flags),
                  bitmap ? "bitmap" : "-");
    out(std::string(head) + " \"" + printable(to_utf8(t)) + "\"");
    if (bitmap) DeleteObject(bitmap);
    if (mask) DeleteObject(mask);
    return S_OK;
  }

 private:
  ~RecordingMenu() override = default;
};

// The framework's sink of a language-bar item: prints every update.
class RecordingItemSink final : public ComObject<RecordingItemSink, ITfLangBarItemSink> {
 public:
  void* interface_for(REFIID riid) {
    return riid == IID_ITfLangBarItemSink ? static_cast<ITfLangBarItemSink*>(this) : nullptr;
  }
  HRESULT STDMETHODCALLTYPE OnUpdate(DWORD flags) override {
    out("langbar-sink: OnUpdate(" + std::to_string(flags) + ")");
    return S_OK;
  }

 private:
  ~RecordingItemSink() override = default;
};

// ---- crashes ----
// The application's own unhandled-exception filter, installed by
// "crash-filter" before the text service installs its own. It tells where
// the fault lay; a fault of "crash host" it steps over, so the host goes on
// (the text service's filter must pass that answer on); any other ends the
// process, as an application's crash handler would.
extern "C" char tsfhost_fault_at[];
extern "C" char tsfhost_fault_end[];

// A write through null at a known place, one instruction long.
__attribute__((noinline)) void host_write_through_null() {
  __asm__ volatile(
      "xorl %%eax, %%eax\n\t"
      ".globl tsfhost_fault_at\n"
      "tsfhost_fault_at:\n\t"
      "movl $1, (%%rax)\n"
      ".globl tsfhost_fault_end\n"
      "tsfhost_fault_end:\n\t" ::
          : "rax", "memory");
}

HMODULE g_library = nullptr;  // the loaded text service library

std::string module_of(const void* address) {
  HMODULE m = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &m) ||
      !m)
    return "elsewhere";
  if (m == GetModuleHandleW(nullptr)) return "host";
  if (m == g_library) return "library";
  return "elsewhere";
}

LONG WINAPI host_filter(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(r->ExceptionCode));
  out(std::string("host filter: ") + code + " in " + module_of(r->ExceptionAddress));
  if (r->ExceptionAddress == tsfhost_fault_at) {
    info->ContextRecord->Rip = reinterpret_cast<DWORD64>(tsfhost_fault_end);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

LRESULT CALLBACK record_show_change(int code, WPARAM wp, LPARAM lp);

// The times a bench took, one series per part of a key's time (see "bench"),
// and the window work of each key of the list apart.
struct BenchSeries {
  enum { kWhole, kKeyLayout, kWindow, kCalls, kSessions, kLayout, kUpdate, kPaint, kOther, kCount };
  std::vector<double> series[kCount];
  std::vector<std::vector<double>> window_by_key;
};

class Host {
 public:
  explicit Host(std::wstring dll) : dll_path_(std::move(dll)) {
    tm_ = ComPtr<ThreadMgr>::adopt(new ThreadMgr());
    context().note = [](const std::string& s) { out("note: " + s); };
    show_hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, record_show_change, nullptr, GetCurrentThreadId());
  }
  ~Host() {
    service_.reset();
    factory_.reset();
    tm_.reset();
    if (show_hook_) UnhookWindowsHookEx(show_hook_);
  }

  void run(const std::string& line);
  // What an application's loop does before it closes: runs the messages and
  // timers due within `ms` milliseconds (the text service leaves its log
  // writes to the loop's idle time).
  void drain(double ms) {
    if (dll_) pump_for(ms);
  }

 private:
  Context& context() { return tm_->document().context(); }
  void need_dll() {
    if (!dll_) throw ScriptError{"no library loaded (load first)"};
  }
  // Runs the message loop for `ms`, then once more: however late this thread
  // gets the processor, a timer due within `ms` has gone off when it returns.
  void pump_for(double ms) {
    const double until = now_ms() + ms;
    for (double left = ms; left > 0; left = until - now_ms()) {
      pump();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left) + 1, QS_ALLINPUT);
    }
    pump();
  }
  void pump() {
    MSG msg;
    double t = now_ms();
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      const double done = now_ms();
      (msg.message == WM_APP + 1 ? g_phases.update
       : msg.message == WM_PAINT ? g_phases.paint
                                 : g_phases.other) += done - t;
      t = done;
    }
    g_phases.other += now_ms() - t;  // the last, empty look at the queue
  }
  // What the framework does once a call into the text service returns.
  void after_call() {
    const double t = now_ms();
    context().run_sessions(context().deferred);
    g_phases.sessions += now_ms() - t;
    pump();
  }
  // The layout time the text service's windows report, in milliseconds (0
  // before they exist).
  double take_layout_ms() {
    if (!layout_window_) layout_window_ = find_window("TarnixPanel");
    if (!layout_window_) return 0;
    return static_cast<double>(SendMessageW(layout_window_, kLayoutTimeMessage, 0, 0)) / 1000.0;
  }

  void key(bool down, UINT vk, const std::vector<std::string>& opts);
  void set_key_state(UINT vk, bool down);
  void print_doc();
  void print_sinks();
  HWND find_window(const std::string& cls);
  BenchSeries bench_measure(int rounds, const std::vector<UINT>& keys);

  // The script's commands, one handler each (a few share one); the table
  // that names them follows the class.
  struct Command {
    std::string_view name;
    void (Host::*run)(const Line&);
    std::string_view usage;  // the words after the name
  };
  static const Command kCommands[];

  // The library and its objects.
  void on_load(const Line& a);
  void on_resources(const Line& a);
  void on_icon(const Line& a);
  void on_can_unload(const Line& a);
  void on_class_object(const Line& a);
  void on_create(const Line& a);
  void on_lock_server(const Line& a);
  void on_release(const Line& a);
  void on_register(const Line& a);
  void on_activate(const Line& a);
  void on_deactivate(const Line& a);
  // Keys.
  void on_key(const Line& a);
  void on_press(const Line& a);
  void on_type(const Line& a);
  void on_hold(const Line& a);
  // The document and its context.
  void on_session(const Line& a);
  void on_flush(const Line& a);
  void on_doc(const Line& a);
  void on_select(const Line& a);
  void on_edit(const Line& a);
  void on_caret(const Line& a);
  void on_compartment(const Line& a);
  void on_transitory(const Line& a);
  void on_focus(const Line& a);
  void on_terminate(const Line& a);
  void on_keyboard(const Line& a);
  void on_print(const Line& a);
  // Windows and the language bar.
  void on_windows(const Line& a);
  void on_close(const Line& a);
  void on_png(const Line& a);
  void on_spot(const Line& a);
  void on_langbar(const Line& a);
  void on_click(const Line& a);
  // Faults, time and waits.
  void on_crash_filter(const Line& a);
  void on_crash(const Line& a);
  void on_bench(const Line& a);
  void on_pump(const Line& a);
  void on_sleep(const Line& a);
  void on_wait_file(const Line& a);
  void on_hold_file(const Line& a);
  void on_wait_window(const Line& a);
  void on_wait_exit(const Line& a);
  void on_changes(const Line& a);
  void on_timer(const Line& a);
  void on_echo(const Line& a);

  std::wstring dll_path_;
  HMODULE dll_ = nullptr;
  GetClassObjectFn get_class_object_ = nullptr;
  NoArgFn can_unload_ = nullptr;
  NoArgFn register_ = nullptr;
  NoArgFn unregister_ = nullptr;
  ComPtr<ThreadMgr> tm_;
  ComPtr<IClassFactory> factory_;
  ComPtr<IUnknown> service_;
  double timer_ = now_ms();
  // Files held open (hold-file) until the host ends.
  std::vector<HANDLE> held_files_;
  HWND layout_window_ = nullptr;
  HHOOK show_hook_ = nullptr;
};

void Host::on_load(const Line& a) {
  std::wstring path = dll_path_;
  if (a.size() > 1) path = kovra::platform::path_from_utf8(a[1]).wstring();
  dll_ = LoadLibraryW(path.c_str());
  if (!dll_) {
    out("load: failed " + kovra::win::hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    return;
  }
  g_library = dll_;
  get_class_object_ = reinterpret_cast<GetClassObjectFn>(GetProcAddress(dll_, "DllGetClassObject"));
  can_unload_ = reinterpret_cast<NoArgFn>(GetProcAddress(dll_, "DllCanUnloadNow"));
  register_ = reinterpret_cast<NoArgFn>(GetProcAddress(dll_, "DllRegisterServer"));
  unregister_ = reinterpret_cast<NoArgFn>(GetProcAddress(dll_, "DllUnregisterServer"));
  const bool has_main = GetProcAddress(dll_, "DllMain") != nullptr;
  out(std::string("load: ok exports ") + (get_class_object_ ? "DllGetClassObject " : "") +
      (can_unload_ ? "DllCanUnloadNow " : "") + (has_main ? "DllMain " : "") + (register_ ? "DllRegisterServer " : "") +
      (unregister_ ? "DllUnregisterServer" : ""));
}

void Host::set_key_state(UINT vk, bool down) {
  BYTE state[256];
  if (!GetKeyboardState(state)) return;
  auto set = [&](UINT k) { state[k] = down ? static_cast<BYTE>(state[k] | 0x80) : static_cast<BYTE>(state[k] & 0x7F); };
  set(vk);
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
  if (vk == VK_SHIFT) set(VK_LSHIFT);
  if (vk == VK_CONTROL) set(VK_LCONTROL);
  if (vk == VK_MENU) set(VK_LMENU);
  SetKeyboardState(state);
}

void Host::key(bool down, UINT vk, const std::vector<std::string>& opts) {
  UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  bool repeat = false;
  std::optional<LPARAM> lparam;
  for (const std::string& o : opts) {
    if (o == "repeat") {
      repeat = true;
    } else if (o.rfind("scan=", 0) == 0) {
      scan = static_cast<UINT>(std::stoul(o.substr(5), nullptr, 0));
    } else if (o.rfind("lparam=", 0) == 0) {
      lparam = static_cast<LPARAM>(std::stoull(o.substr(7), nullptr, 0));
    } else {
      throw ScriptError{"unknown key option " + o};
    }
  }
  LPARAM lp = lparam.value_or(
      static_cast<LPARAM>(1 | (scan & 0xFF) << 16 | ((!down || repeat) ? (1u << 30) : 0) | (!down ? (1u << 31) : 0)));
  set_key_state(vk, down);
  char head[48];
  std::snprintf(head, sizeof head, "key %s 0x%02X:", down ? "down" : "up", vk);
  ITfKeyEventSink* sink = tm_->key_sink();
  if (!sink) {
    out(std::string(head) + " no key sink");
    return;
  }
  ComPtr<ITfContext> ctx;
  if (DocumentMgr* focus = tm_->focus()) focus->GetTop(ctx.put());
  const double t0 = now_ms();
  BOOL eaten = FALSE;
  HRESULT hr = down ? sink->OnTestKeyDown(ctx.get(), vk, lp, &eaten) : sink->OnTestKeyUp(ctx.get(), vk, lp, &eaten);
  std::string line = std::string(head) + " test=" + (FAILED(hr) ? hr_text(hr) : eaten ? "eaten" : "passed");
  if (SUCCEEDED(hr) && eaten) {
    BOOL handled = FALSE;
    hr = down ? sink->OnKeyDown(ctx.get(), vk, lp, &handled) : sink->OnKeyUp(ctx.get(), vk, lp, &handled);
    line += std::string(" key=") + (FAILED(hr) ? hr_text(hr) : handled ? "eaten" : "passed");
    eaten = handled;
  }
  const double t1 = now_ms();
  g_phases.calls += t1 - t0;
  after_call();
  // A key the text service let through reaches the application's control.
  if (down && !eaten && ctx) {
    if (vk == VK_BACK) {
      context().app_backspace();
    } else {
      BYTE state[256];
      WCHAR buf[8];
      if (GetKeyboardState(state)) {
        const int n = ToUnicodeEx(vk, scan, state, buf, 8, 4, GetKeyboardLayout(0));
        if (n == 1 && buf[0] >= 32 && !(state[VK_CONTROL] & 0x80) && !(state[VK_MENU] & 0x80))
          context().app_type(std::u16string(1, static_cast<char16_t>(buf[0])));
      }
    }
    pump();
  }
  out(line + " " + ms_text(t1 - t0));
}

// The library file as the shell and the framework see it: its version block
// and the sizes in its icon group 1.
void Host::on_resources(const Line&) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(dll_path_.c_str(), &ignored);
  std::vector<BYTE> block(size);
  if (!size || !GetFileVersionInfoW(dll_path_.c_str(), 0, size, block.data())) {
    out("version: none");
  } else {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    std::string line = "version:";
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed) {
      char v[64];
      std::snprintf(v, sizeof v, " file %lu.%lu.%lu.%lu product %lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                    fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                    fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
                    fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
      line += v;
    }
    out(line);
    for (const wchar_t* name :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
      wchar_t* value = nullptr;
      std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
      std::string text = "(missing)";
      if (VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &len) && value)
        text = to_utf8(std::u16string(reinterpret_cast<const char16_t*>(value), len ? len - 1 : 0));
      out("version " + to_utf8(std::u16string(reinterpret_cast<const char16_t*>(name))) + ": " + text);
    }
  }
  // The icon group: a header of three WORDs, then 14-byte entries whose
  // first byte is the width (0 for 256).
  std::string sizes = "icons:";
  HMODULE file = LoadLibraryExW(dll_path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (HRSRC res = file ? FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)) : nullptr) {
    const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(file, res)));
    const DWORD bytes = SizeofResource(file, res);
    const WORD count = bytes >= 6 ? static_cast<WORD>(p[4] | p[5] << 8) : 0;
    for (WORD i = 0; i < count && 6u + 14u * (i + 1u) <= bytes; ++i) {
      const BYTE* e = p + 6 + 14 * i;
      const int width = e[0] ? e[0] : 256;
      const int bits = e[6] | e[7] << 8;
      sizes += " " + std::to_string(width) + "x" + std::to_string(bits);
    }
  }
  if (file) FreeLibrary(file);
  out(sizes);
}

// The icon as the system draws it from the library's resources, on white.
void Host::on_icon(const Line& a) {
  const int size = std::stoi(a.arg(1));
  const std::string& file = a.arg(2);
  HMODULE module = LoadLibraryExW(dll_path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HICON h = module ? static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0)) : nullptr;
  if (!h) {
    if (module) FreeLibrary(module);
    out("icon: none at " + std::to_string(size));
    return;
  }
  const bool ok = write_picture(file, size, size, [&](HDC dc) {
    RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, h, size, size, 0, nullptr, DI_NORMAL);
  });
  DestroyIcon(h);
  FreeLibrary(module);
  out("icon: " + std::string(ok ? "" : "failed ") + file + " " + std::to_string(size) + "x" + std::to_string(size));
}

void Host::print_doc() {
  Context& c = context();
  std::string line = "doc: \"" + to_utf8(c.text()) + "\" selection=" + std::to_string(c.sel_start()) + "," +
                     std::to_string(c.sel_end());
  if (Composition* comp = c.composition()) {
    std::u16string text =
        c.text().substr(static_cast<std::size_t>(comp->start()), static_cast<std::size_t>(comp->end() - comp->start()));
    line += " composition=" + std::to_string(comp->start()) + "," + std::to_string(comp->end()) + " \"" +
            to_utf8(text) + "\"";
  } else {
    line += " composition=none";
  }
  out(line);
}

void Host::print_sinks() {
  auto open = tm_->compartments().number(GUID_COMPARTMENT_KEYBOARD_OPENCLOSE);
  out("sinks: key=" + std::to_string(tm_->key_sink() ? 1 : 0) + " thread=" + std::to_string(tm_->thread_sinks()) +
      " thread-focus=" + std::to_string(tm_->focus_sinks()) + " text-edit=" + std::to_string(context().edit_sinks()) +
      " langbar=" + std::to_string(tm_->items().size()) +
      " open-close=" + (open ? std::to_string(*open) : std::string("unset")));
}

BOOL CALLBACK collect_window(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> thread_windows() {
  std::vector<HWND> all;
  EnumThreadWindows(GetCurrentThreadId(), collect_window, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::string class_of(HWND hwnd) {
  wchar_t name[256];
  int n = GetClassNameW(hwnd, name, 256);
  return to_utf8(std::u16string(reinterpret_cast<const char16_t*>(name), n > 0 ? n : 0));
}

std::string title_of(HWND hwnd) {
  wchar_t title[256];
  const int n = GetWindowTextW(hwnd, title, 256);
  return to_utf8(std::u16string(reinterpret_cast<const char16_t*>(title), n > 0 ? n : 0));
}

// Every showing and hiding of the thread's windows, as the window system
// tells the window itself, with the moment it happened: what a window did
// between two commands is known however late the script looks.
struct ShowChange {
  std::string cls;
  bool shown;
  std::string title;
  double at;
};
std::vector<ShowChange> g_changes;

LRESULT CALLBACK record_show_change(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION) {
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lp);
    if (m->message == WM_WINDOWPOSCHANGED && m->lParam) {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(m->lParam);
      if (pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
        g_changes.push_back({class_of(m->hwnd), (pos->flags & SWP_SHOWWINDOW) != 0, title_of(m->hwnd), now_ms()});
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

void Host::on_windows(const Line&) {
  auto all = thread_windows();
  // By class, not by the changing z-order.
  std::stable_sort(all.begin(), all.end(), [](HWND a, HWND b) { return class_of(a) < class_of(b); });
  out("windows: " + std::to_string(all.size()));
  for (HWND h : all) {
    RECT r{};
    GetWindowRect(h, &r);
    wchar_t title[256];
    const int n = GetWindowTextW(h, title, 256);
    const std::string t = to_utf8(std::u16string(reinterpret_cast<const char16_t*>(title), n > 0 ? n : 0));
    out("window " + class_of(h) + (IsWindowVisible(h) ? " visible " : " hidden ") + std::to_string(r.left) + " " +
        std::to_string(r.top) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom) +
        (t.empty() ? "" : " \"" + t + "\""));
  }
}

HWND Host::find_window(const std::string& cls) {
  for (HWND h : thread_windows()) {
    if (class_of(h) == cls) return h;
  }
  return nullptr;
}

// Runs the message loop until the window is in that state (a window that is
// not there is hidden), or the hang guard has passed.
void Host::on_wait_window(const Line& a) {
  const std::string& cls = a.arg(1);
  const std::string& state = a.arg(2);
  if (state != "visible" && state != "hidden") throw ScriptError{"wait-window: CLASS visible|hidden"};
  const bool want = state == "visible";
  auto reached = [&] {
    HWND h = find_window(cls);
    return (h && IsWindowVisible(h)) == want;
  };
  const double until = now_ms() + kovra::testing::hang_guard_seconds() * 1000.0;
  pump();
  while (!reached() && now_ms() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    pump();
  }
  out("wait-window: " + cls + (reached() ? " " : " not ") + state);
}

// Runs the message loop until the file names a process (its id, written by
// the test once it knows which), and then until that process has ended (or
// was never there); or until the hang guard has passed.
void Host::on_wait_exit(const Line& a) {
  const std::string& file = a.arg(1);
  const double until = now_ms() + kovra::testing::hang_guard_seconds() * 1000.0;
  const kovra::platform::Path path = kovra::platform::path_from_utf8(file);
  std::optional<DWORD> pid;
  for (;;) {
    if (auto text = kovra::platform::read_file(path)) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(text->c_str(), &end, 10);
      if (end != text->c_str()) pid = static_cast<DWORD>(n);
    }
    if (pid || now_ms() >= until) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    pump();
  }
  if (!pid) {
    out("wait-exit: no process id in the file");
    return;
  }
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, *pid);
  bool ended = process == nullptr;
  while (!ended) {
    const double left = until - now_ms();
    if (left <= 0) break;
    const DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, static_cast<DWORD>(left) + 1, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) ended = true;
    pump();
  }
  if (process) CloseHandle(process);
  out("wait-exit: " + std::to_string(*pid) + (ended ? " ended" : " still running"));
}

// The class's showings and hidings since `timer start`, in order, each with
// its time on that timer.
void Host::on_changes(const Line& a) {
  const std::string& cls = a.arg(1);
  std::string line = "changes " + cls + ":";
  const char* separator = " ";
  for (const ShowChange& c : g_changes) {
    if (c.cls != cls || c.at < timer_) continue;
    line += separator;
    line += c.shown ? "shown" + (c.title.empty() ? std::string() : " \"" + c.title + "\"") : std::string("hidden");
    line += " " + ms_text(c.at - timer_);
    separator = " | ";
  }
  out(line);
}

// What the screen shows where the window is: the picture a person sees.
void Host::on_png(const Line& a) {
  const std::string& cls = a.arg(1);
  const std::string& file = a.arg(2);
  HWND h = find_window(cls);
  if (!h) {
    out("png: no window " + cls);
    return;
  }
  RECT r{};
  GetWindowRect(h, &r);
  const int w = r.right - r.left, ht = r.bottom - r.top;
  if (w <= 0 || ht <= 0) {
    out("png: empty window " + cls);
    return;
  }
  const bool ok =
      kovra::testing::write_png(kovra::platform::path_from_utf8(file), kovra::testing::screen_picture(r)).ok();
  out("png: " + std::string(ok ? "" : "failed ") + file + " " + std::to_string(w) + "x" + std::to_string(ht));
}

// Where a colour is in the window's picture (within a tolerance per
// channel): its bounding box in client coordinates and the number of pixels.
void Host::on_spot(const Line& a) {
  const std::string& cls = a.arg(1);
  HWND h = find_window(cls);
  if (!h || a.size() < 5) {
    out("spot: no window " + cls);
    return;
  }
  const int r = std::stoi(a[2]), g = std::stoi(a[3]), b = std::stoi(a[4]);
  const int tol = a.size() > 5 ? std::stoi(a[5]) : 0;
  RECT wr{};
  GetWindowRect(h, &wr);
  const int w = wr.right - wr.left, ht = wr.bottom - wr.top;
  if (w <= 0 || ht <= 0) {
    out("spot: empty window " + cls);
    return;
  }
  const kovra::win::Picture picture = kovra::testing::screen_picture(wr);
  int count = 0, l = w, t = ht, rr = -1, bb = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t p = picture.bgra[static_cast<std::size_t>(y) * picture.width + x];
      const int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
      if (std::abs(pr - r) <= tol && std::abs(pg - g) <= tol && std::abs(pb - b) <= tol) {
        ++count;
        l = std::min(l, x);
        t = std::min(t, y);
        rr = std::max(rr, x + 1);
        bb = std::max(bb, y + 1);
      }
    }
  }
  if (count == 0) {
    out("spot: none");
    return;
  }
  out("spot: " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(rr) + " " + std::to_string(bb) +
      " count=" + std::to_string(count));
}

// The language-bar item the text service added, as the framework uses it.
void Host::on_langbar(const Line& a) {
  using kovra::win::ITfLangBarItemButton;
  if (a.size() < 2) throw ScriptError{"langbar: info|text|tooltip|advise|click left|right|menu|select ID|icon FILE"};
  if (tm_->items().empty()) {
    out("langbar: no item");
    return;
  }
  ComPtr<ITfLangBarItemButton> button;
  if (FAILED(tm_->items().front()->QueryInterface(kovra::win::IID_ITfLangBarItemButton,
                                                  reinterpret_cast<void**>(button.put())))) {
    out("langbar: not a button");
    return;
  }
  const std::string& what = a[1];
  auto bstr_text = [](BSTR b) {
    std::string s = b ? to_utf8(std::u16string(reinterpret_cast<const char16_t*>(b), SysStringLen(b))) : "";
    SysFreeString(b);
    return s;
  };
  if (what == "info") {
    TF_LANGBARITEMINFO info{};
    HRESULT hr = button->GetInfo(&info);
    const bool input_mode = info.guidItem == kovra::win::GUID_LBI_INPUTMODE;
    const bool ours = info.clsidService == kTarnixClsid;
    char style[16];
    std::snprintf(style, sizeof style, "0x%05lX", static_cast<unsigned long>(info.dwStyle));
    out("langbar info: " + hr_text(hr) + " service=" + (ours ? "tarnix" : "other") +
        " item=" + (input_mode ? "input-mode" : "other") + " style=" + style + " \"" +
        to_utf8(std::u16string(reinterpret_cast<const char16_t*>(info.szDescription))) + "\"");
  } else if (what == "text") {
    BSTR b = nullptr;
    HRESULT hr = button->GetText(&b);
    out("langbar text: " + hr_text(hr) + " \"" + bstr_text(b) + "\"");
  } else if (what == "tooltip") {
    BSTR b = nullptr;
    HRESULT hr = button->GetTooltipString(&b);
    out("langbar tooltip: " + hr_text(hr) + " \"" + bstr_text(b) + "\"");
  } else if (what == "advise") {
    ComPtr<ITfSource> source;
    HRESULT hr = button->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(source.put()));
    DWORD cookie = 0;
    auto sink = ComPtr<RecordingItemSink>::adopt(new RecordingItemSink());
    if (SUCCEEDED(hr))
      hr = source->AdviseSink(IID_ITfLangBarItemSink, static_cast<ITfLangBarItemSink*>(sink.get()), &cookie);
    HRESULT wrong = E_FAIL;
    if (source) wrong = source->AdviseSink(IID_ITfKeyEventSink, static_cast<ITfLangBarItemSink*>(sink.get()), &cookie);
    out("langbar advise: " + hr_text(hr) + " another IID " + hr_text(wrong));
  } else if (what == "click") {
    const bool left = a.size() > 2 && a[2] == "left";
    RECT area{0, 0, 20, 20};
    HRESULT hr = button->OnClick(left ? kovra::win::TF_LBI_CLK_LEFT : kovra::win::TF_LBI_CLK_RIGHT, POINT{5, 5}, &area);
    after_call();
    out("langbar click: " + hr_text(hr));
  } else if (what == "menu") {
    auto menu = ComPtr<RecordingMenu>::adopt(new RecordingMenu());
    HRESULT hr = button->InitMenu(menu.get());
    out("langbar menu: " + hr_text(hr));
  } else if (what == "select") {
    if (a.size() < 3) throw ScriptError{"langbar select ID"};
    HRESULT hr = button->OnMenuSelect(static_cast<UINT>(std::stoul(a[2])));
    after_call();
    out("langbar select: " + hr_text(hr));
  } else if (what == "icon") {
    HICON icon = nullptr;
    HRESULT hr = button->GetIcon(&icon);
    ICONINFO ii{};
    BITMAP bm{};
    if (icon && GetIconInfo(icon, &ii)) {
      GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
      if (ii.hbmColor) DeleteObject(ii.hbmColor);
      if (ii.hbmMask) DeleteObject(ii.hbmMask);
    }
    if (icon && a.size() > 2) {
      const int size = bm.bmWidth;
      write_picture(a[2], size, size, [&](HDC dc) {
        RECT all{0, 0, size, size};
        HBRUSH grey = CreateSolidBrush(RGB(32, 32, 32));  // a dark taskbar
        FillRect(dc, &all, grey);
        DeleteObject(grey);
        DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
      });
    }
    if (icon) DestroyIcon(icon);
    out("langbar icon: " + hr_text(hr) + " " + std::to_string(bm.bmWidth) + "x" + std::to_string(bm.bmHeight));
  } else {
    throw ScriptError{"langbar: unknown " + what};
  }
}

// ---- the library and its objects ----

// Keeps the object the library answered (whatever interface it was asked
// for) as `iid` in `into`, and lets go of the answer's own reference.
template <typename T>
void keep_object(void* answer, REFIID iid, ComPtr<T>& into) {
  auto* u = static_cast<IUnknown*>(answer);
  into.reset();
  u->QueryInterface(iid, reinterpret_cast<void**>(into.put()));
  u->Release();
}

void Host::on_can_unload(const Line&) {
  need_dll();
  out("can-unload: " + hr_text(can_unload_()));
}

void Host::on_class_object(const Line& a) {
  need_dll();
  auto clsid = parse_guid(a.arg(1), true);
  auto iid = parse_guid(a.arg(2), false);
  if (!clsid || !iid) throw ScriptError{"class-object: bad GUID"};
  void* p = reinterpret_cast<void*>(1);
  HRESULT hr = get_class_object_(*clsid, *iid, &p);
  out("class-object: " + hr_text(hr) + (p ? " object" : " null"));
  if (SUCCEEDED(hr) && p) keep_object(p, IID_IClassFactory, factory_);
}

// "create IID" and "create-aggregated", whose outer object is the thread
// manager.
void Host::on_create(const Line& a) {
  const std::string& cmd = a.name();
  if (!factory_) throw ScriptError{cmd + ": no class factory"};
  auto iid = parse_guid(cmd == "create" ? a.arg(1) : std::string("IUnknown"), false);
  if (!iid) throw ScriptError{"create: bad GUID"};
  void* p = reinterpret_cast<void*>(1);
  IUnknown* outer = cmd == "create" ? nullptr : static_cast<ITfThreadMgr*>(tm_.get());
  HRESULT hr = factory_->CreateInstance(outer, *iid, &p);
  out(cmd + ": " + hr_text(hr) + (p ? " object" : " null"));
  if (SUCCEEDED(hr) && p) keep_object(p, IID_IUnknown, service_);
}

void Host::on_lock_server(const Line& a) {
  if (!factory_) throw ScriptError{"lock-server: no class factory"};
  out("lock-server: " + hr_text(factory_->LockServer(a.arg(1) == "1")));
}

void Host::on_release(const Line& a) {
  if (a.arg(1) == "factory")
    factory_.reset();
  else if (a.arg(1) == "service")
    service_.reset();
  else
    throw ScriptError{"release: factory or service"};
  out("release: " + a.arg(1));
}

// "register" and "unregister".
void Host::on_register(const Line& a) {
  need_dll();
  out(a.name() + ": " + hr_text((a.name() == "register" ? register_ : unregister_)()));
}

void Host::on_activate(const Line& a) {
  if (!service_) throw ScriptError{"activate: no text service"};
  const bool plain = a.size() > 1 && a[1] == "plain";
  const TfClientId tid = tm_->next_client_id();
  const double t0 = now_ms();
  HRESULT hr = E_NOINTERFACE;
  if (plain) {
    ComPtr<ITfTextInputProcessor> tip;
    if (SUCCEEDED(service_->QueryInterface(IID_ITfTextInputProcessor, reinterpret_cast<void**>(tip.put()))))
      hr = tip->Activate(tm_.get(), tid);
  } else {
    ComPtr<kovra::win::ITfTextInputProcessorEx> tip;
    if (SUCCEEDED(
            service_->QueryInterface(kovra::win::IID_ITfTextInputProcessorEx, reinterpret_cast<void**>(tip.put()))))
      hr = tip->ActivateEx(tm_.get(), tid, 0);
  }
  const double t1 = now_ms();
  after_call();
  out("activate: " + hr_text(hr) + " " + ms_text(t1 - t0));
}

void Host::on_deactivate(const Line&) {
  if (!service_) throw ScriptError{"deactivate: no text service"};
  ComPtr<ITfTextInputProcessor> tip;
  HRESULT hr = service_->QueryInterface(IID_ITfTextInputProcessor, reinterpret_cast<void**>(tip.put()));
  if (SUCCEEDED(hr)) hr = tip->Deactivate();
  after_call();
  // The framework lets go of what the text service still owned in the
  // document: its composition (and with it the composition's sink).
  context().end_composition();
  out("deactivate: " + hr_text(hr));
}

// ---- keys ----

void Host::on_key(const Line& a) {
  auto vk = parse_vk(a.arg(2));
  if (!vk || (a.arg(1) != "down" && a.arg(1) != "up")) throw ScriptError{"key: down|up VK"};
  key(a.arg(1) == "down", *vk, a.from(3));
}

void Host::on_press(const Line& a) {
  auto vk = parse_vk(a.arg(1));
  if (!vk) throw ScriptError{"press: bad key"};
  const std::vector<std::string> opts = a.from(2);
  key(true, *vk, opts);
  key(false, *vk, opts);
}

void Host::on_type(const Line& a) {
  for (char16_t ch : to_utf16(a.rest(1))) {
    SHORT scan = VkKeyScanW(static_cast<WCHAR>(ch));
    if (scan == -1) throw ScriptError{"type: no key types that character"};
    const UINT vk = LOBYTE(scan);
    const bool shift = (HIBYTE(scan) & 1) != 0;
    if (shift) key(true, VK_SHIFT, {});
    key(true, vk, {});
    key(false, vk, {});
    if (shift) key(false, VK_SHIFT, {});
  }
}

// "hold VK" and "free VK".
void Host::on_hold(const Line& a) {
  auto vk = parse_vk(a.arg(1));
  if (!vk) throw ScriptError{a.name() + ": bad key"};
  set_key_state(*vk, a.name() == "hold");
  out(a.name() + ": " + a.arg(1));
}

// ---- the document and its context ----

void Host::on_session(const Line& a) {
  static const std::pair<const char*, SessionMode> modes[] = {{"sync", SessionMode::Sync},
                                                              {"deferred", SessionMode::Deferred},
                                                              {"held", SessionMode::Held},
                                                              {"refused", SessionMode::Refused},
                                                              {"failing", SessionMode::Failing}};
  bool found = false;
  for (const auto& [name, mode] : modes) {
    if (a.arg(1) == name) {
      context().mode = mode;
      found = true;
    }
  }
  if (!found) throw ScriptError{"session: sync|deferred|held|refused|failing"};
  out("session: " + a.arg(1));
}

void Host::on_flush(const Line&) {
  context().run_sessions(context().deferred);
  context().run_sessions(context().held);
  pump();
  out("flush: done");
}

void Host::on_doc(const Line& a) {
  std::u16string text = to_utf16(a.rest(1));
  context().reset(text, static_cast<LONG>(text.size()), static_cast<LONG>(text.size()));
  print_doc();
}

void Host::on_select(const Line& a) {
  LONG from = std::stol(a.arg(1));
  LONG to = a.size() > 2 ? std::stol(a[2]) : from;
  context().reset(context().text(), from, to);
  print_doc();
}

// The application's own edit: TEXT replaces the selection; without TEXT
// nothing changes. Either way the text-edit sinks hear of it.
void Host::on_edit(const Line& a) {
  const std::u16string text = to_utf16(a.rest(1));
  if (text.empty())
    context().notify_end_edit();
  else
    context().app_type(text);
  after_call();
  out("edit: done");
}

void Host::on_caret(const Line& a) {
  if (a.arg(1) == "zero") {
    context().caret = RECT{0, 0, 0, 0};
  } else {
    context().caret = RECT{std::stol(a.arg(1)), std::stol(a.arg(2)), std::stol(a.arg(3)), std::stol(a.arg(4))};
  }
  out("caret: " + a.arg(1));
}

void Host::on_compartment(const Line& a) {
  const std::string& name = a.arg(1);
  const LONG v = std::stol(a.arg(2));
  if (name == "keyboard-disabled")
    context().compartments().at(GUID_COMPARTMENT_KEYBOARD_DISABLED).set_number(v);
  else if (name == "empty-context")
    context().compartments().at(GUID_COMPARTMENT_EMPTYCONTEXT).set_number(v);
  else if (name == "keyboard-open")
    tm_->compartments().at(GUID_COMPARTMENT_KEYBOARD_OPENCLOSE).set_number(v);
  else
    throw ScriptError{"compartment: keyboard-disabled|empty-context|keyboard-open"};
  out("compartment: " + name + " " + a.arg(2));
}

void Host::on_transitory(const Line& a) {
  context().static_flags = a.arg(1) == "1" ? TS_SS_TRANSITORY : 0;
  out("transitory: " + a.arg(1));
}

void Host::on_focus(const Line& a) {
  HRESULT hr = tm_->SetFocus(a.arg(1) == "none" ? nullptr : static_cast<ITfDocumentMgr*>(&tm_->document()));
  after_call();
  out("focus: " + a.arg(1) + " " + hr_text(hr));
}

void Host::on_terminate(const Line&) {
  HRESULT hr = context().terminate_composition();
  after_call();
  out("terminate: " + hr_text(hr));
}

// "keyboard lost|back [thread|key]": both sinks as the framework calls them,
// or only the thread-focus sink or only the key sink's focus call.
void Host::on_keyboard(const Line& a) {
  const std::string& what = a.arg(1);
  if (what != "lost" && what != "back") throw ScriptError{"keyboard: lost|back [thread|key]"};
  ThreadMgr::KeyboardSinks sinks = ThreadMgr::KeyboardSinks::Both;
  if (a.size() > 2) {
    if (a[2] == "thread")
      sinks = ThreadMgr::KeyboardSinks::Thread;
    else if (a[2] == "key")
      sinks = ThreadMgr::KeyboardSinks::Key;
    else
      throw ScriptError{"keyboard: lost|back [thread|key]"};
  }
  tm_->set_keyboard(what == "back", sinks);
  after_call();
  out("keyboard: " + what + (a.size() > 2 ? " " + a[2] : std::string()));
}

void Host::on_print(const Line& a) {
  if (a.arg(1) == "doc")
    print_doc();
  else if (a.arg(1) == "sinks")
    print_sinks();
  else
    throw ScriptError{"print: doc|sinks"};
}

// ---- windows ----

void Host::on_close(const Line& a) {
  HWND h = find_window(a.arg(1));
  out(std::string("close: ") + (h && DestroyWindow(h) ? "" : "no window ") + a.arg(1));
}

void Host::on_click(const Line& a) {
  HWND h = find_window(a.arg(1));
  if (!h) {
    out("click: no window " + a.arg(1));
    return;
  }
  const LPARAM at = MAKELPARAM(std::stoi(a.arg(2)), std::stoi(a.arg(3)));
  const bool right = a.size() > 4 && a[4] == "right";
  PostMessageW(h, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, at);
  PostMessageW(h, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, at);
  after_call();
  out("click: " + a.arg(1));
}

// ---- faults ----

void Host::on_crash_filter(const Line&) {
  SetUnhandledExceptionFilter(host_filter);
  out("crash-filter: installed");
}

void Host::on_crash(const Line& a) {
  if (a.arg(1) == "host") {
    host_write_through_null();
    out("crash: the host went on");
  } else if (a.arg(1) == "library") {
    need_dll();
    out("crash: library");
    // An out pointer no caller may pass: the library's first write through
    // it faults in the library's own code.
    (void)get_class_object_(kTarnixClsid, IID_IClassFactory, reinterpret_cast<void**>(16));
    out("crash: the library went on");
  } else {
    throw ScriptError{"crash: host|library"};
  }
}

// ---- the bench ----

std::string bench_summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)]; };
  return "p50 " + ms_text(at(0.5)) + " p90 " + ms_text(at(0.9)) + " p99 " + ms_text(at(0.99)) + " max " +
         ms_text(v.back());
}

// Each key is timed from its key-down test to the end of the message loop
// after its release (the whole key), and split into the key's handling (the
// text service's calls, edit sessions included) with the windows' layout,
// and the window work after it (moving, sizing, showing and painting, and
// whatever else the message loop dispatches). The document is emptied
// before each round.
BenchSeries Host::bench_measure(int rounds, const std::vector<UINT>& keys) {
  BenchSeries b;
  auto& series = b.series;
  // The window work of each key apart: the key that shows the panel, the
  // keys that resize it, the key that hides it.
  b.window_by_key.resize(keys.size());
  (void)take_layout_ms();  // whatever was laid out before the bench
  g_quiet = true;
  for (int r = 0; r < rounds; ++r) {
    context().reset(u"", 0, 0);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const UINT vk = keys[k];
      g_phases = {};
      const double t0 = now_ms();
      key(true, vk, {});
      key(false, vk, {});
      series[BenchSeries::kWhole].push_back(now_ms() - t0);
      const double layout = take_layout_ms();
      const double loop = g_phases.update + g_phases.paint + g_phases.other;
      series[BenchSeries::kKeyLayout].push_back(g_phases.calls + g_phases.sessions + layout);
      series[BenchSeries::kWindow].push_back(std::max(0.0, loop - layout));
      b.window_by_key[k].push_back(series[BenchSeries::kWindow].back());
      series[BenchSeries::kCalls].push_back(g_phases.calls);
      series[BenchSeries::kSessions].push_back(g_phases.sessions);
      series[BenchSeries::kLayout].push_back(layout);
      series[BenchSeries::kUpdate].push_back(g_phases.update);
      series[BenchSeries::kPaint].push_back(g_phases.paint);
      series[BenchSeries::kOther].push_back(g_phases.other);
    }
  }
  g_quiet = false;
  return b;
}

void bench_report(const BenchSeries& b, const std::vector<std::string>& names) {
  const auto& series = b.series;
  out("bench: " + std::to_string(series[BenchSeries::kWhole].size()) + " keys " +
      bench_summary(series[BenchSeries::kWhole]));
  out("bench key+layout: " + bench_summary(series[BenchSeries::kKeyLayout]));
  out("bench window work: " + bench_summary(series[BenchSeries::kWindow]));
  std::string by_key;
  for (std::size_t k = 0; k < names.size(); ++k)
    by_key += (k ? " | " : "") + names[k] + " " + bench_summary(b.window_by_key[k]);
  out("bench window work by key: " + by_key);
  out("bench phases: calls " + bench_summary(series[BenchSeries::kCalls]) + " | edit sessions after the calls " +
      bench_summary(series[BenchSeries::kSessions]) + " | layout " + bench_summary(series[BenchSeries::kLayout]) +
      " | update message " + bench_summary(series[BenchSeries::kUpdate]) + " | paint " +
      bench_summary(series[BenchSeries::kPaint]) + " | other messages " + bench_summary(series[BenchSeries::kOther]));
}

// bench COUNT KEY...: the keys pressed COUNT times over.
void Host::on_bench(const Line& a) {
  const int rounds = std::stoi(a.arg(1));
  const std::vector<std::string> names = a.from(2);
  std::vector<UINT> keys;
  for (const std::string& name : names) {
    auto vk = parse_vk(name);
    if (!vk) throw ScriptError{"bench: bad key " + name};
    keys.push_back(*vk);
  }
  if (keys.empty()) throw ScriptError{"bench: no keys"};
  bench_report(bench_measure(rounds, keys), names);
}

// ---- time and waits ----

void Host::on_pump(const Line& a) {
  pump_for(a.size() > 1 ? std::stod(a[1]) : 0.0);
  out("pump: done");
}

void Host::on_sleep(const Line& a) {
  Sleep(static_cast<DWORD>(std::stoul(a.arg(1))));
  out("sleep: " + a.arg(1));
}

// Another process says when the script goes on; the message loop runs
// meanwhile, as an idle application's does.
void Host::on_wait_file(const Line& a) {
  const std::wstring path = kovra::platform::widen(a.arg(1));
  const double guard_s = a.size() > 2 ? std::stod(a[2]) : kovra::testing::hang_guard_seconds();
  const double until = now_ms() + guard_s * 1000.0;
  bool found = false;
  while (!(found = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) && now_ms() < until) {
    pump();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  out(found ? "wait-file: found" : "wait-file: not found");
}

void Host::on_hold_file(const Line& a) {
  // Read, shared for reading only, as an editor or a scanner may hold a
  // file: nobody may replace or delete it meanwhile.
  HANDLE h = CreateFileW(kovra::platform::widen(a.arg(1)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw ScriptError{"hold-file: cannot open " + a.arg(1)};
  held_files_.push_back(h);
  out("hold-file: held");
}

void Host::on_timer(const Line& a) {
  if (a.arg(1) == "start") {
    timer_ = now_ms();
    g_changes.clear();
    out("timer: started");
  } else {
    out("timer: " + ms_text(now_ms() - timer_));
  }
}

void Host::on_echo(const Line& a) { out(a.rest(1)); }

// ---- the script ----

// Every command of the script, as README.md lists them.
const Host::Command Host::kCommands[] = {
    {"load", &Host::on_load, "[PATH]"},
    {"resources", &Host::on_resources, ""},
    {"icon", &Host::on_icon, "SIZE FILE"},
    {"can-unload", &Host::on_can_unload, ""},
    {"class-object", &Host::on_class_object, "CLSID IID"},
    {"create", &Host::on_create, "IID"},
    {"create-aggregated", &Host::on_create, ""},
    {"lock-server", &Host::on_lock_server, "1|0"},
    {"release", &Host::on_release, "factory|service"},
    {"register", &Host::on_register, ""},
    {"unregister", &Host::on_register, ""},
    {"activate", &Host::on_activate, "[plain]"},
    {"deactivate", &Host::on_deactivate, ""},
    {"key", &Host::on_key, "down|up VK [scan=N] [repeat] [lparam=N]"},
    {"press", &Host::on_press, "VK [scan=N] [repeat] [lparam=N]"},
    {"type", &Host::on_type, "TEXT"},
    {"hold", &Host::on_hold, "VK"},
    {"free", &Host::on_hold, "VK"},
    {"session", &Host::on_session, "sync|deferred|held|refused|failing"},
    {"flush", &Host::on_flush, ""},
    {"doc", &Host::on_doc, "TEXT"},
    {"select", &Host::on_select, "A [B]"},
    {"edit", &Host::on_edit, "[TEXT]"},
    {"caret", &Host::on_caret, "L T R B|zero"},
    {"compartment", &Host::on_compartment, "keyboard-disabled|empty-context|keyboard-open 0|1"},
    {"transitory", &Host::on_transitory, "0|1"},
    {"focus", &Host::on_focus, "doc|none"},
    {"terminate", &Host::on_terminate, ""},
    {"keyboard", &Host::on_keyboard, "lost|back [thread|key]"},
    {"print", &Host::on_print, "doc|sinks"},
    {"windows", &Host::on_windows, ""},
    {"close", &Host::on_close, "CLASS"},
    {"png", &Host::on_png, "CLASS FILE"},
    {"spot", &Host::on_spot, "CLASS R G B [TOL]"},
    {"langbar", &Host::on_langbar, "info|text|tooltip|advise|click left|right|menu|select ID|icon [FILE]"},
    {"click", &Host::on_click, "CLASS X Y [right]"},
    {"crash-filter", &Host::on_crash_filter, ""},
    {"crash", &Host::on_crash, "host|library"},
    {"bench", &Host::on_bench, "COUNT KEY..."},
    {"pump", &Host::on_pump, "[MS]"},
    {"sleep", &Host::on_sleep, "MS"},
    {"wait-file", &Host::on_wait_file, "PATH [SECONDS]"},
    {"hold-file", &Host::on_hold_file, "PATH"},
    {"wait-window", &Host::on_wait_window, "CLASS visible|hidden"},
    {"wait-exit", &Host::on_wait_exit, "FILE"},
    {"changes", &Host::on_changes, "CLASS"},
    {"timer", &Host::on_timer, "start|read"},
    {"echo", &Host::on_echo, "TEXT"},
};

void Host::run(const std::string& text) {
  Line line(text);
  if (line.blank()) return;
  const auto command =
      std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return c.name == line.name(); });
  if (command == std::end(kCommands)) throw ScriptError{"unknown command " + line.name()};
  line.set_usage(command->usage);
  (this->*command->run)(line);
}

int host_main(int argc, wchar_t** argv) {
  // Lines end in \n alone, as the test scripts that read them expect.
  _setmode(_fileno(stdout), _O_BINARY);
  std::wstring dll;
  std::wstring script;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--dll" && i + 1 < argc) {
      dll = argv[++i];
    } else if (script.empty()) {
      script = arg;
    } else {
      std::fputs("usage: tsfhost [--dll PATH] SCRIPT|-\n", stderr);
      return 2;
    }
  }
  if (script.empty()) {
    std::fputs("usage: tsfhost [--dll PATH] SCRIPT|-\n", stderr);
    return 2;
  }
  if (dll.empty()) dll = (kovra::platform::module_dir().value_or(".") / "tarnix.dll").wstring();

  std::string text;
  if (script == L"-") {
    std::ostringstream s;
    s << std::cin.rdbuf();
    text = s.str();
  } else {
    auto bytes = kovra::platform::read_file(kovra::platform::Path(script));
    if (!bytes) {
      std::fputs("tsfhost: cannot read the script\n", stderr);
      return 2;
    }
    text = *bytes;
  }

  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int code = 0;
  {
    Host host(dll);
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      try {
        host.run(line);
      } catch (const ScriptError& e) {
        std::fprintf(stderr, "tsfhost: line %d: %s\n", number, e.what.c_str());
        code = 2;
        break;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "tsfhost: line %d: %s\n", number, e.what());
        code = 2;
        break;
      }
    }
    host.drain(100);
  }
  out("end");
  CoUninitialize();
  return code;
}

}  // namespace
}  // namespace tsfhost

int wmain(int argc, wchar_t** argv) { return tsfhost::host_main(argc, argv); }
