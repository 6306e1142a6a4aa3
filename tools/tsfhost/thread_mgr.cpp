// The thread side of the framework: focus, the key sink, thread-manager
// sinks, the thread's compartments and the language-bar items.
#include "framework.h"

namespace tsfhost {

// The focus starts on the one document this thread manager creates; adopt takes over the reference
// that new returned.
ThreadMgr::ThreadMgr() : doc_(ComPtr<DocumentMgr>::adopt(new DocumentMgr())), focus_(doc_) {}

ThreadMgr::~ThreadMgr() = default;

void* ThreadMgr::interface_for(REFIID riid) {
  if (riid == IID_ITfThreadMgr) return static_cast<ITfThreadMgr*>(this);
  if (riid == IID_ITfKeystrokeMgr) return static_cast<ITfKeystrokeMgr*>(this);
  if (riid == IID_ITfSource) return static_cast<ITfSource*>(this);
  if (riid == IID_ITfCompartmentMgr) return static_cast<ITfCompartmentMgr*>(this);
  if (riid == IID_ITfLangBarItemMgr) return static_cast<ITfLangBarItemMgr*>(this);
  return nullptr;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::Activate(TfClientId* tid) {
  if (!tid) return E_INVALIDARG;
  *tid = next_client_id();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::GetFocus(ITfDocumentMgr** focus) {
  if (!focus) return E_INVALIDARG;
  *focus = focus_.get();
  // The caller gets its own reference. If no document has focus, this still returns S_OK and
  // writes null.
  if (*focus) (*focus)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::SetFocus(ITfDocumentMgr* focus) {
  // Only our one document can take the focus; null leaves all documents.
  ComPtr<DocumentMgr> next;
  if (focus) {
    if (focus != static_cast<ITfDocumentMgr*>(doc_.get())) return E_INVALIDARG;
    next = doc_;
  }
  // The old focus is moved out first, so each thread-manager sink is told both the new and the
  // previous document. Sink results are ignored.
  ComPtr<DocumentMgr> previous = std::move(focus_);
  focus_ = next;
  for (auto& [cookie, sink] : thread_sinks_.snapshot()) (void)sink->OnSetFocus(focus_.get(), previous.get());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::IsThreadFocus(BOOL* focus) {
  if (!focus) return E_INVALIDARG;
  *focus = TRUE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::GetGlobalCompartment(ITfCompartmentMgr** mgr) {
  if (!mgr) return E_INVALIDARG;
  // The global compartment manager is this same object, so global and thread compartments share
  // one store. The AddRef gives the caller its reference.
  AddRef();
  *mgr = static_cast<ITfCompartmentMgr*>(this);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::AdviseKeyEventSink(TfClientId tid, ITfKeyEventSink* sink, BOOL) {
  if (!sink) return E_INVALIDARG;
  // A second advise fails even for the same client until the first is unadvised.
  if (key_sink_) return CONNECT_E_ADVISELIMIT;  // one text service per thread here
  key_sink_ = ComPtr<ITfKeyEventSink>::share(sink);
  key_sink_owner_ = tid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::UnadviseKeyEventSink(TfClientId tid) {
  // Only the client that advised the sink can remove it.
  if (!key_sink_ || tid != key_sink_owner_) return CONNECT_E_NOCONNECTION;
  key_sink_.reset();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::AdviseSink(REFIID riid, IUnknown* sink, DWORD* cookie) {
  if (riid == IID_ITfThreadFocusSink) return focus_sinks_.advise(IID_ITfThreadFocusSink, riid, sink, cookie);
  // Every interface other than the thread-focus sink is advised into the thread-manager list.
  return thread_sinks_.advise(IID_ITfThreadMgrEventSink, riid, sink, cookie);
}

HRESULT STDMETHODCALLTYPE ThreadMgr::UnadviseSink(DWORD cookie) {
  // A cookie is tried against the focus-sink list first. Any failure there falls through to the
  // thread-manager list.
  return SUCCEEDED(focus_sinks_.unadvise(cookie)) ? S_OK : thread_sinks_.unadvise(cookie);
}

void ThreadMgr::set_keyboard(bool has, KeyboardSinks sinks) {
  // Key only reaches the key sink and Thread only reaches the focus sinks. Any other value reaches
  // both.
  if (sinks != KeyboardSinks::Key) {
    for (auto& [cookie, sink] : focus_sinks_.snapshot())
      (void)(has ? sink->OnSetThreadFocus() : sink->OnKillThreadFocus());
  }
  if (sinks == KeyboardSinks::Thread) return;
  // The local copy keeps the sink alive even if it unadvises during OnSetFocus.
  if (ComPtr<ITfKeyEventSink> keys = key_sink_) (void)keys->OnSetFocus(has ? TRUE : FALSE);
}

HRESULT STDMETHODCALLTYPE ThreadMgr::GetCompartment(REFGUID guid, ITfCompartment** out) {
  return compartments_.get(guid, out);
}

HRESULT STDMETHODCALLTYPE ThreadMgr::GetItem(REFGUID guid, ITfLangBarItem** item) {
  if (!item) return E_INVALIDARG;
  *item = nullptr;
  for (auto& i : items_) {
    TF_LANGBARITEMINFO info{};
    // Items whose GetInfo fails are skipped, and the first item whose guid matches wins.
    if (SUCCEEDED(i->GetInfo(&info)) && info.guidItem == guid) {
      *item = i.get();
      (*item)->AddRef();
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::AddItem(ITfLangBarItem* item) {
  if (!item) return E_INVALIDARG;
  // Duplicates are kept, so an item added twice is counted twice.
  items_.push_back(ComPtr<ITfLangBarItem>::share(item));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::RemoveItem(ITfLangBarItem* item) {
  if (!item) return E_INVALIDARG;
  ComPtr<IUnknown> id;
  // Objects are compared by IUnknown identity, so different interface pointers of one object still
  // match. Only the first match is erased.
  if (FAILED(item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(id.put())))) return E_INVALIDARG;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    ComPtr<IUnknown> other;
    if (SUCCEEDED((*it)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(other.put()))) &&
        other.get() == id.get()) {
      items_.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE ThreadMgr::GetItemNum(ULONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<ULONG>(items_.size());
  return S_OK;
}

}  // namespace tsfhost
