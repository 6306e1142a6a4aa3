#include "window_win.h"

#include <windows.h>
#include <GL/gl.h>
#include <dwmapi.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>

#include <algorithm>
#include <chrono>
#include <thread>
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
  return (d.dwFlags & needed) == needed && !(d.dwFlags & (PFD_NEED_PALETTE | PFD_STEREO)) && d.iPixelType == PFD_TYPE_RGBA &&
         d.cColorBits >= 24 && d.cAlphaBits == 8;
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

}  // namespace

int run_window(WindowSpec spec, const std::function<std::unique_ptr<WindowContent>(Ui&)>& make) {
  // The moments of the start, in milliseconds since the process was
  // created, for the start-up line of --screenshot.
  struct Moment {
    const char* name;
    double at;
  };
  std::vector<Moment> moments{{"entry", ms_since_process_start()}};
  auto mark = [&moments](const char* name) { moments.push_back({name, ms_since_process_start()}); };
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  auto shell = std::make_unique<Shell>();
  Shell& s = *shell;
  s.spec = std::move(spec);
  s.scale = static_cast<float>(::GetDpiForSystem()) / 96.0f;

  // Three workers run while this thread makes the window: the first use of
  // OpenGL loads and starts the driver (the longest part of the start), the
  // font atlas is baked, and the icon is decoded once for the window and the
  // logo. The font files are mapped here, on this thread.
  // Joined on every way out of this function.
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  };
  int format = 0;
  std::thread gl_start([&format] {
    HDC screen = ::GetDC(nullptr);
    format = pick_pixel_format(screen);
    ::ReleaseDC(nullptr, screen);
  });
  Join join_gl{gl_start};
  s.fonts = std::make_unique<FontSet>(plan_fonts(windows_fonts_folder()), FontSet::Start::Deferred);
  auto atlas = std::make_unique<ImFontAtlas>();
  double atlas_ms = 0;
  std::thread baker([&s, &atlas, &atlas_ms, scale = s.scale] {
    try {
      atlas_ms = s.fonts->build(*atlas, scale);
      // The renderer uploads the atlas as RGBA: converted here, not on the
      // window's thread.
      unsigned char* pixels = nullptr;
      int width = 0, height = 0;
      atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    } catch (...) {
      atlas->Clear();  // an empty atlas: the context adds the toolkit's own font
    }
  });
  Join join_baker{baker};
  struct Icons {
    std::optional<RgbaImage> image;
    HICON big = nullptr, small = nullptr;
  } icons;
  std::thread icon_maker([&icons] {
    try {
      icons.image = app_icon();
      icons.big = make_icon(icons.image, 32);
      icons.small = make_icon(icons.image, 16);
    } catch (...) {
      icons.image.reset();  // no logo; the window keeps the icons made so far
    }
  });
  Join join_icons{icon_maker};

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
    return 1;
  }
  // The window may have landed on a monitor of another DPI.
  if (const UINT dpi = ::GetDpiForWindow(s.hwnd); dpi != 0 && dpi / 96.0f != s.scale) {
    s.scale = dpi / 96.0f;
    RECT rr{0, 0, static_cast<LONG>(s.spec.width * s.scale), static_cast<LONG>(s.spec.height * s.scale)};
    ::AdjustWindowRectExForDpi(&rr, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    ::SetWindowPos(s.hwnd, nullptr, 0, 0, rr.right - rr.left, rr.bottom - rr.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  mark("window");

  // While the worker still starts OpenGL: the toolkit's context with its
  // Windows side and styles, and the content, none of which draws. The
  // renderer's shaders are made before the atlas is ready, with a stand-in
  // atlas of one pixel.
  ImFontAtlas stand_in;
  stand_in.TexWidth = stand_in.TexHeight = 1;
  stand_in.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(1));
  stand_in.TexPixelsAlpha8[0] = 0;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(&stand_in);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui_ImplWin32_Init(s.hwnd);
  s.dark = dark_theme_from_registry(apps_use_light_theme());
  s.apply_style();
  Ui ui;
  ui.fonts = s.fonts.get();
  std::unique_ptr<WindowContent> content = make(ui);
  mark("content");

  gl_start.join();
  mark("OpenGL driver");
  if (!make_gl(s, format)) {
    say("tarnix-settings: cannot create an OpenGL context (error " + std::to_string(::GetLastError()) + ")");
    content.reset();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    ::DestroyWindow(s.hwnd);
    return 1;
  }
  mark("context");
  // The renderer, and a first draw that readies the driver's pipeline.
  ImGui_ImplOpenGL3_Init(nullptr);
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  warm_up_renderer(s);
  icon_maker.join();
  s.logo = upload_logo(icons.image);
  ui.logo = s.logo ? reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(s.logo)) : nullptr;
  mark("renderer");
  baker.join();
  mark("atlas wait");
  io.Fonts = atlas.get();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  mark("font texture");

  // Activating the window costs as much as drawing the frame under Wine:
  // the window shows inactive, and is activated once its first frame is on
  // the screen. A start that asks for another way of showing (minimised,
  // maximised) is shown that way at once.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  const bool activate_later = !(startup.dwFlags & STARTF_USESHOWWINDOW) || startup.wShowWindow == SW_SHOWNORMAL ||
                              startup.wShowWindow == SW_SHOW || startup.wShowWindow == SW_SHOWDEFAULT;
  ::ShowWindow(s.hwnd, activate_later ? SW_SHOWNOACTIVATE : SW_SHOWDEFAULT);
  mark("shown");
  const auto started = std::chrono::steady_clock::now();
  bool first = true, running = true, picture_written = false;
  while (running) {
    // The worker's atlas is taken in within 100 ms even without input.
    const bool busy = content->busy() || s.fonts->deferring();
    if (!s.spec.screenshot && s.input_frames <= 0 && !ui.repaint)
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, busy ? content->busy_wait_ms() : INFINITE, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) running = false;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (!running) break;
    if (picture_written) {
      ::DestroyWindow(s.hwnd);
      continue;
    }
    if (s.style_dirty) s.apply_style();
    if (std::unique_ptr<ImFontAtlas> fresh = s.fonts->take_deferred()) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      io.Fonts = fresh.get();
      atlas = std::move(fresh);
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    if (s.fonts->rebuild_if_needed(*io.Fonts, s.scale)) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ui.dark = s.dark;
    ui.scale = s.scale;
    ui.keys = s.keys;
    auto lay_out = [&] {
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplWin32_NewFrame();
      ImGui::NewFrame();
      ui.repaint = false;
      content->frame(ui);
    };
    if (first) {
      // The toolkit learns how much a window holds (and so whether it needs
      // a scroll bar) in the frame that draws it: the first frame is laid
      // out once unseen, so that the first one shown is the settled one,
      // with any character it noted already baked.
      lay_out();
      ImGui::EndFrame();
      if (s.fonts->rebuild_if_needed(*io.Fonts, s.scale)) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
      }
    }
    lay_out();
    ImGui::Render();
    s.keys.clear();
    if (s.input_frames > 0) --s.input_frames;
    if (content->exit_requested()) break;

    RECT client;
    ::GetClientRect(s.hwnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    glViewport(0, 0, w, h);
    const Rgba bg = palette(s.dark).central_fill;
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (s.spec.screenshot) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (s.spec.clock.frame(content->quiet(), elapsed)) {
        // Written or not, the window closes on the next frame.
        if (Status saved = desktop::save_png(platform::path_from_utf8(*s.spec.screenshot), read_back(w, h)); !saved)
          say("tarnix-settings: " + saved.error().message);
        picture_written = true;
      }
    }
    ::SwapBuffers(s.dc);
    if (first) {
      first = false;
      mark("first frame");
      if (activate_later) ::SetForegroundWindow(s.hwnd);
      // The title bar's icons, like the activation, follow the first frame.
      if (icons.big) ::SendMessageW(s.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big));
      if (icons.small) ::SendMessageW(s.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small));
      s.fonts->start_deferred();
      if (s.spec.screenshot) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "tarnix-settings: first frame painted %.0f ms after the process started (font atlas %.0f ms, "
                      "%zu characters)",
                      moments.back().at, atlas_ms, s.fonts->coverage().baked().size());
        say(line);
        std::string phases = "tarnix-settings: start phases:";
        double before = 0;
        for (const Moment& m : moments) {
          std::snprintf(line, sizeof line, " %s +%.0f", m.name, m.at - before);
          phases += line;
          before = m.at;
        }
        std::snprintf(line, sizeof line, " ms; processor time %.0f ms", process_cpu_ms());
        say(phases + line);
      }
    }
  }

  content.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplWin32_Shutdown();
  ImGui::DestroyContext();
  ::wglMakeCurrent(nullptr, nullptr);
  if (s.gl) ::wglDeleteContext(s.gl);
  if (::IsWindow(s.hwnd)) ::DestroyWindow(s.hwnd);
  // The window that used them is gone.
  if (icons.big) ::DestroyIcon(icons.big);
  if (icons.small) ::DestroyIcon(icons.small);
  return 0;
}

}  // namespace kovra::settings
