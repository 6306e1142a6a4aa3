// The hand-declared interfaces against their documented vtables: each object
// below is a raw table of functions in the documented slot order, not an
// implementation of our declaration, so a method declared out of order (or a
// parameter of the wrong shape) lands on the wrong function here exactly as
// it would in the host application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/win/tsf.h"

namespace kovra::win {
namespace {

// x64 has one calling convention, so plain functions stand for the
// STDMETHODCALLTYPE methods.
static_assert(sizeof(void*) == 8);

// The vtable pointer comes first, as in a COM object. A pointer to this struct can therefore be
// read as an interface pointer, and the declared interface finds `vtable` where it expects its
// table.
struct RawObject {
  void* const* vtable;
  std::vector<std::string> calls;
};

// Each slot receives the object's `this` as its first argument, which is the RawObject itself.
RawObject* self(void* p) { return static_cast<RawObject*>(p); }
// Appends to the call log of the object whose slot ran, so the log shows which slots were reached
// and in what order.
void note(void* p, std::string call) { self(p)->calls.push_back(std::move(call)); }

// Each entry starts with its slot index, so a method declared in the wrong place records the wrong
// number.
HRESULT STDMETHODCALLTYPE raw_query(void* p, REFIID riid, void** out) {
  note(p, riid == IID_IUnknown ? "0:QueryInterface(IUnknown)" : "0:QueryInterface(?)");
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE raw_add_ref(void* p) {
  note(p, "1:AddRef");
  // AddRef returns 2 and Release returns 1, so the checks can tell which of the two slots
  // answered.
  return 2;
}
ULONG STDMETHODCALLTYPE raw_release(void* p) {
  note(p, "2:Release");
  return 1;
}

// Calls the three IUnknown slots through the declaration.
void call_unknown(IUnknown* u) {
  // The out pointer is preset to a non-null value, so seeing null afterwards proves the
  // QueryInterface slot wrote it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(u->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(u->AddRef(), 2u);
  EXPECT_EQ(u->Release(), 1u);
}
// The calls that call_unknown records, in slot order.
const std::vector<std::string> kUnknownCalls{"0:QueryInterface(IUnknown)", "1:AddRef", "2:Release"};

// Builds an expected log. call_unknown runs before each test's own calls, so its three entries
// come first.
std::vector<std::string> with_unknown(std::vector<std::string> rest) {
  std::vector<std::string> all = kUnknownCalls;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

TEST(TsfDeclarations, TextInputProcessorExSlots) {
  // The unary + turns each captureless lambda into a plain function pointer, which can then be
  // cast to void*. The table is static, so it lasts as long as any use of it.
  static void* const table[] = {
      reinterpret_cast<void*>(&raw_query),
      reinterpret_cast<void*>(&raw_add_ref),
      reinterpret_cast<void*>(&raw_release),
      reinterpret_cast<void*>(+[](void* p, ITfThreadMgr* tm, TfClientId id) -> HRESULT {
        // Records both arguments, so a swapped or wrongly sized parameter shows up as a different
        // number.
        note(p, "3:Activate(" + std::to_string(reinterpret_cast<std::uintptr_t>(tm)) + "," + std::to_string(id) + ")");
        return 3;
      }),
      reinterpret_cast<void*>(+[](void* p) -> HRESULT {
        note(p, "4:Deactivate");
        return 4;
      }),
      reinterpret_cast<void*>(+[](void* p, ITfThreadMgr* tm, TfClientId id, DWORD flags) -> HRESULT {
        note(p, "5:ActivateEx(" + std::to_string(reinterpret_cast<std::uintptr_t>(tm)) + "," + std::to_string(id) +
                    "," + std::to_string(flags) + ")");
        return 5;
      }),
  };
  RawObject raw{table, {}};
  // The cast does not build an object. Each call goes through the declared method's vtable
  // position into `table`.
  auto* tip = reinterpret_cast<ITfTextInputProcessorEx*>(&raw);
  call_unknown(tip);
  // This pointer is never dereferenced. It only travels as a value and is printed as 16.
  auto* tm = reinterpret_cast<ITfThreadMgr*>(0x10);
  EXPECT_EQ(tip->Activate(tm, 7), 3);
  EXPECT_EQ(tip->Deactivate(), 4);
  // The expected log shows the flag arriving unchanged as 4, after the manager pointer and the id
  // 8.
  EXPECT_EQ(tip->ActivateEx(tm, 8, TF_TMAE_UIELEMENTENABLEDONLY), 5);
  // Each slot from 3 to 5 must run once, in declared order, with its arguments intact.
  EXPECT_EQ(raw.calls, with_unknown({"3:Activate(16,7)", "4:Deactivate", "5:ActivateEx(16,8,4)"}));
}

TEST(TsfDeclarations, LangBarItemButtonSlots) {
  static void* const table[] = {
      reinterpret_cast<void*>(&raw_query),
      reinterpret_cast<void*>(&raw_add_ref),
      reinterpret_cast<void*>(&raw_release),
      reinterpret_cast<void*>(+[](void* p, TF_LANGBARITEMINFO* info) -> HRESULT {
        // Writing through the pointer proves the slot received the caller's own struct.
        info->ulSort = 42;
        note(p, "3:GetInfo");
        return 3;
      }),
      reinterpret_cast<void*>(+[](void* p, DWORD* status) -> HRESULT {
        *status = TF_LBI_STATUS_DISABLED;
        note(p, "4:GetStatus");
        return 4;
      }),
      reinterpret_cast<void*>(+[](void* p, BOOL show) -> HRESULT {
        note(p, "5:Show(" + std::to_string(show) + ")");
        return 5;
      }),
      reinterpret_cast<void*>(+[](void* p, BSTR* tip) -> HRESULT {
        *tip = nullptr;
        note(p, "6:GetTooltipString");
        return 6;
      }),
      reinterpret_cast<void*>(+[](void* p, int click, POINT pt, const RECT* area) -> HRESULT {
        note(p, "7:OnClick(" + std::to_string(click) + "," + std::to_string(pt.x) + "," + std::to_string(pt.y) + "," +
                    std::to_string(area->right) + ")");
        return 7;
      }),
      reinterpret_cast<void*>(+[](void* p, ITfMenu* menu) -> HRESULT {
        note(p, "8:InitMenu(" + std::to_string(reinterpret_cast<std::uintptr_t>(menu)) + ")");
        return 8;
      }),
      reinterpret_cast<void*>(+[](void* p, UINT id) -> HRESULT {
        note(p, "9:OnMenuSelect(" + std::to_string(id) + ")");
        return 9;
      }),
      reinterpret_cast<void*>(+[](void* p, HICON* icon) -> HRESULT {
        *icon = reinterpret_cast<HICON>(0x20);
        note(p, "10:GetIcon");
        return 10;
      }),
      reinterpret_cast<void*>(+[](void* p, BSTR* text) -> HRESULT {
        *text = nullptr;
        note(p, "11:GetText");
        return 11;
      }),
  };
  RawObject raw{table, {}};
  auto* button = reinterpret_cast<ITfLangBarItemButton*>(&raw);
  call_unknown(button);
  // The struct is zero-initialised, so the 42 read back can only have come from the GetInfo slot.
  TF_LANGBARITEMINFO info{};
  EXPECT_EQ(button->GetInfo(&info), 3);
  EXPECT_EQ(info.ulSort, 42u);
  DWORD status = 0;
  EXPECT_EQ(button->GetStatus(&status), 4);
  EXPECT_EQ(status, TF_LBI_STATUS_DISABLED);
  EXPECT_EQ(button->Show(TRUE), 5);
  BSTR text = nullptr;
  EXPECT_EQ(button->GetTooltipString(&text), 6);
  RECT area{1, 2, 33, 4};
  // POINT goes by value, so -5 and 600 must arrive as the two coordinates. The right edge, 33,
  // confirms the RECT pointer, and the click value is recorded as 2.
  EXPECT_EQ(button->OnClick(TF_LBI_CLK_LEFT, POINT{-5, 600}, &area), 7);
  EXPECT_EQ(button->InitMenu(reinterpret_cast<ITfMenu*>(0x30)), 8);
  EXPECT_EQ(button->OnMenuSelect(11), 9);
  HICON icon = nullptr;
  EXPECT_EQ(button->GetIcon(&icon), 10);
  EXPECT_EQ(icon, reinterpret_cast<HICON>(0x20));
  EXPECT_EQ(button->GetText(&text), 11);
  // The button's slots 3 to 11 must each be reached once, by the method declared for them.
  EXPECT_EQ(raw.calls,
            with_unknown({"3:GetInfo", "4:GetStatus", "5:Show(1)", "6:GetTooltipString", "7:OnClick(2,-5,600,33)",
                          "8:InitMenu(48)", "9:OnMenuSelect(11)", "10:GetIcon", "11:GetText"}));
}

TEST(TsfDeclarations, MenuSlots) {
  static void* const table[] = {
      reinterpret_cast<void*>(&raw_query),
      reinterpret_cast<void*>(&raw_add_ref),
      reinterpret_cast<void*>(&raw_release),
      reinterpret_cast<void*>(+[](void* p, UINT id, DWORD flags, HBITMAP bmp, HBITMAP mask, const WCHAR* text,
                                  ULONG length, ITfMenu** sub) -> HRESULT {
        // Records every argument. The text's first character shows the string pointer landed in
        // the right position, and `sub` is recorded as present or null.
        note(p, "3:AddMenuItem(" + std::to_string(id) + "," + std::to_string(flags) + "," +
                    std::to_string(reinterpret_cast<std::uintptr_t>(bmp)) + "," +
                    std::to_string(reinterpret_cast<std::uintptr_t>(mask)) + "," + std::to_string(text[0]) + "," +
                    std::to_string(length) + "," + (sub ? "sub" : "null") + ")");
        return 3;
      }),
  };
  RawObject raw{table, {}};
  auto* menu = reinterpret_cast<ITfMenu*>(&raw);
  call_unknown(menu);
  ITfMenu* sub = nullptr;
  // The expected log shows the combined flags as 17, the bitmaps as 64 and 80, and the first
  // character of L"X" as 88.
  EXPECT_EQ(menu->AddMenuItem(9, TF_LBMENUF_CHECKED | TF_LBMENUF_GRAYED, reinterpret_cast<HBITMAP>(0x40),
                              reinterpret_cast<HBITMAP>(0x50), L"X", 1, &sub),
            3);
  // The separator call passes null bitmaps, an empty text and no submenu. Its first character
  // reads as 0, and `sub` is recorded as null.
  EXPECT_EQ(menu->AddMenuItem(0, TF_LBMENUF_SEPARATOR, nullptr, nullptr, L"", 0, nullptr), 3);
  EXPECT_EQ(raw.calls, with_unknown({"3:AddMenuItem(9,17,64,80,88,1,sub)", "3:AddMenuItem(0,4,0,0,0,0,null)"}));
}

TEST(TsfDeclarations, WeakReferenceSlots) {
  // IWeakReference and IWeakReferenceSource are separate interfaces, each with one method in slot
  // 3, so each gets its own table and object.
  static void* const weak_table[] = {
      reinterpret_cast<void*>(&raw_query),
      reinterpret_cast<void*>(&raw_add_ref),
      reinterpret_cast<void*>(&raw_release),
      reinterpret_cast<void*>(+[](void* p, REFIID riid, IInspectable** out) -> HRESULT {
        note(p, riid == IID_ITfMenu ? "3:Resolve(ITfMenu)" : "3:Resolve(?)");
        *out = nullptr;
        return 3;
      }),
  };
  static void* const source_table[] = {
      reinterpret_cast<void*>(&raw_query),
      reinterpret_cast<void*>(&raw_add_ref),
      reinterpret_cast<void*>(&raw_release),
      reinterpret_cast<void*>(+[](void* p, IWeakReference** out) -> HRESULT {
        note(p, "3:GetWeakReference");
        *out = reinterpret_cast<IWeakReference*>(0x60);
        return 3;
      }),
  };
  RawObject weak_raw{weak_table, {}};
  auto* weak = reinterpret_cast<IWeakReference*>(&weak_raw);
  call_unknown(weak);
  // Preset to a non-null value, so the null check proves Resolve wrote its output.
  IInspectable* resolved = reinterpret_cast<IInspectable*>(1);
  EXPECT_EQ(weak->Resolve(IID_ITfMenu, &resolved), 3);
  EXPECT_EQ(resolved, nullptr);
  EXPECT_EQ(weak_raw.calls, with_unknown({"3:Resolve(ITfMenu)"}));

  RawObject source_raw{source_table, {}};
  auto* source = reinterpret_cast<IWeakReferenceSource*>(&source_raw);
  call_unknown(source);
  IWeakReference* got = nullptr;
  EXPECT_EQ(source->GetWeakReference(&got), 3);
  // The source's slot passes back its own fixed pointer, which shows the out parameter is an
  // IWeakReference**.
  EXPECT_EQ(got, reinterpret_cast<IWeakReference*>(0x60));
  EXPECT_EQ(source_raw.calls, with_unknown({"3:GetWeakReference"}));
}

}  // namespace
}  // namespace kovra::win
