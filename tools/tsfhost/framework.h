// The framework as tsfhost plays it: one thread manager with its keystroke
// manager, compartments and language-bar item manager, one document manager
// holding one context over a UTF-16 document with a selection and at most one
// composition, and edit sessions granted as the test asks. Our reading of
// the framework is written down in README.md; what is not needed by a text
// service of ours answers E_NOTIMPL.
#pragma once

#include <windows.h>
#include <ctfutb.h>
#include <msctf.h>
#include <olectl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/win/com_object.h"

namespace tsfhost {

using kovra::win::ComObject;
using kovra::win::ComPtr;

class Context;
class DocumentMgr;

// One end of a range: a position that follows edits of the document. An end
// in the middle of replaced text goes to the replacement's start (backward
// gravity) or end (forward gravity).
struct Anchor {
  LONG pos = 0;
  bool forward = false;
};

// How RequestEditSession answers.
enum class SessionMode {
  Sync,      // the session runs before RequestEditSession returns
  Deferred,  // it runs when the framework call that asked for it returns
  Held,      // it runs at the script's "flush"
  Refused,   // the document denies the lock: S_OK with TS_E_NOLOCK as the session's result
  Failing,   // RequestEditSession itself fails with E_FAIL
};

// The sinks of one interface advised through ITfSource, by cookie.
template <typename I>
class SinkList {
 public:
  // Cookies count from `first`: lists of one source hand out distinct ones.
  explicit SinkList(DWORD first = 1) : next_(first) {}
  HRESULT advise(REFIID wanted, REFIID riid, IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_INVALIDARG;
    if (riid != wanted) return CONNECT_E_CANNOTCONNECT;
    ComPtr<I> s;
    if (FAILED(sink->QueryInterface(wanted, reinterpret_cast<void**>(s.put())))) return E_NOINTERFACE;
    *cookie = next_++;
    items_[*cookie] = std::move(s);
    return S_OK;
  }
  HRESULT unadvise(DWORD cookie) { return items_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION; }
  // A copy to call: a sink may advise or unadvise while it is called.
  std::map<DWORD, ComPtr<I>> snapshot() const { return items_; }
  std::size_t size() const { return items_.size(); }

 private:
  std::map<DWORD, ComPtr<I>> items_;
  DWORD next_;
};

class Compartment final : public ComObject<Compartment, ITfCompartment> {
 public:
  void* interface_for(REFIID riid) { return riid == IID_ITfCompartment ? static_cast<ITfCompartment*>(this) : nullptr; }
  HRESULT STDMETHODCALLTYPE SetValue(TfClientId tid, const VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetValue(VARIANT* value) override;

  // The value as a number; none when it is not VT_I4.
  std::optional<LONG> number() const;
  void set_number(LONG v);

 private:
  ~Compartment() override { VariantClear(&value_); }
  VARIANT value_{};
};

// The compartments of the thread manager or of the context.
class Compartments {
 public:
  HRESULT get(REFGUID guid, ITfCompartment** out);
  Compartment& at(REFGUID guid);
  std::optional<LONG> number(REFGUID guid) const;

 private:
  std::vector<std::pair<GUID, ComPtr<Compartment>>> items_;
};

class Range final : public ComObject<Range, ITfRange> {
 public:
  Range(Context* context, std::shared_ptr<Anchor> start, std::shared_ptr<Anchor> end);
  void* interface_for(REFIID riid);

  HRESULT STDMETHODCALLTYPE GetText(TfEditCookie ec, DWORD flags, WCHAR* text, ULONG max, ULONG* got) override;
  HRESULT STDMETHODCALLTYPE SetText(TfEditCookie ec, DWORD flags, const WCHAR* text, LONG length) override;
  HRESULT STDMETHODCALLTYPE GetFormattedText(TfEditCookie, IDataObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetEmbedded(TfEditCookie, REFGUID, REFIID, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertEmbedded(TfEditCookie, DWORD, IDataObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShiftStart(TfEditCookie ec, LONG req, LONG* moved, const TF_HALTCOND* halt) override;
  HRESULT STDMETHODCALLTYPE ShiftEnd(TfEditCookie ec, LONG req, LONG* moved, const TF_HALTCOND* halt) override;
  HRESULT STDMETHODCALLTYPE ShiftStartToRange(TfEditCookie ec, ITfRange* range, TfAnchor pos) override;
  HRESULT STDMETHODCALLTYPE ShiftEndToRange(TfEditCookie ec, ITfRange* range, TfAnchor pos) override;
  HRESULT STDMETHODCALLTYPE ShiftStartRegion(TfEditCookie, TfShiftDir, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShiftEndRegion(TfEditCookie, TfShiftDir, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsEmpty(TfEditCookie ec, BOOL* empty) override;
  HRESULT STDMETHODCALLTYPE Collapse(TfEditCookie ec, TfAnchor pos) override;
  HRESULT STDMETHODCALLTYPE IsEqualStart(TfEditCookie ec, ITfRange* with, TfAnchor pos, BOOL* equal) override;
  HRESULT STDMETHODCALLTYPE IsEqualEnd(TfEditCookie ec, ITfRange* with, TfAnchor pos, BOOL* equal) override;
  HRESULT STDMETHODCALLTYPE CompareStart(TfEditCookie ec, ITfRange* with, TfAnchor pos, LONG* result) override;
  HRESULT STDMETHODCALLTYPE CompareEnd(TfEditCookie ec, ITfRange* with, TfAnchor pos, LONG* result) override;
  HRESULT STDMETHODCALLTYPE AdjustForInsert(TfEditCookie ec, ULONG length, BOOL* ok) override;
  HRESULT STDMETHODCALLTYPE GetGravity(TfGravity* start, TfGravity* end) override;
  HRESULT STDMETHODCALLTYPE SetGravity(TfEditCookie ec, TfGravity start, TfGravity end) override;
  HRESULT STDMETHODCALLTYPE Clone(ITfRange** clone) override;
  HRESULT STDMETHODCALLTYPE GetContext(ITfContext** context) override;

  LONG start() const { return start_->pos; }
  LONG end() const { return end_->pos; }
  // Our own Range behind an ITfRange a text service hands back; null for
  // anyone else's.
  static Range* of(ITfRange* range);

 private:
  ~Range() override;
  LONG pick(ITfRange* with, TfAnchor pos, HRESULT* hr) const;

  ComPtr<ITfContext> context_ref_;
  Context* context_;
  std::shared_ptr<Anchor> start_;
  std::shared_ptr<Anchor> end_;
};

class Composition final : public ComObject<Composition, ITfComposition> {
 public:
  Composition(Context* context, std::shared_ptr<Anchor> start, std::shared_ptr<Anchor> end, ITfCompositionSink* sink);
  void* interface_for(REFIID riid) { return riid == IID_ITfComposition ? static_cast<ITfComposition*>(this) : nullptr; }
  HRESULT STDMETHODCALLTYPE GetRange(ITfRange** range) override;
  HRESULT STDMETHODCALLTYPE ShiftStart(TfEditCookie ec, ITfRange* start) override;
  HRESULT STDMETHODCALLTYPE ShiftEnd(TfEditCookie ec, ITfRange* end) override;
  HRESULT STDMETHODCALLTYPE EndComposition(TfEditCookie ec) override;

  LONG start() const { return start_->pos; }
  LONG end() const { return end_->pos; }
  ITfCompositionSink* sink() const { return sink_.get(); }
  // The composition no longer belongs to the context.
  void detach() { context_ = nullptr; }

 private:
  ~Composition() override = default;
  Context* context_;
  std::shared_ptr<Anchor> start_;
  std::shared_ptr<Anchor> end_;
  ComPtr<ITfCompositionSink> sink_;
};

class ContextView final : public ComObject<ContextView, ITfContextView> {
 public:
  explicit ContextView(Context* context);
  void* interface_for(REFIID riid) { return riid == IID_ITfContextView ? static_cast<ITfContextView*>(this) : nullptr; }
  HRESULT STDMETHODCALLTYPE GetRangeFromPoint(TfEditCookie, const POINT*, DWORD, ITfRange**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTextExt(TfEditCookie ec, ITfRange* range, RECT* rect, BOOL* clipped) override;
  HRESULT STDMETHODCALLTYPE GetScreenExt(RECT* rect) override;
  HRESULT STDMETHODCALLTYPE GetWnd(HWND* hwnd) override;

 private:
  ~ContextView() override = default;
  ComPtr<ITfContext> keep_;
  Context* context_;
};

class Context final
    : public ComObject<Context, ITfContext, ITfSource, ITfCompartmentMgr, ITfContextComposition, ITfInsertAtSelection> {
 public:
  explicit Context(DocumentMgr* doc);
  void* interface_for(REFIID riid);

  // ITfContext
  HRESULT STDMETHODCALLTYPE RequestEditSession(TfClientId tid, ITfEditSession* session, DWORD flags,
                                               HRESULT* result) override;
  HRESULT STDMETHODCALLTYPE InWriteSession(TfClientId tid, BOOL* write) override;
  HRESULT STDMETHODCALLTYPE GetSelection(TfEditCookie ec, ULONG index, ULONG count, TF_SELECTION* selection,
                                         ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE SetSelection(TfEditCookie ec, ULONG count, const TF_SELECTION* selection) override;
  HRESULT STDMETHODCALLTYPE GetStart(TfEditCookie ec, ITfRange** start) override;
  HRESULT STDMETHODCALLTYPE GetEnd(TfEditCookie ec, ITfRange** end) override;
  HRESULT STDMETHODCALLTYPE GetActiveView(ITfContextView** view) override;
  HRESULT STDMETHODCALLTYPE EnumViews(IEnumTfContextViews**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatus(TF_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, ITfProperty**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAppProperty(REFGUID, ITfReadOnlyProperty**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TrackProperties(const GUID**, ULONG, const GUID**, ULONG, ITfReadOnlyProperty**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumProperties(IEnumTfProperties**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr** doc) override;
  HRESULT STDMETHODCALLTYPE CreateRangeBackup(TfEditCookie, ITfRange*, ITfRangeBackup**) override { return E_NOTIMPL; }

  // ITfSource: text-edit sinks.
  HRESULT STDMETHODCALLTYPE AdviseSink(REFIID riid, IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) override;

  // ITfCompartmentMgr
  HRESULT STDMETHODCALLTYPE GetCompartment(REFGUID guid, ITfCompartment** out) override;
  HRESULT STDMETHODCALLTYPE ClearCompartment(TfClientId, REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumCompartments(IEnumGUID**) override { return E_NOTIMPL; }

  // ITfContextComposition
  HRESULT STDMETHODCALLTYPE StartComposition(TfEditCookie ec, ITfRange* range, ITfCompositionSink* sink,
                                             ITfComposition** composition) override;
  HRESULT STDMETHODCALLTYPE EnumCompositions(IEnumITfCompositionView**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindComposition(TfEditCookie, ITfRange*, IEnumITfCompositionView**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TakeOwnership(TfEditCookie, ITfCompositionView*, ITfCompositionSink*,
                                          ITfComposition**) override {
    return E_NOTIMPL;
  }

  // ITfInsertAtSelection
  HRESULT STDMETHODCALLTYPE InsertTextAtSelection(TfEditCookie ec, DWORD flags, const WCHAR* text, LONG length,
                                                  ITfRange** range) override;
  HRESULT STDMETHODCALLTYPE InsertEmbeddedAtSelection(TfEditCookie, DWORD, IDataObject*, ITfRange**) override {
    return E_NOTIMPL;
  }

  // ---- the document, for the framework's own use ----
  // TS_E_NOLOCK unless `ec` is the cookie of the running session (a
  // read-write one when `write`).
  HRESULT check(TfEditCookie ec, bool write) const;
  std::shared_ptr<Anchor> anchor(LONG pos, bool forward);
  void replace(LONG from, LONG to, const std::u16string& with);
  LONG length() const { return static_cast<LONG>(text_.size()); }
  const std::u16string& text() const { return text_; }
  // Sets the whole text and a selection; drops the composition without a
  // word to its sink, as an application that rewrites its control does.
  void reset(const std::u16string& text, LONG sel_start, LONG sel_end);
  LONG sel_start() const { return sel_start_->pos; }
  LONG sel_end() const { return sel_end_->pos; }
  Composition* composition() const { return composition_.get(); }
  void end_composition() {
    if (composition_) composition_->detach();
    composition_.reset();
  }
  // A key the text service did not eat, as an edit control handles it: the
  // text replaces the selection (Backspace deletes the character before
  // the caret), then the text-edit sinks hear of the edit.
  void app_type(const std::u16string& text);
  void app_backspace();
  void notify_end_edit();
  // The application ends the composition itself: the sink hears of it
  // inside a write lock of the framework's.
  HRESULT terminate_composition();
  std::size_t edit_sinks() const { return edit_sinks_.size(); }
  Compartments& compartments() { return compartments_; }
  DocumentMgr* document() const { return doc_; }

  SessionMode mode = SessionMode::Sync;
  RECT caret{100, 100, 101, 120};  // what GetTextExt answers
  DWORD static_flags = 0;          // TF_STATUS::dwStaticFlags
  // Sessions waiting for the end of the framework call or for "flush".
  std::vector<ComPtr<ITfEditSession>> deferred;
  std::vector<ComPtr<ITfEditSession>> held;
  // Runs sessions in order; each read-write one ends with OnEndEdit to the
  // text-edit sinks.
  void run_sessions(std::vector<ComPtr<ITfEditSession>>& sessions);
  // What the host tells the test about sessions and refused calls.
  std::function<void(const std::string&)> note;

 private:
  ~Context() override = default;
  HRESULT run_session(ITfEditSession* session, bool write);

  DocumentMgr* doc_;
  std::u16string text_;
  std::vector<std::weak_ptr<Anchor>> anchors_;
  std::shared_ptr<Anchor> sel_start_;
  std::shared_ptr<Anchor> sel_end_;
  ComPtr<Composition> composition_;
  Compartments compartments_;
  SinkList<ITfTextEditSink> edit_sinks_;
  TfEditCookie next_cookie_ = 100;
  TfEditCookie active_cookie_ = 0;  // 0: no session runs
  bool active_write_ = false;
  bool in_session_ = false;
};

class DocumentMgr final : public ComObject<DocumentMgr, ITfDocumentMgr> {
 public:
  DocumentMgr();
  void* interface_for(REFIID riid) { return riid == IID_ITfDocumentMgr ? static_cast<ITfDocumentMgr*>(this) : nullptr; }
  HRESULT STDMETHODCALLTYPE CreateContext(TfClientId, DWORD, IUnknown*, ITfContext**, TfEditCookie*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Push(ITfContext*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Pop(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTop(ITfContext** context) override;
  HRESULT STDMETHODCALLTYPE GetBase(ITfContext** context) override;
  HRESULT STDMETHODCALLTYPE EnumContexts(IEnumTfContexts**) override { return E_NOTIMPL; }

  Context& context() { return *context_.get(); }

 private:
  ~DocumentMgr() override;
  ComPtr<Context> context_;
};

class ThreadMgr final
    : public ComObject<ThreadMgr, ITfThreadMgr, ITfKeystrokeMgr, ITfSource, ITfCompartmentMgr, ITfLangBarItemMgr> {
 public:
  ThreadMgr();
  void* interface_for(REFIID riid);

  // ITfThreadMgr
  HRESULT STDMETHODCALLTYPE Activate(TfClientId* tid) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CreateDocumentMgr(ITfDocumentMgr**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDocumentMgrs(IEnumTfDocumentMgrs**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFocus(ITfDocumentMgr** focus) override;
  HRESULT STDMETHODCALLTYPE SetFocus(ITfDocumentMgr* focus) override;
  HRESULT STDMETHODCALLTYPE AssociateFocus(HWND, ITfDocumentMgr*, ITfDocumentMgr**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsThreadFocus(BOOL* focus) override;
  HRESULT STDMETHODCALLTYPE GetFunctionProvider(REFCLSID, ITfFunctionProvider**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFunctionProviders(IEnumTfFunctionProviders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGlobalCompartment(ITfCompartmentMgr** mgr) override;

  // ITfKeystrokeMgr: one key sink; the script makes the keystrokes.
  HRESULT STDMETHODCALLTYPE AdviseKeyEventSink(TfClientId tid, ITfKeyEventSink* sink, BOOL foreground) override;
  HRESULT STDMETHODCALLTYPE UnadviseKeyEventSink(TfClientId tid) override;
  HRESULT STDMETHODCALLTYPE GetForeground(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestKeyDown(WPARAM, LPARAM, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestKeyUp(WPARAM, LPARAM, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KeyDown(WPARAM, LPARAM, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KeyUp(WPARAM, LPARAM, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPreservedKey(ITfContext*, const TF_PRESERVEDKEY*, GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsPreservedKey(REFGUID, const TF_PRESERVEDKEY*, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PreserveKey(TfClientId, REFGUID, const TF_PRESERVEDKEY*, const WCHAR*, ULONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnpreserveKey(REFGUID, const TF_PRESERVEDKEY*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPreservedKeyDescription(REFGUID, const WCHAR*, ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPreservedKeyDescription(REFGUID, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SimulatePreservedKey(ITfContext*, REFGUID, BOOL*) override { return E_NOTIMPL; }

  // ITfSource: thread-manager event sinks and thread-focus sinks.
  HRESULT STDMETHODCALLTYPE AdviseSink(REFIID riid, IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) override;

  // ITfCompartmentMgr
  HRESULT STDMETHODCALLTYPE GetCompartment(REFGUID guid, ITfCompartment** out) override;
  HRESULT STDMETHODCALLTYPE ClearCompartment(TfClientId, REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumCompartments(IEnumGUID**) override { return E_NOTIMPL; }

  // ITfLangBarItemMgr: keeps the items it is given.
  HRESULT STDMETHODCALLTYPE EnumItems(IEnumTfLangBarItems**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID guid, ITfLangBarItem** item) override;
  HRESULT STDMETHODCALLTYPE AddItem(ITfLangBarItem* item) override;
  HRESULT STDMETHODCALLTYPE RemoveItem(ITfLangBarItem* item) override;
  HRESULT STDMETHODCALLTYPE AdviseItemSink(ITfLangBarItemSink*, DWORD*, REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnadviseItemSink(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemFloatingRect(DWORD, REFGUID, RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemsStatus(ULONG, const GUID*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemNum(ULONG* count) override;
  HRESULT STDMETHODCALLTYPE GetItems(ULONG, ITfLangBarItem**, TF_LANGBARITEMINFO*, DWORD*, ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AdviseItemsSink(ULONG, ITfLangBarItemSink**, const GUID*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnadviseItemsSink(ULONG, DWORD*) override { return E_NOTIMPL; }

  ITfKeyEventSink* key_sink() const { return key_sink_.get(); }
  std::size_t thread_sinks() const { return thread_sinks_.size(); }
  std::size_t focus_sinks() const { return focus_sinks_.size(); }
  // Which sinks hear of the keyboard: the framework tells both, the
  // thread-focus sinks first; a test may play one alone.
  enum class KeyboardSinks { Both, Thread, Key };
  // The thread loses the keyboard to another application, or gets it back.
  void set_keyboard(bool has, KeyboardSinks sinks = KeyboardSinks::Both);
  const std::vector<ComPtr<ITfLangBarItem>>& items() const { return items_; }
  Compartments& compartments() { return compartments_; }
  DocumentMgr& document() { return *doc_.get(); }
  // The focused document manager; null when the focus left all documents.
  DocumentMgr* focus() const { return focus_.get(); }
  TfClientId next_client_id() { return next_client_id_++; }

 private:
  ~ThreadMgr() override;
  ComPtr<DocumentMgr> doc_;
  ComPtr<DocumentMgr> focus_;
  ComPtr<ITfKeyEventSink> key_sink_;
  TfClientId key_sink_owner_ = 0;
  SinkList<ITfThreadMgrEventSink> thread_sinks_;
  SinkList<ITfThreadFocusSink> focus_sinks_{0x1000};
  Compartments compartments_;
  std::vector<ComPtr<ITfLangBarItem>> items_;
  TfClientId next_client_id_ = 0x2A;
};

}  // namespace tsfhost
