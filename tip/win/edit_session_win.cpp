/*
 * Carries out engine answers inside granted edit sessions. A commit either inserts text at the
 * selection or replaces and ends the open composition, and a composition answer starts or updates
 * one. A left composition is ended with its typed text. EditSession::DoEditSession takes its
 * closure once and dispatches to end_left or apply_edit_actions; request_edit_session and
 * end_left_composition are the ways these sessions are asked for. The open composition sits in a
 * shared CompositionCell that these functions reset when they end it, so later sessions see the
 * current state.
 */
#include "edit_session_win.h"

#include <string>
#include <utility>

#include "engine.h"
#include "kovra/base/text.h"

namespace kovra::tip {
namespace {

using win::ComPtr;

// The caret after the composed or committed text.
HRESULT caret_to_end(ITfContext* context, TfEditCookie cookie, ITfRange* range) {
  ComPtr<ITfRange> end;
  // The range is cloned so that collapsing it does not move the composition's own range.
  HRESULT hr = range->Clone(end.put());
  if (FAILED(hr)) return hr;
  if (!end) return E_UNEXPECTED;
  hr = end->Collapse(cookie, TF_ANCHOR_END);
  if (FAILED(hr)) return hr;
  TF_SELECTION sel{};
  sel.range = end.get();
  sel.style.ase = TF_AE_NONE;
  sel.style.fInterimChar = FALSE;
  return context->SetSelection(cookie, 1, &sel);
}

HRESULT set_text(ITfRange* range, TfEditCookie cookie, const std::u16string& text) {
  return range->SetText(cookie, 0, reinterpret_cast<const WCHAR*>(text.c_str()), static_cast<LONG>(text.size()));
}

HRESULT composition_range(ITfComposition* composition, ComPtr<ITfRange>& range) {
  HRESULT hr = composition->GetRange(range.put());
  if (SUCCEEDED(hr) && !range) hr = E_UNEXPECTED;
  return hr;
}

HRESULT apply_commit(ITfContext* context, TfEditCookie cookie, CompositionCell& cell, const std::string& text) {
  const std::u16string w = utf8_to_utf16(text);
  // The cell is emptied before any document call, so later actions find no composition even if one
  // of the calls below fails.
  CompositionCell composition = std::move(cell);
  cell.reset();
  // With no composition open, the text goes in at the selection and the caret moves after it.
  if (!composition) {
    ComPtr<ITfInsertAtSelection> insert;
    HRESULT hr = context->QueryInterface(IID_ITfInsertAtSelection, reinterpret_cast<void**>(insert.put()));
    if (FAILED(hr)) return hr;
    ComPtr<ITfRange> range;
    hr = insert->InsertTextAtSelection(cookie, 0, reinterpret_cast<const WCHAR*>(w.c_str()),
                                       static_cast<LONG>(w.size()), range.put());
    if (FAILED(hr)) return hr;
    if (!range) return E_UNEXPECTED;
    return caret_to_end(context, cookie, range.get());
  }
  // Otherwise the composition's range takes the final text and the caret moves after it. Ending
  // the composition then leaves that text as plain document text.
  ComPtr<ITfRange> range;
  HRESULT hr = composition_range(composition.get(), range);
  if (SUCCEEDED(hr)) hr = set_text(range.get(), cookie, w);
  if (SUCCEEDED(hr)) hr = caret_to_end(context, cookie, range.get());
  if (SUCCEEDED(hr)) hr = composition->EndComposition(cookie);
  return hr;
}

HRESULT apply_composition(ITfContext* context, TfEditCookie cookie, CompositionCell& cell, ITfCompositionSink* sink,
                          const std::string& text) {
  // Empty text withdraws the composition: its text is cleared and it ends. If none is open,
  // nothing happens.
  if (text.empty()) {
    CompositionCell composition = std::move(cell);
    cell.reset();
    if (!composition) return S_OK;
    ComPtr<ITfRange> range;
    HRESULT hr = composition_range(composition.get(), range);
    if (SUCCEEDED(hr)) hr = set_text(range.get(), cookie, u"");
    if (SUCCEEDED(hr)) hr = composition->EndComposition(cookie);
    return hr;
  }
  if (!cell) {
    ComPtr<ITfInsertAtSelection> insert;
    HRESULT hr = context->QueryInterface(IID_ITfInsertAtSelection, reinterpret_cast<void**>(insert.put()));
    if (FAILED(hr)) return hr;
    ComPtr<ITfRange> at;
    // TF_IAS_QUERYONLY inserts nothing; it only returns the range at the selection, where the
    // composition then starts.
    hr = insert->InsertTextAtSelection(cookie, TF_IAS_QUERYONLY, L"", 0, at.put());
    if (FAILED(hr)) return hr;
    if (!at) return E_UNEXPECTED;
    ComPtr<ITfContextComposition> compositions;
    hr = context->QueryInterface(IID_ITfContextComposition, reinterpret_cast<void**>(compositions.put()));
    if (FAILED(hr)) return hr;
    ComPtr<ITfComposition> started;
    hr = compositions->StartComposition(cookie, at.get(), sink, started.put());
    if (FAILED(hr)) return hr;
    if (!started) return E_UNEXPECTED;  // the document refused a composition
    // Storing the new composition in the shared cell makes later actions and sessions update it
    // instead of starting another.
    cell = std::move(started);
  }
  ComPtr<ITfRange> range;
  HRESULT hr = composition_range(cell.get(), range);
  if (SUCCEEDED(hr)) hr = set_text(range.get(), cookie, utf8_to_utf16(text));
  if (SUCCEEDED(hr)) hr = caret_to_end(context, cookie, range.get());
  return hr;
}

// Inside the session that ends a left composition.
HRESULT end_left(ITfContext* context, TfEditCookie cookie, LeftComposition& left) {
  // ending is cleared first because this session is now running, which lets done() become true.
  left.ending = false;
  CompositionCell composition = std::move(*left.cell);
  left.cell->reset();
  if (!composition) return S_OK;
  HRESULT hr = S_OK;
  // Typed text replaces what the composition shows before it ends; without typed text, the shown
  // text stays.
  if (left.typed) {
    ComPtr<ITfRange> range;
    hr = composition_range(composition.get(), range);
    if (SUCCEEDED(hr)) hr = set_text(range.get(), cookie, utf8_to_utf16(*left.typed));
    if (SUCCEEDED(hr)) hr = caret_to_end(context, cookie, range.get());
  }
  if (SUCCEEDED(hr)) hr = composition->EndComposition(cookie);
  // Still open: still the text service's, to end at the next chance.
  if (FAILED(hr)) *left.cell = std::move(composition);
  return hr;
}

void read_caret(ITfContext* context, TfEditCookie cookie, CompositionCell& cell, Rect& caret) {
  ComPtr<ITfRange> range;
  if (cell) {
    if (FAILED(cell->GetRange(range.put()))) return;
  } else {
    TF_SELECTION sel{};
    ULONG fetched = 0;
    // Without a composition, the caret comes from the default selection. fetched == 0 means there
    // is no selection.
    if (FAILED(context->GetSelection(cookie, TF_DEFAULT_SELECTION, 1, &sel, &fetched)) || fetched == 0) return;
    // adopt takes over the reference GetSelection put into sel.range.
    range = ComPtr<ITfRange>::adopt(sel.range);
  }
  if (!range) return;
  ComPtr<ITfContextView> view;
  if (FAILED(context->GetActiveView(view.put())) || !view) return;
  RECT r{};
  BOOL clipped = FALSE;
  if (FAILED(view->GetTextExt(cookie, range.get(), &r, &clipped))) return;
  // An all-zero answer means the application does not know: keep the last.
  if (r.bottom > r.top || r.right > 0 || r.left != 0) caret = Rect{r.left, r.top, r.right, r.bottom};
}

}  // namespace

std::vector<Action> collect_edit_actions(const std::vector<Action>& actions) {
  std::vector<Action> edits;
  for (const Action& a : actions) {
    if (std::holds_alternative<ActionComposition>(a) || std::holds_alternative<ActionCommit>(a)) edits.push_back(a);
  }
  return edits;
}

HRESULT apply_edit_actions(ITfContext* context, TfEditCookie cookie, CompositionCell& composition,
                           ITfCompositionSink* sink, const std::vector<Action>& edits, Rect& caret) {
  // Edits run in order. The first failure returns at once, so the remaining edits are skipped and
  // the caret is not read.
  for (const Action& a : edits) {
    HRESULT hr = S_OK;
    if (const auto* c = std::get_if<ActionCommit>(&a)) {
      hr = apply_commit(context, cookie, composition, c->text);
    } else if (const auto* p = std::get_if<ActionComposition>(&a)) {
      hr = apply_composition(context, cookie, composition, sink, p->text);
    }
    if (FAILED(hr)) return hr;
  }
  // The time spent reading the caret is logged as its own stage in the key timing log.
  const double t = monotonic_ms();
  read_caret(context, cookie, composition, caret);
  key_timing().stage(kStageCaret, monotonic_ms() - t);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EditSession::DoEditSession(TfEditCookie cookie) {
  std::optional<EditClosure> closure = std::exchange(closure_, std::nullopt);
  if (!closure) return S_OK;
  // A C++ exception must not cross this COM call, so it becomes E_UNEXPECTED.
  try {
    if (closure->left) return end_left(closure->context.get(), cookie, *closure->left);
    return apply_edit_actions(closure->context.get(), cookie, *closure->composition, closure->sink.get(),
                              closure->edits, *closure->caret);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT end_left_composition(TfClientId client, const std::shared_ptr<LeftComposition>& left) {
  if (*left->cell) {
    ComPtr<ITfRange> range;
    if (FAILED(composition_range(left->cell->get(), range))) {
      left->cell->reset();
      return S_OK;
    }
    ComPtr<ITfContext> context;
    const HRESULT hr = range->GetContext(context.put());
    if (FAILED(hr)) return hr;
    if (!context) return E_UNEXPECTED;
    // The composition's own context replaces the one the earlier sessions were asked for.
    left->context = std::move(context);
  }
  // No composition yet, and nowhere one could come from.
  if (!left->context) return S_OK;
  EditClosure closure;
  closure.context = left->context;
  closure.left = left;
  // ending is set before the request because a synchronous session runs inside the request and
  // clears it. It is reset on failure so that done() is not held false.
  left->ending = true;
  const HRESULT hr = request_edit_session(left->context.get(), client, std::move(closure));
  if (FAILED(hr)) left->ending = false;
  return hr;
}

HRESULT request_edit_session(ITfContext* context, TfClientId client, EditClosure closure) {
  // adopt takes the new object's initial reference; only that reference is released when this
  // function returns.
  ComPtr<EditSession> session = ComPtr<EditSession>::adopt(new EditSession(std::move(closure)));
  HRESULT result = S_OK;
  // result receives the session's own HRESULT when it runs synchronously. When it is queued,
  // result is TF_S_ASYNC, which is a success code.
  HRESULT hr = context->RequestEditSession(client, session.get(), TF_ES_READWRITE, &result);
  if (FAILED(hr)) return hr;
  if (FAILED(result)) return result;
  return S_OK;
}

}  // namespace kovra::tip
