// Edit sessions: the only way the framework lets a text service change the
// document. The edits of one engine answer (compositions and commits) are
// boxed in an EditSession and applied when the document grants it, at once
// or later; the session also reads the caret rectangle the panel and the
// badge are placed at.
#pragma once

#include <msctf.h>

#include <memory>
#include <optional>
#include <vector>

#include "desktop/win/com_object.h"
#include "kovra/input/events.h"
#include "tip/view/panel_layout.h"

namespace kovra::tip {

// The text service's open composition, shared with its pending sessions.
using CompositionCell = win::ComPtr<ITfComposition>;

// The work handed to one edit session.
struct EditClosure {
  std::vector<Action> edits;
  win::ComPtr<ITfContext> context;
  std::shared_ptr<CompositionCell> composition;
  std::shared_ptr<Rect> caret;
  win::ComPtr<ITfCompositionSink> sink;
  // Instead of edits: ends the composition the cell holds, its text left in
  // the document as plain text.
  bool finish = false;
};

class EditSession final : public win::ComObject<EditSession, ITfEditSession> {
 public:
  explicit EditSession(EditClosure closure) : closure_(std::move(closure)) {}
  void* interface_for(REFIID riid) { return riid == IID_ITfEditSession ? static_cast<ITfEditSession*>(this) : nullptr; }
  HRESULT STDMETHODCALLTYPE DoEditSession(TfEditCookie cookie) override;

 private:
  ~EditSession() override = default;
  // Taken out when the session runs: it runs at most once, also when the
  // framework calls it again from inside itself.
  std::optional<EditClosure> closure_;
};

// The Composition and Commit actions of an answer, in order.
std::vector<Action> collect_edit_actions(const std::vector<Action>& actions);
// Asks for a read-write session, leaving sync or async to the framework; the
// request's failure or the session's own.
HRESULT request_edit_session(ITfContext* context, TfClientId client, EditClosure closure);
// Ends a composition the text service lets go of in the document it belongs
// to (found through its range), which may no longer have the focus: the text
// stays as the user saw it, as plain text, and nothing is left open that no
// one owns. The request's failure or the session's own.
HRESULT finish_composition(TfClientId client, CompositionCell composition);
// Applies the edits inside a granted session and reads the caret rectangle;
// the first failing document call ends it with its error.
HRESULT apply_edit_actions(ITfContext* context, TfEditCookie cookie, CompositionCell& composition,
                           ITfCompositionSink* sink, const std::vector<Action>& edits, Rect& caret);

}  // namespace kovra::tip
