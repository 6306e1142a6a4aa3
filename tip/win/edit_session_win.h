// Edit sessions: the only way the framework lets a text service change the
// document. The edits of one engine answer (compositions and commits) are
// boxed in an EditSession and applied when the document grants it, at once
// or later; the session also reads the caret rectangle the panel and the
// badge are placed at.
#pragma once

#include <msctf.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/win/com_object.h"
#include "kovra/input/events.h"
#include "tip/view/panel_layout.h"

namespace kovra::tip {

// The text service's open composition, shared with its pending sessions.
using CompositionCell = win::ComPtr<ITfComposition>;

// A composition the text service ends itself: the user left its document
// (a focus change, a lost keyboard, deactivation), or the engine let go of
// its code. Until a session has ended it, it stays the text service's: a
// session the application refuses or fails leaves it here, ended at the
// next chance, so that no composition stays open that no one owns.
struct LeftComposition {
  // The cell of the code it showed: a session asked for before the code was
  // left may still start the composition in it.
  std::shared_ptr<CompositionCell> cell;
  // Where those sessions were asked for; the composition's own context once
  // it is known.
  win::ComPtr<ITfContext> context;
  // What the document keeps: the text typed, where the composition shows
  // another form of it (Pinyin's syllables); none keeps the text as shown.
  std::optional<std::string> typed;
  // A session that ends it was granted and has not run yet.
  bool ending = false;

  // Nothing is left to end: no composition, and no session still holds the
  // cell that could start one (each pending session holds it).
  bool done() const { return !ending && !*cell && cell.use_count() == 1; }
};

// The work handed to one edit session.
struct EditClosure {
  std::vector<Action> edits;
  win::ComPtr<ITfContext> context;
  std::shared_ptr<CompositionCell> composition;
  std::shared_ptr<Rect> caret;
  win::ComPtr<ITfCompositionSink> sink;
  // Instead of edits: ends this composition, its typed text written first.
  std::shared_ptr<LeftComposition> left;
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
// Asks for the session that ends a left composition in the document it
// belongs to (found through its range), which may no longer have the focus:
// its typed text, or the text as the user saw it, stays there as plain text.
// The request's failure or the session's own; on either the composition is
// still open and still in `left`. A composition that no longer has a range
// was ended by someone else: it is forgotten.
HRESULT end_left_composition(TfClientId client, const std::shared_ptr<LeftComposition>& left);
// Applies the edits inside a granted session and reads the caret rectangle;
// the first failing document call ends it with its error.
HRESULT apply_edit_actions(ITfContext* context, TfEditCookie cookie, CompositionCell& composition,
                           ITfCompositionSink* sink, const std::vector<Action>& edits, Rect& caret);

}  // namespace kovra::tip
