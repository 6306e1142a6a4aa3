// The document side of the framework: one context over a UTF-16 text.
#include <textstor.h>

#include <algorithm>

#include "framework.h"

namespace tsfhost {
namespace {

// Our ranges answer this private interface with themselves.
constexpr IID kIID_HostRange = {0x5a1c0e77, 0x3d2b, 0x4f51, {0x9a, 0x61, 0x2e, 0x0b, 0x6f, 0x41, 0x7c, 0x93}};

// When v lies outside the bounds the nearest bound is taken; for example clamp(7, 0, 5) is 5. If
// lo > hi the result is lo.
LONG clamp(LONG v, LONG lo, LONG hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

// ---- compartments ----

HRESULT STDMETHODCALLTYPE Compartment::SetValue(TfClientId, const VARIANT* value) {
  // VariantCopy frees what value_ held before copying the new value in. The client id is not
  // looked at.
  if (!value) return E_INVALIDARG;
  return VariantCopy(&value_, const_cast<VARIANT*>(value));
}

HRESULT STDMETHODCALLTYPE Compartment::GetValue(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  VariantInit(value);
  // value is left VT_EMPTY when nothing has been stored.
  if (value_.vt == VT_EMPTY) return S_FALSE;  // never set
  return VariantCopy(value, &value_);
}

// Only a VT_I4 value counts as a number; any other type, including empty, gives nullopt.
std::optional<LONG> Compartment::number() const {
  if (value_.vt != VT_I4) return std::nullopt;
  return value_.lVal;
}

void Compartment::set_number(LONG v) {
  // VariantClear releases the old value (for example a BSTR) before the slot is reused as an
  // integer.
  VariantClear(&value_);
  value_.vt = VT_I4;
  value_.lVal = v;
}

// Looked up by a linear search. An unknown guid gets a new empty compartment, so get never fails
// for lack of one.
Compartment& Compartments::at(REFGUID guid) {
  for (auto& [g, c] : items_) {
    if (g == guid) return *c.get();
  }
  items_.emplace_back(guid, ComPtr<Compartment>::adopt(new Compartment()));
  return *items_.back().second.get();
}

HRESULT Compartments::get(REFGUID guid, ITfCompartment** out) {
  if (!out) return E_INVALIDARG;
  Compartment& c = at(guid);
  // The caller gets its own reference; items_ keeps the one it adopted.
  c.AddRef();
  *out = &c;
  return S_OK;
}

// Unlike at, this creates nothing. An unseen guid, like a non-integer value, gives nullopt.
std::optional<LONG> Compartments::number(REFGUID guid) const {
  for (const auto& [g, c] : items_) {
    if (g == guid) return c->number();
  }
  return std::nullopt;
}

// ---- ranges ----

Range::Range(Context* context, std::shared_ptr<Anchor> start, std::shared_ptr<Anchor> end)
    : context_ref_(ComPtr<ITfContext>::share(context)),
      context_(context),
      start_(std::move(start)),
      end_(std::move(end)) {}

Range::~Range() = default;

// Both the standard range id and the private id give the same pointer. Range::of relies on this to
// recognise its own ranges.
void* Range::interface_for(REFIID riid) {
  return riid == IID_ITfRange || riid == kIID_HostRange ? static_cast<ITfRange*>(this) : nullptr;
}

// A range from another implementation fails the private query, and callers then return
// E_INVALIDARG.
Range* Range::of(ITfRange* range) {
  if (!range) return nullptr;
  ITfRange* ours = nullptr;
  if (FAILED(range->QueryInterface(kIID_HostRange, reinterpret_cast<void**>(&ours))) || !ours) return nullptr;
  // QueryInterface added a reference; it is dropped at once because the caller's own reference
  // keeps the object alive.
  ours->Release();  // the caller holds the range
  return static_cast<Range*>(ours);
}

// Needs a read lock from the running session.
HRESULT STDMETHODCALLTYPE Range::GetText(TfEditCookie ec, DWORD flags, WCHAR* text, ULONG max, ULONG* got) {
  if (HRESULT hr = context_->check(ec, false); FAILED(hr)) return hr;
  if (!got || (max && !text)) return E_INVALIDARG;
  // With TF_TF_IGNOREEND, reading goes to the end of the document instead of stopping at the
  // range's end.
  const LONG limit = (flags & TF_TF_IGNOREEND) ? context_->length() : end_->pos;
  // Example: start 2, end 5, max 10 gives n = 3; with max 2, n = 2. A start past the limit gives 0
  // rather than a negative count.
  const LONG n = std::max<LONG>(0, std::min<LONG>(static_cast<LONG>(max), limit - start_->pos));
  std::copy_n(context_->text().data() + start_->pos, n, reinterpret_cast<char16_t*>(text));
  *got = static_cast<ULONG>(n);
  // TF_TF_MOVESTART moves the start past what was read and pushes the end along so that start
  // never passes end.
  if (flags & TF_TF_MOVESTART) {
    start_->pos += n;
    if (end_->pos < start_->pos) end_->pos = start_->pos;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Range::SetText(TfEditCookie ec, DWORD, const WCHAR* text, LONG length) {
  if (HRESULT hr = context_->check(ec, true); FAILED(hr)) return hr;
  // A negative length means text is null-terminated.
  if (length < 0) length = text ? static_cast<LONG>(wcslen(text)) : 0;
  if (length && !text) return E_INVALIDARG;
  // replace moves every live anchor, this range's own included, by each anchor's gravity.
  context_->replace(start_->pos, end_->pos, std::u16string(reinterpret_cast<const char16_t*>(text), length));
  return S_OK;
}

// The halt condition is ignored. Example: start 3 in a 5-unit text with req 10 moves to 5 and
// reports 2 moved.
HRESULT STDMETHODCALLTYPE Range::ShiftStart(TfEditCookie ec, LONG req, LONG* moved, const TF_HALTCOND*) {
  if (HRESULT hr = context_->check(ec, false); FAILED(hr)) return hr;
  LONG to = clamp(start_->pos + req, 0, context_->length());
  if (moved) *moved = to - start_->pos;
  start_->pos = to;
  // Keeps start <= end by carrying the end along.
  if (end_->pos < to) end_->pos = to;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Range::ShiftEnd(TfEditCookie ec, LONG req, LONG* moved, const TF_HALTCOND*) {
  if (HRESULT hr = context_->check(ec, false); FAILED(hr)) return hr;
  LONG to = clamp(end_->pos + req, 0, context_->length());
  if (moved) *moved = to - end_->pos;
  end_->pos = to;
  // The mirror rule: the start follows a end that moves before it.
  if (start_->pos > to) start_->pos = to;
  return S_OK;
}

// Gives the chosen end of another of our ranges. It sets *hr to E_INVALIDARG and returns 0 for a
// foreign or null range.
LONG Range::pick(ITfRange* with, TfAnchor pos, HRESULT* hr) const {
  Range* r = Range::of(with);
  if (!r) {
    *hr = E_INVALIDARG;
    return 0;
  }
  *hr = S_OK;
  return pos == TF_ANCHOR_START ? r->start() : r->end();
}

HRESULT STDMETHODCALLTYPE Range::ShiftStartToRange(TfEditCookie ec, ITfRange* range, TfAnchor pos) {
  HRESULT hr = context_->check(ec, false);
  if (FAILED(hr)) return hr;
  LONG to = pick(range, pos, &hr);
  if (FAILED(hr)) return hr;
  start_->pos = to;
  if (end_->pos < to) end_->pos = to;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Range::ShiftEndToRange(TfEditCookie ec, ITfRange* range, TfAnchor pos) {
  HRESULT hr = context_->check(ec, false);
  if (FAILED(hr)) return hr;
  LONG to = pick(range, pos, &hr);
  if (FAILED(hr)) return hr;
  end_->pos = to;
  if (start_->pos > to) start_->pos = to;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Range::IsEmpty(TfEditCookie ec, BOOL* empty) {
  if (HRESULT hr = context_->check(ec, false); FAILED(hr)) return hr;
  if (!empty) return E_INVALIDARG;
  *empty = start_->pos == end_->pos;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Range::Collapse(TfEditCookie ec, TfAnchor pos) {
  if (HRESULT hr = context_->check(ec, false); FAILED(hr)) return hr;
  if (pos == TF_ANCHOR_START)
    end_->pos = start_->pos;
  else
    start_->pos = end_->pos;
  return S_OK;
}

// The result pointer is checked only after the comparison, so a null equal gives E_INVALIDARG even
// when the comparison itself succeeded.
HRESULT STDMETHODCALLTYPE Range::IsEqualStart(TfEditCookie ec, ITfRange* with, TfAnchor pos, BOOL* equal) {
  LONG result = 0;
  HRESULT hr = CompareStart(ec, with, pos, &result);
  if (SUCCEEDED(hr) && equal) *equal = result == 0;
  return equal ? hr : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE Range::IsEqualEnd(TfEditCookie ec, ITfRange* with, TfAnchor pos, BOOL* equal) {
  LONG result = 0;
  HRESULT hr = CompareEnd(ec, with, pos, &result);
  if (SUCCEEDED(hr) && equal) *equal = result == 0;
  return equal ? hr : E_INVALIDARG;
}

// Compares this range's start with the chosen end of the other range, giving -1, 0 or 1.
HRESULT STDMETHODCALLTYPE Range::CompareStart(TfEditCookie ec, ITfRange* with, TfAnchor pos, LONG* result) {
  HRESULT hr = context_->check(ec, false);
  if (FAILED(hr)) return hr;
  LONG other = pick(with, pos, &hr);
  if (FAILED(hr) || !result) return FAILED(hr) ? hr : E_INVALIDARG;
  *result = start_->pos < other ? -1 : start_->pos > other ? 1 : 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Range::CompareEnd(TfEditCookie ec, ITfRange* with, TfAnchor pos, LONG* result) {
  HRESULT hr = context_->check(ec, false);
  if (FAILED(hr)) return hr;
  LONG other = pick(with, pos, &hr);
  if (FAILED(hr) || !result) return FAILED(hr) ? hr : E_INVALIDARG;
  *result = end_->pos < other ? -1 : end_->pos > other ? 1 : 0;
  return S_OK;
}

// Any insertion is accepted once a write lock is held; no size is checked.
HRESULT STDMETHODCALLTYPE Range::AdjustForInsert(TfEditCookie ec, ULONG, BOOL* ok) {
  if (HRESULT hr = context_->check(ec, true); FAILED(hr)) return hr;
  if (!ok) return E_INVALIDARG;
  *ok = TRUE;
  return S_OK;
}

// No edit cookie is needed to read the gravity.
HRESULT STDMETHODCALLTYPE Range::GetGravity(TfGravity* start, TfGravity* end) {
  if (!start || !end) return E_INVALIDARG;
  *start = start_->forward ? TF_GRAVITY_FORWARD : TF_GRAVITY_BACKWARD;
  *end = end_->forward ? TF_GRAVITY_FORWARD : TF_GRAVITY_BACKWARD;
  return S_OK;
}

// Each range owns its anchors, so this changes neither a clone nor the range it was cloned from.
HRESULT STDMETHODCALLTYPE Range::SetGravity(TfEditCookie ec, TfGravity start, TfGravity end) {
  if (HRESULT hr = context_->check(ec, false); FAILED(hr)) return hr;
  start_->forward = start == TF_GRAVITY_FORWARD;
  end_->forward = end == TF_GRAVITY_FORWARD;
  return S_OK;
}

// The clone gets fresh anchors at the same positions with the same gravity, so the two then move
// independently.
HRESULT STDMETHODCALLTYPE Range::Clone(ITfRange** clone) {
  if (!clone) return E_INVALIDARG;
  *clone =
      new Range(context_, context_->anchor(start_->pos, start_->forward), context_->anchor(end_->pos, end_->forward));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Range::GetContext(ITfContext** context) {
  if (!context) return E_INVALIDARG;
  // The caller gets its own reference to the context.
  context_->AddRef();
  *context = context_;
  return S_OK;
}

// ---- the composition ----

Composition::Composition(Context* context, std::shared_ptr<Anchor> start, std::shared_ptr<Anchor> end,
                         ITfCompositionSink* sink)
    : context_(context),
      start_(std::move(start)),
      end_(std::move(end)),
      sink_(ComPtr<ITfCompositionSink>::share(sink)) {}

// The returned range has new anchors, so moving it does not move the composition. Its start has
// backward gravity and its end forward gravity, so text inserted at either end falls inside it.
HRESULT STDMETHODCALLTYPE Composition::GetRange(ITfRange** range) {
  if (!range) return E_INVALIDARG;
  *range = nullptr;
  // A null context_ marks a composition that has already ended.
  if (!context_) return E_UNEXPECTED;  // ended
  *range = new Range(context_, context_->anchor(start_->pos, false), context_->anchor(end_->pos, true));
  return S_OK;
}

// Only the start of the given range is used, and it must be one of ours.
HRESULT STDMETHODCALLTYPE Composition::ShiftStart(TfEditCookie ec, ITfRange* start) {
  if (!context_) return E_UNEXPECTED;
  if (HRESULT hr = context_->check(ec, true); FAILED(hr)) return hr;
  Range* r = Range::of(start);
  if (!r) return E_INVALIDARG;
  start_->pos = r->start();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Composition::ShiftEnd(TfEditCookie ec, ITfRange* end) {
  if (!context_) return E_UNEXPECTED;
  if (HRESULT hr = context_->check(ec, true); FAILED(hr)) return hr;
  Range* r = Range::of(end);
  if (!r) return E_INVALIDARG;
  end_->pos = r->end();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Composition::EndComposition(TfEditCookie ec) {
  if (!context_) return E_UNEXPECTED;
  if (HRESULT hr = context_->check(ec, true); FAILED(hr)) return hr;
  // Unlike terminate_composition, this path does not call OnCompositionTerminated.
  context_->end_composition();  // the text service ended it: its sink hears nothing
  return S_OK;
}

// ---- the view ----

ContextView::ContextView(Context* context) : keep_(ComPtr<ITfContext>::share(context)), context_(context) {}

// Any of our ranges gets the same rectangle, the context's caret, whatever text it covers.
HRESULT STDMETHODCALLTYPE ContextView::GetTextExt(TfEditCookie ec, ITfRange* range, RECT* rect, BOOL* clipped) {
  if (HRESULT hr = context_->check(ec, false); FAILED(hr)) return hr;
  if (!Range::of(range) || !rect) return E_INVALIDARG;
  *rect = context_->caret;
  if (clipped) *clipped = FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ContextView::GetScreenExt(RECT* rect) {
  if (!rect) return E_INVALIDARG;
  *rect = RECT{0, 0, 800, 600};
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ContextView::GetWnd(HWND* hwnd) {
  if (!hwnd) return E_INVALIDARG;
  *hwnd = nullptr;  // no window of its own
  return S_OK;
}

// ---- the context ----

Context::Context(DocumentMgr* doc) : doc_(doc) {
  // The selection starts as an empty caret at 0. The start has backward gravity and the end
  // forward gravity, so text inserted at the caret ends up selected.
  sel_start_ = anchor(0, false);
  sel_end_ = anchor(0, true);
}

// Only these five interfaces are answered; any other id gets nullptr.
void* Context::interface_for(REFIID riid) {
  if (riid == IID_ITfContext) return static_cast<ITfContext*>(this);
  if (riid == IID_ITfSource) return static_cast<ITfSource*>(this);
  if (riid == IID_ITfCompartmentMgr) return static_cast<ITfCompartmentMgr*>(this);
  if (riid == IID_ITfContextComposition) return static_cast<ITfContextComposition*>(this);
  if (riid == IID_ITfInsertAtSelection) return static_cast<ITfInsertAtSelection*>(this);
  return nullptr;
}

// Dead weak pointers are pruned on every call, which keeps anchors_ from growing with ranges that
// are gone. The position is clamped into the text.
std::shared_ptr<Anchor> Context::anchor(LONG pos, bool forward) {
  auto a = std::make_shared<Anchor>(Anchor{clamp(pos, 0, length()), forward});
  std::erase_if(anchors_, [](const std::weak_ptr<Anchor>& w) { return w.expired(); });
  anchors_.push_back(a);
  return a;
}

// Example: with "abcd", replacing 1..3 by "XYZ" (n = 3) gives these moves. An anchor at 0 stays.
// One at 4 goes to 5. One at 3 goes to 4. One at 2 goes to 4 if forward, 1 if backward. One at 1
// stays.
void Context::replace(LONG from, LONG to, const std::u16string& with) {
  from = clamp(from, 0, length());
  to = clamp(to, from, length());
  text_.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), with);
  const LONG n = static_cast<LONG>(with.size());
  for (auto& w : anchors_) {
    auto a = w.lock();
    if (!a) continue;
    if (a->pos < from) continue;
    if (a->pos > to) {
      a->pos += n - (to - from);
    } else if (from == to) {
      a->pos = a->forward ? from + n : from;  // an insertion at the anchor
    } else if (a->pos == to) {
      a->pos = from + n;
    } else if (a->pos > from) {
      a->pos = a->forward ? from + n : from;
    }
  }
}

// Ends any open composition first, without calling its sink. The new text is not treated as an
// edit: anchors are only clamped into the new length.
void Context::reset(const std::u16string& text, LONG sel_start, LONG sel_end) {
  end_composition();
  text_ = text;
  for (auto& w : anchors_) {
    if (auto a = w.lock()) a->pos = clamp(a->pos, 0, length());
  }
  sel_start_->pos = clamp(sel_start, 0, length());
  // Example: a length of 3 with a selection of (5, 1) gives start 3 and end clamp(1, 3, 3) = 3, so
  // end never falls before start.
  sel_end_->pos = clamp(sel_end, sel_start_->pos, length());
}

// Cookie 0 means no session is running. A cookie from an earlier session never matches again
// because every session takes a new one.
HRESULT Context::check(TfEditCookie ec, bool write) const {
  if (active_cookie_ == 0 || ec != active_cookie_) return TS_E_NOLOCK;
  if (write && !active_write_) return TS_E_READONLY;
  return S_OK;
}

// in_session_ makes RequestEditSession refuse a nested request. A write session is followed by the
// end-edit notice, sent after in_session_ is cleared.
HRESULT Context::run_session(ITfEditSession* session, bool write) {
  in_session_ = true;
  active_cookie_ = next_cookie_++;
  active_write_ = write;
  HRESULT hr = session->DoEditSession(active_cookie_);
  active_cookie_ = 0;
  in_session_ = false;
  if (write) notify_end_edit();
  return hr;
}

// The application's edit ends: the sinks read the document with a cookie of
// their own.
void Context::notify_end_edit() {
  // Each sink reads with its own read-only cookie, valid only during its callback; a cookie a sink
  // keeps fails check afterwards. Sink results are ignored.
  for (auto& [cookie, sink] : edit_sinks_.snapshot()) {
    active_cookie_ = next_cookie_++;
    active_write_ = false;
    (void)sink->OnEndEdit(this, active_cookie_, nullptr);
    active_cookie_ = 0;
  }
}

// Acts as the application typing: the selection is replaced, the caret is collapsed after the new
// text, and the sinks are told.
void Context::app_type(const std::u16string& text) {
  const LONG from = sel_start(), to = sel_end();
  replace(from, to, text);
  sel_start_->pos = sel_end_->pos = from + static_cast<LONG>(text.size());
  notify_end_edit();
}

void Context::app_backspace() {
  LONG from = sel_start();
  const LONG to = sel_end();
  // With an empty selection, one UTF-16 unit before the caret is removed. Example: "ab" with the
  // caret at 2 becomes "a" with the caret at 1. At 0 nothing is removed but the sinks are still
  // told.
  if (from == to && from > 0) --from;
  replace(from, to, u"");
  sel_start_->pos = sel_end_->pos = from;
  notify_end_edit();
}

// S_FALSE means no composition was open.
HRESULT Context::terminate_composition() {
  if (!composition_) return S_FALSE;
  // c keeps the composition alive across end_composition, so the sink is handed a live object.
  ComPtr<Composition> c = composition_;
  end_composition();
  ComPtr<ITfCompositionSink> sink = ComPtr<ITfCompositionSink>::share(c->sink());
  if (!sink) return S_OK;
  // The sink gets a write cookie and runs as a session, so an edit request it makes from here is
  // refused.
  in_session_ = true;
  active_cookie_ = next_cookie_++;
  active_write_ = true;
  HRESULT hr = sink->OnCompositionTerminated(active_cookie_, c.get());
  active_cookie_ = 0;
  in_session_ = false;
  return hr;
}

// Moving the queue out first means a session that queues another while running adds to the emptied
// vector, not to the one being walked. Every queued session runs with write access, whatever it
// asked for.
void Context::run_sessions(std::vector<ComPtr<ITfEditSession>>& sessions) {
  auto taken = std::move(sessions);
  sessions.clear();
  for (auto& s : taken) {
    HRESULT hr = run_session(s.get(), true);
    if (note) note("session ran later: " + kovra::win::hresult_text(hr));
  }
}

HRESULT STDMETHODCALLTYPE Context::RequestEditSession(TfClientId, ITfEditSession* session, DWORD flags,
                                                      HRESULT* result) {
  if (!session || !result) return E_INVALIDARG;
  // Both bits of TF_ES_READWRITE must be set for write access.
  const bool write = (flags & TF_ES_READWRITE) == TF_ES_READWRITE;
  if (in_session_) {
    // No nested locks: the framework refuses a second one while a session
    // runs.
    *result = TS_E_SYNCHRONOUS;
    if (note) note("session refused: requested inside a session");
    return S_OK;
  }
  // The mode decides the answer. Failing fails the call itself. Refused reports TS_E_NOLOCK. Sync
  // runs at once. Deferred and Held queue the session into their own lists, unless the request
  // demands a synchronous lock.
  switch (mode) {
    case SessionMode::Failing:
      return E_FAIL;
    case SessionMode::Refused:
      *result = TS_E_NOLOCK;
      return S_OK;
    case SessionMode::Sync:
      *result = run_session(session, write);
      return S_OK;
    case SessionMode::Deferred:
    case SessionMode::Held:
      if (flags & TF_ES_SYNC) {
        *result = TS_E_SYNCHRONOUS;
        return S_OK;
      }
      (mode == SessionMode::Deferred ? deferred : held).push_back(ComPtr<ITfEditSession>::share(session));
      *result = TS_S_ASYNC;
      return S_OK;
  }
  return E_FAIL;
}

// True only while a write session holds its cookie. End-edit callbacks read as false.
HRESULT STDMETHODCALLTYPE Context::InWriteSession(TfClientId, BOOL* write) {
  if (!write) return E_INVALIDARG;
  *write = active_cookie_ != 0 && active_write_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Context::GetSelection(TfEditCookie ec, ULONG index, ULONG count, TF_SELECTION* selection,
                                                ULONG* fetched) {
  if (HRESULT hr = check(ec, false); FAILED(hr)) return hr;
  if (!selection || !fetched) return E_INVALIDARG;
  *fetched = 0;
  // Only one selection exists. A zero count, or an index other than 0 or the default, fetches
  // nothing and still succeeds.
  if (count == 0 || (index != TF_DEFAULT_SELECTION && index != 0)) return S_OK;
  // The returned range has its own anchors; moving it does not move the selection.
  selection[0].range = new Range(this, anchor(sel_start(), false), anchor(sel_end(), true));
  selection[0].style.ase = TF_AE_END;
  selection[0].style.fInterimChar = FALSE;
  *fetched = 1;
  return S_OK;
}

// Only the first entry is used, and only its positions are copied. The selection's anchors keep
// their own gravity.
HRESULT STDMETHODCALLTYPE Context::SetSelection(TfEditCookie ec, ULONG count, const TF_SELECTION* selection) {
  if (HRESULT hr = check(ec, true); FAILED(hr)) return hr;
  if (count == 0 || !selection) return E_INVALIDARG;
  Range* r = Range::of(selection[0].range);
  if (!r) return E_INVALIDARG;
  sel_start_->pos = r->start();
  sel_end_->pos = r->end();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Context::GetStart(TfEditCookie ec, ITfRange** start) {
  if (HRESULT hr = check(ec, false); FAILED(hr)) return hr;
  if (!start) return E_INVALIDARG;
  *start = new Range(this, anchor(0, false), anchor(0, true));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Context::GetEnd(TfEditCookie ec, ITfRange** end) {
  if (HRESULT hr = check(ec, false); FAILED(hr)) return hr;
  if (!end) return E_INVALIDARG;
  *end = new Range(this, anchor(length(), false), anchor(length(), true));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Context::GetActiveView(ITfContextView** view) {
  if (!view) return E_INVALIDARG;
  *view = new ContextView(this);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Context::GetStatus(TF_STATUS* status) {
  if (!status) return E_INVALIDARG;
  status->dwDynamicFlags = 0;
  // The dynamic flags are always 0, while the static flags come from the public static_flags
  // field.
  status->dwStaticFlags = static_flags;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Context::GetDocumentMgr(ITfDocumentMgr** doc) {
  if (!doc) return E_INVALIDARG;
  doc_->AddRef();
  *doc = doc_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Context::AdviseSink(REFIID riid, IUnknown* sink, DWORD* cookie) {
  // IID_ITfTextEditSink is passed as the interface this source takes; these are the sinks that
  // notify_end_edit calls.
  return edit_sinks_.advise(IID_ITfTextEditSink, riid, sink, cookie);
}

HRESULT STDMETHODCALLTYPE Context::UnadviseSink(DWORD cookie) { return edit_sinks_.unadvise(cookie); }

// Asking for any guid creates its compartment on first use.
HRESULT STDMETHODCALLTYPE Context::GetCompartment(REFGUID guid, ITfCompartment** out) {
  return compartments_.get(guid, out);
}

HRESULT STDMETHODCALLTYPE Context::StartComposition(TfEditCookie ec, ITfRange* range, ITfCompositionSink* sink,
                                                    ITfComposition** composition) {
  if (HRESULT hr = check(ec, true); FAILED(hr)) return hr;
  if (!composition) return E_INVALIDARG;
  *composition = nullptr;
  Range* r = Range::of(range);
  if (!r) return E_INVALIDARG;
  // Only one composition can be open at a time; a second request fails with E_FAIL.
  if (composition_) {
    if (note) note("composition refused: one is already open");
    return E_FAIL;
  }
  // The composition's anchors copy the range's positions, with the start backward and the end
  // forward.
  composition_ =
      ComPtr<Composition>::adopt(new Composition(this, anchor(r->start(), false), anchor(r->end(), true), sink));
  // composition_ keeps its own reference, and the extra one belongs to the caller.
  composition_->AddRef();
  *composition = composition_.get();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Context::InsertTextAtSelection(TfEditCookie ec, DWORD flags, const WCHAR* text, LONG length,
                                                         ITfRange** range) {
  // A query-only call needs only a read lock and changes nothing.
  const bool query = (flags & TF_IAS_QUERYONLY) != 0;
  if (HRESULT hr = check(ec, !query); FAILED(hr)) return hr;
  if (range) *range = nullptr;
  if (!query) {
    if (length < 0) length = text ? static_cast<LONG>(wcslen(text)) : 0;
    if (length && !text) return E_INVALIDARG;
    // The selection anchors follow the replace. Example: "ab" with the caret at 1 and the text
    // "XY" gives "aXYb" selected from 1 to 3, so the range returned below covers the inserted
    // text.
    replace(sel_start(), sel_end(), std::u16string(reinterpret_cast<const char16_t*>(text), length));
  }
  // TF_IAS_NOQUERY leaves *range null even when a range pointer was given.
  if (range && !(flags & TF_IAS_NOQUERY)) *range = new Range(this, anchor(sel_start(), false), anchor(sel_end(), true));
  return S_OK;
}

// ---- the document manager ----

DocumentMgr::DocumentMgr() : context_(ComPtr<Context>::adopt(new Context(this))) {}

DocumentMgr::~DocumentMgr() = default;

// The only context is handed out with an added reference.
HRESULT STDMETHODCALLTYPE DocumentMgr::GetTop(ITfContext** context) {
  if (!context) return E_INVALIDARG;
  context_->AddRef();
  *context = context_.get();
  return S_OK;
}

// There is one context, so the base is the same as the top.
HRESULT STDMETHODCALLTYPE DocumentMgr::GetBase(ITfContext** context) { return GetTop(context); }

}  // namespace tsfhost
