// The hand-declared UI Automation client interfaces against their
// documented vtables: each object is a raw table of functions in the
// documented slot order, so a method declared out of order, or a parameter
// of the wrong shape (the points are passed by value), shows here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/win/uia.h"

namespace kovra::win {
namespace {

// The one-argument recorders below stand in for methods with more arguments. That only holds with
// the 64-bit convention, so the build stops on any other pointer size.
static_assert(sizeof(void*) == 8);

// The vtable pointer comes first, so &raw can be used as an interface pointer whose table is
// `vtable`.
struct RawObject {
  void* const* vtable;
  std::vector<std::string> calls;
};
void note(void* p, std::string call) { static_cast<RawObject*>(p)->calls.push_back(std::move(call)); }

// A slot that only says which it is. x64 has one calling convention and the
// caller removes its own arguments, so it stands for any method whose
// arguments the test does not look at.
template <int N>
HRESULT STDMETHODCALLTYPE slot(void* p) {
  // Records only its slot number and returns it. The HRESULT a test gets back is therefore the
  // slot index that actually ran.
  note(p, std::to_string(N));
  return N;
}

// Expands the pack into one function pointer per index, slot<0> to slot<N-1>.
template <int... N>
std::vector<void*> slots(std::integer_sequence<int, N...>) {
  return {reinterpret_cast<void*>(&slot<N>)...};
}

// Slots 0 to count-1, each the plain recorder.
std::vector<void*> table_of(int count) {
  // Always builds 40 recorders, so every table starts from the same ones.
  std::vector<void*> t = slots(std::make_integer_sequence<int, 40>{});
  // Shrinks the table to `count` entries. A count above 40 would add null entries instead of
  // recorders.
  t.resize(static_cast<std::size_t>(count));
  return t;
}

// Turns a GUID into its braced text, to compare it with the documented text.
std::string guid_text(const GUID& g) {
  // The braced form is 38 characters plus the terminator, so 64 wide characters leave room.
  wchar_t buf[64];
  StringFromGUID2(g, buf, 64);
  std::string s;
  // Each wide character is narrowed to a char. The braced GUID text holds only hex digits, dashes
  // and braces.
  for (const wchar_t* c = buf; *c; ++c) s.push_back(static_cast<char>(*c));
  return s;
}

TEST(UiaDeclarations, Identifiers) {
  // Each declared identifier must print as the text written here.
  EXPECT_EQ(guid_text(CLSID_CUIAutomation), "{FF48DBA4-60EF-4201-AA87-54103EEF594E}");
  EXPECT_EQ(guid_text(IID_IUIAutomation), "{30CBE57D-D9D0-452A-AB13-7AC5AC4825EE}");
  EXPECT_EQ(guid_text(IID_IUIAutomationElement), "{D22108AA-8AC5-49A5-837B-37BBB3D7591E}");
  EXPECT_EQ(guid_text(IID_IUIAutomationTextPattern), "{32EBA289-3583-42C9-9C59-3B6D9A1E9B6A}");
  EXPECT_EQ(guid_text(IID_IUIAutomationTextRangeArray), "{CE4AE76A-E717-4C98-81EA-47371D028EB6}");
  EXPECT_EQ(guid_text(IID_IUIAutomationTextRange), "{A543CC6A-F4AE-494B-8239-C814481187A8}");
}

TEST(UiaDeclarations, AutomationSlots) {
  // Nine slots: 0 to 2 for IUnknown, and 3 to 8 for the six methods called below.
  auto table = table_of(9);
  table[7] = reinterpret_cast<void*>(+[](void* p, POINT pt, IUIAutomationElement** out) -> HRESULT {
    note(p, "7:ElementFromPoint(" + std::to_string(pt.x) + "," + std::to_string(pt.y) + ")");
    *out = reinterpret_cast<IUIAutomationElement*>(0x70);
    return 7;
  });
  table[8] = reinterpret_cast<void*>(+[](void* p, IUIAutomationElement** out) -> HRESULT {
    note(p, "8:GetFocusedElement");
    *out = reinterpret_cast<IUIAutomationElement*>(0x80);
    return 8;
  });
  RawObject raw{table.data(), {}};
  auto* a = reinterpret_cast<IUIAutomation*>(&raw);
  IUIAutomationElement* e = nullptr;
  // These methods use plain recorders, so each return value alone shows the slot reached: 3, 4, 5
  // and 6.
  EXPECT_EQ(a->CompareElements(nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(a->CompareRuntimeIds(nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(a->GetRootElement(&e), 5);
  EXPECT_EQ(a->ElementFromHandle(nullptr, &e), 6);
  // The point goes by value, so -12 and 3456 reach the slot as the two coordinates. The out
  // pointer then gets 0x70 only if it is in the right position.
  EXPECT_EQ(a->ElementFromPoint(POINT{-12, 3456}, &e), 7);
  EXPECT_EQ(e, reinterpret_cast<IUIAutomationElement*>(0x70));
  EXPECT_EQ(a->GetFocusedElement(&e), 8);
  EXPECT_EQ(e, reinterpret_cast<IUIAutomationElement*>(0x80));
  EXPECT_EQ(raw.calls,
            (std::vector<std::string>{"3", "4", "5", "6", "7:ElementFromPoint(-12,3456)", "8:GetFocusedElement"}));
  // Slots 0 to 2 are plain recorders too, so Release shows up as "2" at the end of the log.
  a->AddRef();
  a->Release();
  EXPECT_EQ(raw.calls.back(), "2");
}

TEST(UiaDeclarations, ElementSlots) {
  // Slots 3 to 35 are the element methods called below.
  auto table = table_of(36);
  // Records the pattern id and whether the IID is the text pattern. The checks below expect the id
  // as 10014.
  table[14] = reinterpret_cast<void*>(+[](void* p, PATTERNID id, REFIID riid, void** out) -> HRESULT {
    note(p, "14:GetCurrentPatternAs(" + std::to_string(id) + "," +
                (riid == IID_IUIAutomationTextPattern ? "text" : "?") + ")");
    *out = reinterpret_cast<void*>(0x140);
    return 14;
  });
  table[20] = reinterpret_cast<void*>(+[](void* p, int* pid) -> HRESULT {
    note(p, "20:get_CurrentProcessId");
    *pid = 4242;
    return 20;
  });
  table[35] = reinterpret_cast<void*>(+[](void* p, BOOL* yes) -> HRESULT {
    note(p, "35:get_CurrentIsPassword");
    *yes = TRUE;
    return 35;
  });
  RawObject raw{table.data(), {}};
  auto* e = reinterpret_cast<IUIAutomationElement*>(&raw);
  IUIAutomationElement* el = nullptr;
  IUIAutomationElementArray* arr = nullptr;
  VARIANT v{};
  void* pattern = nullptr;
  IUnknown* unk = nullptr;
  BSTR b = nullptr;
  BOOL flag = FALSE;
  int n = 0;
  // A braced list evaluates its elements left to right, so `got` holds the return values in call
  // order. That order is also the slot order.
  std::vector<HRESULT> got{
      e->SetFocus(),
      e->GetRuntimeId(nullptr),
      e->FindFirst(0, nullptr, &el),
      e->FindAll(0, nullptr, &arr),
      e->FindFirstBuildCache(0, nullptr, nullptr, &el),
      e->FindAllBuildCache(0, nullptr, nullptr, &arr),
      e->BuildUpdatedCache(nullptr, &el),
      e->GetCurrentPropertyValue(0, &v),
      e->GetCurrentPropertyValueEx(0, FALSE, &v),
      e->GetCachedPropertyValue(0, &v),
      e->GetCachedPropertyValueEx(0, FALSE, &v),
      e->GetCurrentPatternAs(UIA_TextPatternId, IID_IUIAutomationTextPattern, &pattern),
      e->GetCachedPatternAs(0, IID_IUnknown, &pattern),
      e->GetCurrentPattern(0, &unk),
      e->GetCachedPattern(0, &unk),
      e->GetCachedParent(&el),
      e->GetCachedChildren(&arr),
      e->get_CurrentProcessId(&n),
      e->get_CurrentControlType(&n),
      e->get_CurrentLocalizedControlType(&b),
      e->get_CurrentName(&b),
      e->get_CurrentAcceleratorKey(&b),
      e->get_CurrentAccessKey(&b),
      e->get_CurrentHasKeyboardFocus(&flag),
      e->get_CurrentIsKeyboardFocusable(&flag),
      e->get_CurrentIsEnabled(&flag),
      e->get_CurrentAutomationId(&b),
      e->get_CurrentClassName(&b),
      e->get_CurrentHelpText(&b),
      e->get_CurrentCulture(&n),
      e->get_CurrentIsControlElement(&flag),
      e->get_CurrentIsContentElement(&flag),
  };
  // Read after the calls that write them.
  EXPECT_EQ(pattern, reinterpret_cast<void*>(0x140));
  // Reset so that TRUE can only come from slot 35.
  flag = FALSE;
  got.push_back(e->get_CurrentIsPassword(&flag));
  EXPECT_TRUE(flag);
  std::vector<HRESULT> want;
  // 33 values, 3 through 35: the 32 listed calls plus get_CurrentIsPassword.
  for (int i = 3; i <= 35; ++i) want.push_back(i);
  EXPECT_EQ(got, want);
  // Calls start at slot 3, so log index 11 is slot 14 and index 17 is slot 20.
  EXPECT_EQ(raw.calls[11], "14:GetCurrentPatternAs(10014,text)");
  EXPECT_EQ(raw.calls[17], "20:get_CurrentProcessId");
}

TEST(UiaDeclarations, TextSlots) {
  // Six slots: RangeFromPoint at 3, then the two methods after it.
  auto pattern_table = table_of(6);
  pattern_table[3] = reinterpret_cast<void*>(+[](void* p, POINT pt, IUIAutomationTextRange**) -> HRESULT {
    note(p, "3:RangeFromPoint(" + std::to_string(pt.x) + "," + std::to_string(pt.y) + ")");
    return 3;
  });
  RawObject pattern_raw{pattern_table.data(), {}};
  auto* pattern = reinterpret_cast<IUIAutomationTextPattern*>(&pattern_raw);
  IUIAutomationTextRange* range = nullptr;
  IUIAutomationTextRangeArray* ranges = nullptr;
  EXPECT_EQ(pattern->RangeFromPoint(POINT{5, -6}, &range), 3);
  EXPECT_EQ(pattern->RangeFromChild(nullptr, &range), 4);
  EXPECT_EQ(pattern->GetSelection(&ranges), 5);
  EXPECT_EQ(pattern_raw.calls, (std::vector<std::string>{"3:RangeFromPoint(5,-6)", "4", "5"}));

  // get_Length takes slot 3 and GetElement slot 4.
  auto array_table = table_of(5);
  array_table[4] = reinterpret_cast<void*>(+[](void* p, int index, IUIAutomationTextRange** out) -> HRESULT {
    note(p, "4:GetElement(" + std::to_string(index) + ")");
    *out = nullptr;
    return 4;
  });
  RawObject array_raw{array_table.data(), {}};
  auto* array = reinterpret_cast<IUIAutomationTextRangeArray*>(&array_raw);
  int length = 0;
  EXPECT_EQ(array->get_Length(&length), 3);
  EXPECT_EQ(array->GetElement(7, &range), 4);
  EXPECT_EQ(array_raw.calls, (std::vector<std::string>{"3", "4:GetElement(7)"}));

  // Thirteen slots, ending with GetText at 12.
  auto range_table = table_of(13);
  range_table[12] = reinterpret_cast<void*>(+[](void* p, int max, BSTR* text) -> HRESULT {
    note(p, "12:GetText(" + std::to_string(max) + ")");
    *text = const_cast<BSTR>(L"hi");  // not freed: no allocation
    return 12;
  });
  RawObject range_raw{range_table.data(), {}};
  auto* r = reinterpret_cast<IUIAutomationTextRange*>(&range_raw);
  IUIAutomationElement* el = nullptr;
  VARIANT v{};
  BOOL same = FALSE;
  int cmp = 0;
  BSTR text = nullptr;
  // A braced list keeps the call order, so each value matches its slot, from Clone at 3 to GetText
  // at 12.
  std::vector<HRESULT> got{r->Clone(&range),
                           r->Compare(nullptr, &same),
                           r->CompareEndpoints(0, nullptr, 1, &cmp),
                           r->ExpandToEnclosingUnit(2),
                           r->FindAttribute(0, v, FALSE, &range),
                           r->FindText(nullptr, FALSE, TRUE, &range),
                           r->GetAttributeValue(0, &v),
                           r->GetBoundingRectangles(nullptr),
                           r->GetEnclosingElement(&el),
                           r->GetText(64, &text)};
  EXPECT_EQ(got, (std::vector<HRESULT>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(range_raw.calls.back(), "12:GetText(64)");
  // The string is a wide literal, not an allocated BSTR. It is compared as text and never freed.
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text), L"hi");
}

}  // namespace
}  // namespace kovra::win
