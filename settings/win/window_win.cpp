#include "window_win.h"

#include <windows.h>
#include <GL/gl.h>
#include <dwmapi.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/win/dwm.h"
#include "kovra/base/text.h"
#include "settings/app_icon.h"
#include "settings/fonts.h"
#include "settings/theme.h"
#include "settings/view/fonts_atlas.h"
#include "settings/view/style.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace kovra::settings {
namespace {

constexpr wchar_t kClassName[] = L"TarnixSettingsWindow";
// WM_SYSTIMER, which the headers do not name.
constexpr UINT kSystemTimer = 0x0118;

void say(std::string_view text) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!err || err == INVALID_HANDLE_VALUE) return;
  std::string line = std::string(text) + "\n";
  DWORD written = 0;
  ::WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Milliseconds since this process was created.
double ms_since_process_start() {
  FILETIME created, exited, kernel, user, now;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  ::GetSystemTimeAsFileTime(&now);
  auto ticks = [](FILETIME f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return static_cast<double>(ticks(now) - ticks(created)) / 10000.0;
}

// Processor time this process has used so far, in milliseconds, on all its
// threads: the work of the start, which a busy machine has to share out.
double process_cpu_ms() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](FILETIME f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

std::optional<std::uint32_t> apps_use_light_theme() {
  DWORD value = 0, size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

KeyMods held_mods() {
  auto down = [](int vk) { return (::GetKeyState(vk) & 0x8000) != 0; };
  return {down(VK_CONTROL), down(VK_MENU), down(VK_SHIFT), down(VK_LWIN) || down(VK_RWIN)};
}

// Everything one window owns; the window procedure finds it through the
// window's user data.
struct Shell {
  HWND hwnd = nullptr;
  HDC dc = nullptr;
  HGLRC gl = nullptr;
  WindowSpec spec;
  float scale = 1.0f;
  bool dark = false;
  bool style_dirty = true;
  int input_frames = 2;  // frames to draw after input (hover states settle)
  std::vector<KeyEvent> keys;
  std::unique_ptr<FontSet> fonts;
  GLuint logo = 0;

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void apply_style() {
    ImGui::GetStyle() = make_style(dark, scale);
    BOOL on = dark;  // the title bar follows the theme where the system can
    ::DwmSetWindowAttribute(hwnd, win::kDwmUseImmersiveDarkMode, &on, sizeof on);
    style_dirty = false;
  }
};

Shell* shell_of(HWND hwnd) { return reinterpret_cast<Shell*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    static_cast<Shell*>(cs->lpCreateParams)->hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  Shell* s = shell_of(hwnd);
  if (s && ImGui::GetCurrentContext() && ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp)) return 1;
  if (s) return s->handle(msg, wp, lp);
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Shell::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      std::string_view name = key_name_of_virtual_key(static_cast<unsigned>(wp));
      if (!name.empty()) keys.push_back({std::string(name), held_mods(), msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN});
      input_frames = 2;
      if (msg == WM_SYSKEYDOWN && wp == VK_F4) break;  // Alt+F4 still closes
      if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) return 0;
      break;
    }
    case WM_SYSCHAR:  // Alt with a key: no menu, no beep
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_GETMINMAXINFO: {
      RECT r{0, 0, static_cast<LONG>(spec.min_width * scale), static_cast<LONG>(spec.min_height * scale)};
      ::AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
      return 0;
    }
    case WM_DPICHANGED: {
      scale = HIWORD(wp) / 96.0f;
      const RECT* r = reinterpret_cast<RECT*>(lp);
      ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      style_dirty = true;
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (lp && std::wstring_view(reinterpret_cast<const wchar_t*>(lp)) == L"ImmersiveColorSet") {
        dark = dark_theme_from_registry(apps_use_light_theme());
        style_dirty = true;
      }
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_CHAR:
    case WM_SIZE:
    case WM_PAINT:
      input_frames = 2;
      break;
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// What the window draws into: double-buffered RGBA with 8 bits of alpha,
// drawn by OpenGL into a window.
bool suits_window(const PIXELFORMATDESCRIPTOR& d) {
  constexpr DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  return (d.dwFlags & needed) == needed && !(d.dwFlags & (PFD_NEED_PALETTE | PFD_STEREO)) &&
         d.iPixelType == PFD_TYPE_RGBA && d.cColorBits >= 24 && d.cAlphaBits == 8;
}

bool format_suits(HDC dc, int format) {
  PIXELFORMATDESCRIPTOR d{};
  return format > 0 && ::DescribePixelFormat(dc, format, sizeof d, &d) != 0 && suits_window(d);
}

// The first suitable format the driver lists, a hardware one when there is
// one: the drivers list their plainest formats first, and the general
// search (ChoosePixelFormat) describes every format, several hundred under
// Wine. 0 when none suits.
int pick_pixel_format(HDC dc) {
  PIXELFORMATDESCRIPTOR d{};
  const int count = ::DescribePixelFormat(dc, 1, sizeof d, &d);
  int software = 0;
  for (int i = 1; i <= count; ++i) {
    if (::DescribePixelFormat(dc, i, sizeof d, &d) == 0 || !suits_window(d)) continue;
    if (!(d.dwFlags & PFD_GENERIC_FORMAT) || (d.dwFlags & PFD_GENERIC_ACCELERATED)) return i;
    if (software == 0) software = i;
  }
  return software;
}

// `format`: the one picked beforehand on the screen, or 0.
bool make_gl(Shell& s, int format) {
  s.dc = ::GetDC(s.hwnd);
  if (!format_suits(s.dc, format)) format = pick_pixel_format(s.dc);
  if (format == 0) {
    PIXELFORMATDESCRIPTOR want{};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 32;
    want.cAlphaBits = 8;
    format = ::ChoosePixelFormat(s.dc, &want);
  }
  PIXELFORMATDESCRIPTOR pfd{};
  if (format == 0 || ::DescribePixelFormat(s.dc, format, sizeof pfd, &pfd) == 0 ||
      !::SetPixelFormat(s.dc, format, &pfd))
    return false;
  s.gl = ::wglCreateContext(s.dc);
  return s.gl && ::wglMakeCurrent(s.dc, s.gl);
}

GLuint upload_logo(const std::optional<RgbaImage>& icon) {
  if (!icon) return 0;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, icon->width, icon->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, icon->pixels.data());
  return tex;
}

HICON make_icon(const std::optional<RgbaImage>& icon, int size) {
  if (!icon) return nullptr;
  // Nearest-pixel reduction of the 256-pixel artwork; BGRA for the DIB.
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &icon->pixels[((y * icon->height / size) * icon->width + x * icon->width / size) * 4];
      std::uint8_t* q = &bgra[(static_cast<std::size_t>(y) * size + x) * 4];
      q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
    }
  HBITMAP color = ::CreateBitmap(size, size, 1, 32, bgra.data());
  HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON h = ::CreateIconIndirect(&info);
  ::DeleteObject(color);
  ::DeleteObject(mask);
  return h;
}

// The picture of what was just drawn (the back buffer), top row first.
RgbaImage read_back(int width, int height) {
  RgbaImage img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  std::vector<std::uint8_t> rows(img.pixels.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) std::copy_n(&rows[(height - 1 - y) * stride], stride, &img.pixels[y * stride]);
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
  return img;
}

// One small triangle through the renderer, drawn the way the frames draw
// (the same program, blending and texture format), into the back buffer that
// the first frame clears.
void warm_up_renderer(Shell& s) {
  ImDrawList list(ImGui::GetDrawListSharedData());
  list._ResetForNewFrame();
  list.PushClipRect({0, 0}, {8, 8});
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  list.AddTriangleFilled({0, 0}, {4, 0}, {0, 4}, IM_COL32_WHITE);
  ImDrawList* lists[] = {&list};
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists;
  data.CmdListsCount = 1;
  data.TotalVtxCount = list.VtxBuffer.Size;
  data.TotalIdxCount = list.IdxBuffer.Size;
  data.DisplayPos = {0, 0};
  RECT client;
  ::GetClientRect(s.hwnd, &client);
  data.DisplaySize = {static_cast<float>(client.right), static_cast<float>(client.bottom)};
  data.FramebufferScale = {1, 1};
  glViewport(0, 0, client.right, client.bottom);
  ImGui_ImplOpenGL3_RenderDrawData(&data);
  glFinish();
}

// Destroys and makes again the font texture of the current atlas.
void reload_font_texture() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

// A thread of the start, joined however the start ends.
class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { join(); }
  template <typename F>
  void start(F&& work) {
    thread_ = std::thread(std::forward<F>(work));
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

using MakeContent = std::function<std::unique_ptr<WindowContent>(Ui&)>;

// One run of a window, phase by phase in the order of the start. Three
// workers run while this thread makes the window: the first use of OpenGL
// loads and starts the driver (the longest part of the start), the font
// atlas is baked, and the icon is decoded once for the window and the logo.
// What the workers fill is declared before them, so that they are joined
// before it goes, on every way out.
class WindowRun {
 public:
  explicit WindowRun(WindowSpec spec) {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    shell_ = std::make_unique<Shell>();
    shell_->spec = std::move(spec);
    shell_->scale = static_cast<float>(::GetDpiForSystem()) / 96.0f;
  }

  // The workers start; the font files are mapped here, on this thread.
  void start_workers() {
    Shell& s = *shell_;
    gl_start_.start([this] {
      HDC screen = ::GetDC(nullptr);
      format_ = pick_pixel_format(screen);
      ::ReleaseDC(nullptr, screen);
    });
    s.fonts = std::make_unique<FontSet>(plan_fonts(windows_fonts_folder()), FontSet::Start::Deferred);
    atlas_ = std::make_unique<ImFontAtlas>();
    baker_.start([this, scale = s.scale] {
      try {
        atlas_ms_ = shell_->fonts->build(*atlas_, scale);
        // The renderer uploads the atlas as RGBA: converted here, not on the
        // window's thread.
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        atlas_->GetTexDataAsRGBA32(&pixels, &width, &height);
      } catch (...) {
        atlas_->Clear();  // an empty atlas: the context adds the toolkit's own font
      }
    });
    icon_maker_.start([this] {
      try {
        icons_.image = app_icon();
        icons_.big = make_icon(icons_.image, 32);
        icons_.small = make_icon(icons_.image, 16);
      } catch (...) {
        icons_.image.reset();  // no logo; the window keeps the icons made so far
      }
    });
  }

  // False when the system made none (the reason on standard error).
  bool make_window() {
    Shell& s = *shell_;
    HINSTANCE inst = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = inst;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    ::RegisterClassExW(&wc);

    RECT r{0, 0, static_cast<LONG>(s.spec.width * s.scale), static_cast<LONG>(s.spec.height * s.scale)};
    ::AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    s.hwnd = ::CreateWindowExW(0, kClassName, s.spec.title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, inst, &s);
    if (!s.hwnd) {
      say("tarnix-settings: cannot create the window (error " + std::to_string(::GetLastError()) + ")");
      return false;
    }
    // The window may have landed on a monitor of another DPI.
    if (const UINT dpi = ::GetDpiForWindow(s.hwnd); dpi != 0 && dpi / 96.0f != s.scale) {
      s.scale = dpi / 96.0f;
      RECT rr{0, 0, static_cast<LONG>(s.spec.width * s.scale), static_cast<LONG>(s.spec.height * s.scale)};
      ::AdjustWindowRectExForDpi(&rr, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
      ::SetWindowPos(s.hwnd, nullptr, 0, 0, rr.right - rr.left, rr.bottom - rr.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    mark("window");
    return true;
  }

  // While the worker still starts OpenGL: the toolkit's context with its
  // Windows side and styles, and the content, none of which draws. The
  // renderer's shaders are made before the atlas is ready, with a stand-in
  // atlas of one pixel.
  void build_content(const MakeContent& make) {
    Shell& s = *shell_;
    stand_in_.TexWidth = stand_in_.TexHeight = 1;
    stand_in_.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(1));
    stand_in_.TexPixelsAlpha8[0] = 0;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(&stand_in_);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplWin32_Init(s.hwnd);
    s.dark = dark_theme_from_registry(apps_use_light_theme());
    s.apply_style();
    ui_.fonts = s.fonts.get();
    content_ = make(ui_);
    mark("content");
  }

  // Once the driver has started: the context, the renderer and a first draw
  // that readies the driver's pipeline, then the logo. False when there is
  // no OpenGL context (the reason on standard error; all made so far undone).
  bool make_renderer() {
    Shell& s = *shell_;
    gl_start_.join();
    mark("OpenGL driver");
    if (!make_gl(s, format_)) {
      say("tarnix-settings: cannot create an OpenGL context (error " + std::to_string(::GetLastError()) + ")");
      content_.reset();
      ImGui_ImplWin32_Shutdown();
      ImGui::DestroyContext();
      ::DestroyWindow(s.hwnd);
      return false;
    }
    mark("context");
    ImGui_ImplOpenGL3_Init(nullptr);
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    warm_up_renderer(s);
    icon_maker_.join();
    s.logo = upload_logo(icons_.image);
    ui_.logo = s.logo ? reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(s.logo)) : nullptr;
    mark("renderer");
    return true;
  }

  // The baked atlas replaces the stand-in.
  void take_atlas() {
    baker_.join();
    mark("atlas wait");
    ImGui::GetIO().Fonts = atlas_.get();
    reload_font_texture();
    mark("font texture");
  }

  // Activating the window costs as much as drawing the frame under Wine:
  // the window shows inactive, and is activated once its first frame is on
  // the screen. A start that asks for another way of showing (minimised,
  // maximised) is shown that way at once.
  void show() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    activate_later_ = !(startup.dwFlags & STARTF_USESHOWWINDOW) || startup.wShowWindow == SW_SHOWNORMAL ||
                      startup.wShowWindow == SW_SHOW || startup.wShowWindow == SW_SHOWDEFAULT;
    ::ShowWindow(shell_->hwnd, activate_later_ ? SW_SHOWNOACTIVATE : SW_SHOWDEFAULT);
    mark("shown");
    shown_at_ = std::chrono::steady_clock::now();
  }

  // Frames until the window closes or the content asks to end.
  void message_loop() {
    bool first = true;
    while (dispatch_messages()) {
      if (picture_written_) {
        ::DestroyWindow(shell_->hwnd);
        continue;
      }
      prepare_frame();
      if (!lay_out_frame(first)) break;
      paint();
      if (first) {
        first = false;
        after_first_frame();
      }
    }
  }

  void shut_down() {
    Shell& s = *shell_;
    content_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    ::wglMakeCurrent(nullptr, nullptr);
    if (s.gl) ::wglDeleteContext(s.gl);
    if (::IsWindow(s.hwnd)) ::DestroyWindow(s.hwnd);
    // The window that used them is gone.
    if (icons_.big) ::DestroyIcon(icons_.big);
    if (icons_.small) ::DestroyIcon(icons_.small);
  }

 private:
  // The moments of the start, in milliseconds since the process was
  // created, for the start-up line of --screenshot.
  struct Moment {
    const char* name;
    double at;
  };
  void mark(const char* name) { moments_.push_back({name, ms_since_process_start()}); }

  // Waits for input unless a frame is due, then dispatches what came; false
  // once the window has closed.
  bool dispatch_messages() {
    Shell& s = *shell_;
    bool running = true;
    // Whether anything came that may change the frame: the system's own
    // timers do not (Wine tracks the mouse for its leaving with one that
    // fires every 400 ms while the mouse rests on the window, and posts the
    // leaving as a message of its own).
    const auto take_messages = [&] {
      bool news = false;
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) running = false;
        news = news || msg.message != kSystemTimer;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      return news;
    };
    if (!s.spec.screenshot && s.input_frames <= 0 && !ui_.repaint) {
      for (;;) {
        // The worker's atlas is taken in within 100 ms even without input.
        const bool busy = content_->busy() || s.fonts->deferring();
        const unsigned watch = content_->watch_ms();
        const DWORD wait = busy ? content_->busy_wait_ms() : watch ? watch : INFINITE;
        // A look that finds nothing changed draws nothing: an idle window
        // stays without frames.
        const bool timed_out = ::MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT) == WAIT_TIMEOUT;
        if (busy || (timed_out ? content_->outdated() : take_messages() || !running)) break;
      }
    }
    take_messages();
    return running;
  }

  // The style, the fonts and the frame's input as the messages left them.
  void prepare_frame() {
    Shell& s = *shell_;
    if (s.style_dirty) s.apply_style();
    ImGuiIO& io = ImGui::GetIO();
    if (std::unique_ptr<ImFontAtlas> fresh = s.fonts->take_deferred()) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      io.Fonts = fresh.get();
      atlas_ = std::move(fresh);
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    if (s.fonts->rebuild_if_needed(*io.Fonts, s.scale)) reload_font_texture();
    ui_.dark = s.dark;
    ui_.scale = s.scale;
    ui_.keys = s.keys;
  }

  void lay_out() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    ui_.repaint = false;
    content_->frame(ui_);
  }

  // The frame's draw lists; false when the content asks the program to end.
  bool lay_out_frame(bool first) {
    Shell& s = *shell_;
    if (first) {
      // The toolkit learns how much a window holds (and so whether it needs
      // a scroll bar) in the frame that draws it: the first frame is laid
      // out once unseen, so that the first one shown is the settled one,
      // with any character it noted already baked.
      lay_out();
      ImGui::EndFrame();
      if (s.fonts->rebuild_if_needed(*ImGui::GetIO().Fonts, s.scale)) reload_font_texture();
    }
    lay_out();
    ImGui::Render();
    s.keys.clear();
    if (s.input_frames > 0) --s.input_frames;
    return !content_->exit_requested();
  }

  // Draws the frame, takes the screenshot when it is due, and shows it.
  void paint() {
    Shell& s = *shell_;
    RECT client;
    ::GetClientRect(s.hwnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    glViewport(0, 0, w, h);
    const Rgba bg = palette(s.dark).central_fill;
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (s.spec.screenshot) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown_at_).count();
      if (s.spec.clock.frame(content_->quiet(), elapsed)) {
        // Written or not, the window closes on the next frame.
        if (Status saved = desktop::save_png(platform::path_from_utf8(*s.spec.screenshot), read_back(w, h)); !saved)
          say("tarnix-settings: " + saved.error().message);
        picture_written_ = true;
      }
    }
    ::SwapBuffers(s.dc);
  }

  // The activation, the title bar's icons and the second bake follow the
  // first frame on the screen.
  void after_first_frame() {
    Shell& s = *shell_;
    mark("first frame");
    if (activate_later_) ::SetForegroundWindow(s.hwnd);
    if (icons_.big) ::SendMessageW(s.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons_.big));
    if (icons_.small) ::SendMessageW(s.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons_.small));
    s.fonts->start_deferred();
    if (s.spec.screenshot) report_start();
  }

  // The start-up line and its phases, each the time since the one before.
  void report_start() const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "tarnix-settings: first frame painted %.0f ms after the process started (font atlas %.0f ms, "
                  "%zu characters)",
                  moments_.back().at, atlas_ms_, shell_->fonts->coverage().baked().size());
    say(line);
    std::string phases = "tarnix-settings: start phases:";
    double before = 0;
    for (const Moment& m : moments_) {
      std::snprintf(line, sizeof line, " %s +%.0f", m.name, m.at - before);
      phases += line;
      before = m.at;
    }
    std::snprintf(line, sizeof line, " ms; processor time %.0f ms", process_cpu_ms());
    say(phases + line);
  }

  std::vector<Moment> moments_{{"entry", ms_since_process_start()}};
  std::unique_ptr<Shell> shell_;
  int format_ = 0;  // the driver's pixel format for the screen, or 0
  std::unique_ptr<ImFontAtlas> atlas_;
  double atlas_ms_ = 0;
  struct Icons {
    std::optional<RgbaImage> image;
    HICON big = nullptr, small = nullptr;
  } icons_;
  ImFontAtlas stand_in_;
  Ui ui_;
  std::unique_ptr<WindowContent> content_;
  bool activate_later_ = false;
  bool picture_written_ = false;
  std::chrono::steady_clock::time_point shown_at_;
  Worker gl_start_, baker_, icon_maker_;
};

}  // namespace

int run_window(WindowSpec spec, const MakeContent& make) {
  WindowRun run(std::move(spec));
  run.start_workers();
  if (!run.make_window()) return 1;
  run.build_content(make);
  if (!run.make_renderer()) return 1;
  run.take_atlas();
  run.show();
  run.message_loop();
  run.shut_down();
  return 0;
}

}  // namespace kovra::settings
