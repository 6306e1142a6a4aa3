// UI Automation client declarations that the MinGW-w64 headers lack, written
// from the documented interfaces: the interfaces in vtable order as far as
// the selection reader needs them, their identifiers and the IDs it uses.
// A method out of order would call a neighbour inside the automation
// client, so every declared method is called through a raw vtable in
// uia_decl_win_test.cpp.
//
// Interfaces end at the last method needed: later slots exist in the real
// objects but are never called through these declarations.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace kovra::win {

using PROPERTYID = int;
using PATTERNID = int;
using CONTROLTYPEID = int;
using TEXTATTRIBUTEID = int;

// Pattern, property and control-type IDs are plain ints here, so passing one kind where another is
// expected still compiles.
inline constexpr PATTERNID UIA_TextPatternId = 10014;
// Read through GetCurrentPropertyValue, which fills a VARIANT that the caller clears with
// VariantClear.
inline constexpr PROPERTYID UIA_ProcessIdPropertyId = 30002;
// The same flag is read directly as a BOOL by get_CurrentIsPassword, the last declared slot of
// IUIAutomationElement.
inline constexpr PROPERTYID UIA_IsPasswordPropertyId = 30019;

// Opaque here: passed through, never called.
struct IUIAutomationCondition;
// Named only as parameter types of slots that are declared to keep the vtable order, so no layout
// is given for them.
struct IUIAutomationCacheRequest;
struct IUIAutomationElementArray;
// Declared ahead because GetEnclosingElement in the text range uses it; the full interface follows
// below.
struct IUIAutomationElement;

// GetText is the last slot needed, so every slot before it is declared in order only to put
// GetText at its position in the vtable.
struct IUIAutomationTextRange : public IUnknown {
  // The clone comes back with one reference owned by the caller, which fits ComPtr::put().
  virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationTextRange** clone) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(IUIAutomationTextRange* range, BOOL* same) = 0;
  // The endpoint arguments are plain ints, not an enum type; only their size matters to the call.
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, IUIAutomationTextRange* range, int target_endpoint,
                                                     int* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) = 0;
  // The VARIANT is passed by value, so the whole structure goes onto the stack; declaring it as a
  // pointer would shift every argument after it.
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID attr, VARIANT value, BOOL backward,
                                                  IUIAutomationTextRange** found) = 0;
  // The text is a BSTR, so a caller passes one from SysAllocString rather than a plain wide
  // string.
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                             IUIAutomationTextRange** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID attr, VARIANT* value) = 0;
  // The rectangles come back in a SAFEARRAY that the caller destroys.
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rects) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IUIAutomationElement** element) = 0;
  // max_length -1: no limit.
  virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
};

// The current selection as a list of ranges; GetElement takes indexes from 0 to get_Length minus
// one.
struct IUIAutomationTextRangeArray : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) = 0;
};

// Only the first three slots after IUnknown are declared; RangeFromPoint and RangeFromChild stand
// there to give GetSelection its position.
struct IUIAutomationTextPattern : public IUnknown {
  // The point is passed by value, as in ElementFromPoint.
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT pt, IUIAutomationTextRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IUIAutomationElement* child, IUIAutomationTextRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) = 0;
};

// Declared through get_CurrentIsPassword; every slot in between keeps the order, so that the
// property getters the reader uses land on the right entries.
struct IUIAutomationElement : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition* condition,
                                              IUIAutomationElement** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUIAutomationCondition* condition,
                                            IUIAutomationElementArray** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int scope, IUIAutomationCondition* condition,
                                                        IUIAutomationCacheRequest* cache,
                                                        IUIAutomationElement** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int scope, IUIAutomationCondition* condition,
                                                      IUIAutomationCacheRequest* cache,
                                                      IUIAutomationElementArray** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUIAutomationCacheRequest* cache,
                                                      IUIAutomationElement** updated) = 0;
  // Fills a VARIANT that the caller clears with VariantClear; it is used with the property IDs
  // above.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID id, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PROPERTYID id, BOOL ignore_default, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PROPERTYID id, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(PROPERTYID id, BOOL ignore_default, VARIANT* value) = 0;
  // Returns the pattern already as riid, for example UIA_TextPatternId together with
  // IID_IUIAutomationTextPattern, with one reference for the caller.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID id, REFIID riid, void** pattern) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(PATTERNID id, REFIID riid, void** pattern) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID id, IUnknown** pattern) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPattern(PATTERNID id, IUnknown** pattern) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedParent(IUIAutomationElement** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedChildren(IUIAutomationElementArray** children) = 0;
  // The process ID is an int here, not a DWORD, so a comparison with GetCurrentProcessId needs a
  // cast.
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* pid) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(CONTROLTYPEID* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentLocalizedControlType(BSTR* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAcceleratorKey(BSTR* key) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAccessKey(BSTR* key) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentHasKeyboardFocus(BOOL* focus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsKeyboardFocusable(BOOL* focusable) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentHelpText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentCulture(int* culture) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsControlElement(BOOL* is_control) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsContentElement(BOOL* is_content) = 0;
  // Later members of the real interface exist, but no declaration here reaches them.
  virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* is_password) = 0;
};

// The automation root object, made through CoCreateInstance with CLSID_CUIAutomation and
// IID_IUIAutomation.
struct IUIAutomation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement* a, IUIAutomationElement* b, BOOL* same) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY* a, SAFEARRAY* b, BOOL* same) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** root) = 0;
  // The window handle is typed void* here; an HWND converts to it without a cast.
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(void* hwnd, IUIAutomationElement** element) = 0;
  // The point is passed by value.
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT pt, IUIAutomationElement** element) = 0;
  // The last declared slot: calling any later method would need the interface extended in order
  // first.
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) = 0;
};

// Defined as inline constexpr, so each translation unit sees one definition and no import library
// has to provide them.
inline constexpr CLSID CLSID_CUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
inline constexpr IID IID_IUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
inline constexpr IID IID_IUIAutomationElement = {
    0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
inline constexpr IID IID_IUIAutomationTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
inline constexpr IID IID_IUIAutomationTextRangeArray = {
    0xce4ae76a, 0xe717, 0x4c98, {0x81, 0xea, 0x47, 0x37, 0x1d, 0x02, 0x8e, 0xb6}};
inline constexpr IID IID_IUIAutomationTextRange = {
    0xa543cc6a, 0xf4ae, 0x494b, {0x82, 0x39, 0xc8, 0x14, 0x48, 0x11, 0x87, 0xa8}};

}  // namespace kovra::win
