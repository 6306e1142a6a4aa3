// Text Services Framework declarations that the MinGW-w64 headers lack,
// written from the documented interfaces: the interfaces with their methods
// in vtable order, the constants and the GUIDs. A method out of order would
// land on its neighbour in the host application, so each interface here has
// a test that calls every method through the vtable (tsf_decl_win_test.cpp).
//
// Everything lives in kovra::win, so that a later system header declaring the
// same names does not clash with these.
#pragma once

#include <windows.h>
#include <ctfutb.h>
#include <inspectable.h>
#include <msctf.h>

namespace kovra::win {

// ---- interfaces ----

// Activation with flags (TF_TMAE_*); slots 3 and 4 are ITfTextInputProcessor's.
struct ITfTextInputProcessorEx : public ITfTextInputProcessor {
  virtual HRESULT STDMETHODCALLTYPE ActivateEx(ITfThreadMgr* ptim, TfClientId tid, DWORD flags) = 0;
};

// A menu the framework hands to a language-bar button to fill.
struct ITfMenu : public IUnknown {
  // `submenu` may be null; it receives a submenu when flags hold
  // TF_LBMENUF_SUBMENU.
  virtual HRESULT STDMETHODCALLTYPE AddMenuItem(UINT id, DWORD flags, HBITMAP bitmap, HBITMAP mask, const WCHAR* text,
                                                ULONG length, ITfMenu** submenu) = 0;
};

enum TfLBIClick : int { TF_LBI_CLK_RIGHT = 1, TF_LBI_CLK_LEFT = 2 };

// A button on the language bar; slots 3 to 6 are ITfLangBarItem's. The point
// of a click is passed by value.
struct ITfLangBarItemButton : public ITfLangBarItem {
  virtual HRESULT STDMETHODCALLTYPE OnClick(TfLBIClick click, POINT pt, const RECT* area) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitMenu(ITfMenu* menu) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnMenuSelect(UINT id) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIcon(HICON* icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
};

struct IWeakReference : public IUnknown {
  // A null object with S_OK once the object is gone.
  virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** object) = 0;
};

struct IWeakReferenceSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** weak) = 0;
};

// ---- interface identifiers ----

inline constexpr IID IID_ITfTextInputProcessorEx = {
    0x6e4e2102, 0xf9cd, 0x433d, {0xb4, 0x96, 0x30, 0x3c, 0xe0, 0x3a, 0x65, 0x07}};
inline constexpr IID IID_ITfLangBarItemButton = {
    0x28c7f1d0, 0xde25, 0x11d2, {0xaf, 0xdd, 0x00, 0x10, 0x5a, 0x27, 0x99, 0xb5}};
inline constexpr IID IID_ITfMenu = {0x6f8a98e4, 0xaaa0, 0x4f15, {0x8c, 0x5b, 0x07, 0xe0, 0xdf, 0x0a, 0x3d, 0xd8}};
inline constexpr IID IID_IWeakReference = {
    0x00000037, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IWeakReferenceSource = {
    0x00000038, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Declared by the system headers but defined by no import library.
inline constexpr IID IID_IInspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};

// ---- category and item GUIDs ----

inline constexpr GUID GUID_TFCAT_TIPCAP_IMMERSIVESUPPORT = {
    0x13a016df, 0x560b, 0x46cd, {0x94, 0x7a, 0x4c, 0x3a, 0xf1, 0xe0, 0xe3, 0x5d}};
inline constexpr GUID GUID_TFCAT_TIPCAP_SYSTRAYSUPPORT = {
    0x25504fb4, 0x7bab, 0x4bc1, {0x9c, 0x69, 0xcf, 0x81, 0x89, 0x0f, 0x0e, 0xf5}};
inline constexpr GUID GUID_TFCAT_TIPCAP_UIELEMENTENABLED = {
    0x49d2f9cf, 0x1f5e, 0x11d7, {0xa6, 0xd3, 0x00, 0x06, 0x5b, 0x84, 0x43, 0x5c}};
inline constexpr GUID GUID_TFCAT_TIPCAP_INPUTMODECOMPARTMENT = {
    0xccf05dd7, 0x4a87, 0x11d7, {0xa6, 0xe2, 0x00, 0x06, 0x5b, 0x84, 0x43, 0x5c}};
// The item of the input indicator: from Windows 8 on, only the first item
// with it is shown.
inline constexpr GUID GUID_LBI_INPUTMODE = {
    0x2c77a81e, 0x41cc, 0x4178, {0xa3, 0xa7, 0x5f, 0x8a, 0x98, 0x75, 0x68, 0xe6}};

// ---- constants ----

inline constexpr TfClientId TF_CLIENTID_NULL = 0;

// ITfLangBarItemSink::OnUpdate flags.
inline constexpr DWORD TF_LBI_ICON = 0x00000001;
inline constexpr DWORD TF_LBI_TEXT = 0x00000002;
inline constexpr DWORD TF_LBI_TOOLTIP = 0x00000004;
inline constexpr DWORD TF_LBI_BITMAP = 0x00000008;
inline constexpr DWORD TF_LBI_BALLOON = 0x00000010;
inline constexpr DWORD TF_LBI_CUSTOMUI = 0x00000020;
inline constexpr DWORD TF_LBI_STATUS = 0x00010000;

// TF_LANGBARITEMINFO::dwStyle.
inline constexpr DWORD TF_LBI_STYLE_HIDDENSTATUSCONTROL = 0x00000001;
inline constexpr DWORD TF_LBI_STYLE_SHOWNINTRAY = 0x00000002;
inline constexpr DWORD TF_LBI_STYLE_HIDEONNOOTHERITEMS = 0x00000004;
inline constexpr DWORD TF_LBI_STYLE_SHOWNINTRAYONLY = 0x00000008;
inline constexpr DWORD TF_LBI_STYLE_HIDDENBYDEFAULT = 0x00000010;
inline constexpr DWORD TF_LBI_STYLE_TEXTCOLORICON = 0x00000020;
inline constexpr DWORD TF_LBI_STYLE_BTN_BUTTON = 0x00010000;
inline constexpr DWORD TF_LBI_STYLE_BTN_MENU = 0x00020000;
inline constexpr DWORD TF_LBI_STYLE_BTN_TOGGLE = 0x00040000;

// ITfLangBarItem::GetStatus.
inline constexpr DWORD TF_LBI_STATUS_HIDDEN = 0x00000001;
inline constexpr DWORD TF_LBI_STATUS_DISABLED = 0x00000002;
inline constexpr DWORD TF_LBI_STATUS_BTN_TOGGLED = 0x00010000;

// ITfMenu::AddMenuItem flags.
inline constexpr DWORD TF_LBMENUF_CHECKED = 0x0001;
inline constexpr DWORD TF_LBMENUF_SUBMENU = 0x0002;
inline constexpr DWORD TF_LBMENUF_SEPARATOR = 0x0004;
inline constexpr DWORD TF_LBMENUF_RADIOCHECKED = 0x0008;
inline constexpr DWORD TF_LBMENUF_GRAYED = 0x0010;

// ITfInputProcessorProfileMgr::ActivateProfile / DeactivateProfile flags.
inline constexpr DWORD TF_IPPMF_ENABLEPROFILE = 0x00000001;
inline constexpr DWORD TF_IPPMF_DISABLEPROFILE = 0x00000002;
inline constexpr DWORD TF_IPPMF_DONTCARECURRENTINPUTLANGUAGE = 0x00000004;
inline constexpr DWORD TF_IPPMF_FORPROCESS = 0x10000000;
inline constexpr DWORD TF_IPPMF_FORSESSION = 0x20000000;
inline constexpr DWORD TF_IPPMF_FORSYSTEMALL = 0x40000000;

// ITfTextInputProcessorEx::ActivateEx flags.
inline constexpr DWORD TF_TMAE_NOACTIVATETIP = 0x00000001;
inline constexpr DWORD TF_TMAE_SECUREMODE = 0x00000002;
inline constexpr DWORD TF_TMAE_UIELEMENTENABLEDONLY = 0x00000004;
inline constexpr DWORD TF_TMAE_COMLESS = 0x00000008;
inline constexpr DWORD TF_TMAE_WOW16 = 0x00000010;
inline constexpr DWORD TF_TMAE_NOACTIVATEKEYBOARDLAYOUT = 0x00000020;
inline constexpr DWORD TF_TMAE_CONSOLE = 0x00000040;

}  // namespace kovra::win
