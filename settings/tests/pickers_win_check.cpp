// The paths of the common item dialogs' results, through fake shell items
// called by their vtables as the dialogs' own would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pickers_win.h"

namespace kovra::settings {
namespace {

// A shell item with a file-system path, or without one (a library, a
// device); counts its references.
class FakeItem final : public IShellItem {
 public:
  // refs starts at 1, the test's own reference; after a conversion it must be back at 1.
  FakeItem(std::wstring path, bool has_path) : path_(std::move(path)), has_path_(has_path) {}
  long refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IShellItem) {
      *out = static_cast<IShellItem*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Release only counts down and never deletes, since the items live on the test's stack.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN sigdn, LPWSTR* name) override {
    *name = nullptr;
    // Only a file-system path request on an item that has one succeeds; any other request fails
    // with the name left null.
    if (sigdn != SIGDN_FILESYSPATH || !has_path_) return E_INVALIDARG;
    // The byte count includes the terminating null, so the copy ends the string.
    const std::size_t bytes = (path_.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    std::memcpy(*name, path_.c_str(), bytes);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

 private:
  std::wstring path_;
  bool has_path_;
};

class FakeArray final : public IShellItemArray {
 public:
  std::vector<FakeItem*> items;
  std::vector<DWORD> failing;  // indexes whose fetch fails

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The array counts no references; these constants only keep callers' AddRef/Release pairs
  // harmless.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* n) override {
    *n = static_cast<DWORD>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemAt(DWORD i, IShellItem** out) override {
    *out = nullptr;
    // An index out of range or listed in failing fails with E_FAIL before any AddRef, so nothing
    // is left to release.
    if (i >= items.size() || std::find(failing.begin(), failing.end(), i) != failing.end()) return E_FAIL;
    // A fetched item gains a reference that the caller owns and must release.
    items[i]->AddRef();
    *out = items[i];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems**) override { return E_NOTIMPL; }
};

TEST(Pickers, ResultsInTheDialogsOrderWithoutItemsThatHaveNoPath) {
  // Four items: a path, an item without a path, a path, and one whose fetch fails through failing
  // = {3}.
  FakeItem a(L"C:\\词库\\a.txt", true), lib(L"", false), b(L"C:\\b.scel", true), c(L"D:\\c.txt", true);
  FakeArray array;
  array.items = {&a, &lib, &b, &c};
  array.failing = {3};
  IShellItemArray* as_array = &array;
  // Only a and b have paths that can be read, so two paths come back, in the array's order.
  const std::vector<platform::Path> paths = shell_items_to_paths(as_array, 4);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].wstring(), L"C:\\词库\\a.txt");
  EXPECT_EQ(paths[1].wstring(), L"C:\\b.scel");
  // Every item ends at 1, including lib whose name request failed and c whose fetch failed.
  for (FakeItem* item : {&a, &lib, &b, &c}) EXPECT_EQ(item->refs, 1) << "every fetched item is released";

  // A null array gives no paths and a null item gives no path.
  EXPECT_TRUE(shell_items_to_paths(nullptr, 3).empty());
  EXPECT_FALSE(shell_item_path(nullptr));
}

}  // namespace
}  // namespace kovra::settings
