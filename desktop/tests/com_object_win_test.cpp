/*
 * Tests the ComObject template through a probe that exposes one interface of its own. The fixture
 * records the module object count at setup and checks at teardown that each test returns to it, so
 * a leaked reference or lock fails the test. The tests cover identity and interface queries, the
 * fixed IInspectable answers, the aggregated free-threaded marshaler, weak references that outlive
 * their object, HRESULT text and server lock counting.
 */
#include "desktop/win/com_object.h"

#include <gtest/gtest.h>

namespace kovra::win {
namespace {

// An object with one interface of its own, counting its destructions.
class Probe final : public ComObject<Probe, ITfMenu> {
 public:
  explicit Probe(int* destroyed) : destroyed_(destroyed) {}
  // Only ITfMenu is answered here. Returning null means this object has no such interface of its
  // own.
  void* interface_for(REFIID riid) { return riid == IID_ITfMenu ? static_cast<ITfMenu*>(this) : nullptr; }
  HRESULT STDMETHODCALLTYPE AddMenuItem(UINT, DWORD, HBITMAP, HBITMAP, const WCHAR*, ULONG, ITfMenu**) override {
    return S_OK;
  }

 private:
  // Being private, the destructor cannot be called by outside code, so destruction happens through
  // the final Release.
  ~Probe() override { ++*destroyed_; }
  int* destroyed_;
};

struct ComObjectTest : ::testing::Test {
  void SetUp() override { base = com_module_count(); }
  void TearDown() override { EXPECT_EQ(com_module_count(), base); }
  long base = 0;
  int destroyed = 0;
};

TEST_F(ComObjectTest, IdentityInterfacesAndRefusals) {
  auto* p = new Probe(&destroyed);
  // Each live object adds one to the module count until it is destroyed.
  EXPECT_EQ(com_module_count(), base + 1);
  IUnknown* id = p->identity();
  void* out = nullptr;
  // Each identity interface returns the very same pointer and adds a reference. The reference is
  // released at once so the final Release below is the last.
  for (const IID* iid : {&IID_IUnknown, &IID_IInspectable, &IID_IAgileObject}) {
    ASSERT_EQ(id->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, id);
    static_cast<IUnknown*>(out)->Release();
  }
  ASSERT_EQ(id->QueryInterface(IID_ITfMenu, &out), S_OK);
  auto* menu = static_cast<ITfMenu*>(out);
  EXPECT_NE(static_cast<void*>(menu), static_cast<void*>(id));
  // Every interface answers the same identity.
  void* back = nullptr;
  ASSERT_EQ(menu->QueryInterface(IID_IUnknown, &back), S_OK);
  EXPECT_EQ(back, id);
  static_cast<IUnknown*>(back)->Release();
  menu->Release();

  // The output is seeded with a non-null value to show that a refused query clears it.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(id->QueryInterface(IID_ITfThreadMgr, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(id->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // The identity pointer serves as IInspectable, since the IID_IInspectable query above returned
  // that same pointer.
  auto* insp = static_cast<IInspectable*>(static_cast<void*>(id));
  ULONG n = 5;
  IID* iids = reinterpret_cast<IID*>(1);
  EXPECT_EQ(insp->GetIids(&n, &iids), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(iids, nullptr);
  HSTRING name = reinterpret_cast<HSTRING>(1);
  EXPECT_EQ(insp->GetRuntimeClassName(&name), S_OK);
  EXPECT_EQ(name, nullptr);
  TrustLevel level = FullTrust;
  EXPECT_EQ(insp->GetTrustLevel(&level), S_OK);
  EXPECT_EQ(level, BaseTrust);
  EXPECT_EQ(insp->GetTrustLevel(nullptr), E_POINTER);

  EXPECT_EQ(destroyed, 0);
  // Only the creation reference remains, so this Release returns zero and runs the destructor.
  EXPECT_EQ(id->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ComObjectTest, MarshalsThroughTheFreeThreadedMarshaler) {
  // The marshaler needs COM initialised on this thread. CoUninitialize runs only after every
  // reference has been dropped.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  auto* p = new Probe(&destroyed);
  ComPtr<IMarshal> marshal;
  ASSERT_EQ(ComPtr<IUnknown>::share(p->identity()).query(IID_IMarshal, marshal), S_OK);
  // The aggregated marshaler answers our identity.
  ComPtr<IUnknown> id;
  ASSERT_EQ(marshal.query(IID_IUnknown, id), S_OK);
  EXPECT_EQ(id.get(), p->identity());
  CLSID cls{};
  EXPECT_EQ(marshal->GetUnmarshalClass(IID_IUnknown, p->identity(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &cls),
            S_OK);
  // Both smart pointers are reset before the creation reference is released, so the object dies
  // exactly at that Release.
  marshal.reset();
  id.reset();
  p->identity()->Release();
  EXPECT_EQ(destroyed, 1);
  CoUninitialize();
}

TEST_F(ComObjectTest, WeakReferenceResolvesOnlyWhileTheObjectLives) {
  auto* p = new Probe(&destroyed);
  ComPtr<IWeakReferenceSource> source;
  ASSERT_EQ(ComPtr<IUnknown>::share(p->identity()).query(IID_IWeakReferenceSource, source), S_OK);
  ComPtr<IWeakReference> weak;
  ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
  ComPtr<IWeakReference> again;
  ASSERT_EQ(source->GetWeakReference(again.put()), S_OK);
  // Asking twice hands back the same weak reference object.
  EXPECT_EQ(weak.get(), again.get());
  source.reset();
  again.reset();

  IInspectable* got = nullptr;
  ASSERT_EQ(weak->Resolve(IID_ITfMenu, &got), S_OK);
  ASSERT_NE(got, nullptr);
  got->Release();

  p->identity()->Release();
  EXPECT_EQ(destroyed, 1);
  // The weak reference outlives the object and is still counted.
  EXPECT_EQ(com_module_count(), base + 1);
  got = reinterpret_cast<IInspectable*>(1);
  // Resolving after the object died still succeeds, but yields null instead of an interface.
  EXPECT_EQ(weak->Resolve(IID_ITfMenu, &got), S_OK);
  EXPECT_EQ(got, nullptr);
}

TEST(HresultText, CodeAndDescription) {
  // The text starts with the code written as 0x and eight uppercase hex digits.
  EXPECT_EQ(hresult_text(E_NOTIMPL).rfind("0x80004001", 0), 0u);
  EXPECT_EQ(hresult_text(S_OK).rfind("0x00000000", 0), 0u);
  // A code the system has no text for is the code alone.
  EXPECT_EQ(hresult_text(static_cast<HRESULT>(0xA0001234)), "0xA0001234");
}

TEST_F(ComObjectTest, ServerLocksCountAndExtraUnlocksAreIgnored) {
  // Unlocks beyond the locks taken leave the count at its start instead of driving it lower.
  com_lock_module(true);
  com_lock_module(true);
  EXPECT_EQ(com_module_count(), base + 2);
  com_lock_module(false);
  com_lock_module(false);
  com_lock_module(false);
  EXPECT_EQ(com_module_count(), base);
  com_lock_module(true);
  EXPECT_EQ(com_module_count(), base + 1);
  com_lock_module(false);
}

}  // namespace
}  // namespace kovra::win
