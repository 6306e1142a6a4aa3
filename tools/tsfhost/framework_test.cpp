// The host's own reading of the framework, checked with edit sessions that do
// what a text service does: compositions started, replaced and ended, text
// committed at the selection, the caret moved and read.
#include "framework.h"

#include <gtest/gtest.h>
#include <olectl.h>
#include <textstor.h>

#include <functional>

namespace tsfhost {
namespace {

// Wraps a lambda as an edit session: DoEditSession hands the granted cookie to the body and
// returns the body's result, so each test writes its session inline.
class Session final : public ComObject<Session, ITfEditSession> {
 public:
  explicit Session(std::function<HRESULT(TfEditCookie)> body) : body_(std::move(body)) {}
  void* interface_for(REFIID riid) { return riid == IID_ITfEditSession ? static_cast<ITfEditSession*>(this) : nullptr; }
  HRESULT STDMETHODCALLTYPE DoEditSession(TfEditCookie ec) override { return body_(ec); }

 private:
  ~Session() override = default;
  std::function<HRESULT(TfEditCookie)> body_;
};

// Serves both as the composition sink given to StartComposition and as the text-edit sink advised
// on the context. It counts terminations and end-edits, and inside OnEndEdit checks that the
// cookie it is given reads but does not write.
class Sink final : public ComObject<Sink, ITfCompositionSink, ITfTextEditSink> {
 public:
  void* interface_for(REFIID riid) {
    if (riid == IID_ITfCompositionSink) return static_cast<ITfCompositionSink*>(this);
    if (riid == IID_ITfTextEditSink) return static_cast<ITfTextEditSink*>(this);
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE OnCompositionTerminated(TfEditCookie, ITfComposition*) override {
    ++terminated;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEndEdit(ITfContext* context, TfEditCookie ec, ITfEditRecord*) override {
    ++end_edits;
    // The cookie reads, and does not write.
    TF_SELECTION sel{};
    ULONG n = 0;
    // read_ok holds only when GetSelection succeeds and fetches exactly one selection.
    read_ok = SUCCEEDED(context->GetSelection(ec, TF_DEFAULT_SELECTION, 1, &sel, &n)) && n == 1;
    if (sel.range) {
      // Only TS_E_READONLY counts as refused; a successful write or any other error leaves
      // write_refused false.
      write_refused = sel.range->SetText(ec, 0, L"x", 1) == TS_E_READONLY;
      sel.range->Release();
    }
    return S_OK;
  }
  int terminated = 0;
  int end_edits = 0;
  bool read_ok = false;
  bool write_refused = false;

 private:
  ~Sink() override = default;
};

// A fresh thread manager for each test; ctx refers into its document's context, so it stays valid
// while tm lives. composition carries the composition a compose call started across later
// sessions, until a commit ends it.
struct FrameworkTest : ::testing::Test {
  ComPtr<ThreadMgr> tm = ComPtr<ThreadMgr>::adopt(new ThreadMgr());
  Context& ctx = tm->document().context();
  ComPtr<Sink> sink = ComPtr<Sink>::adopt(new Sink());
  ComPtr<ITfComposition> composition;

  // Asks for a read-write session as client 1. It returns RequestEditSession's own failure if
  // there is one, otherwise the session's result in r, such as TS_S_ASYNC for a deferred session.
  // E_UNEXPECTED shows when r was never written.
  HRESULT session(std::function<HRESULT(TfEditCookie)> body, HRESULT* result = nullptr) {
    auto s = ComPtr<Session>::adopt(new Session(std::move(body)));
    HRESULT r = E_UNEXPECTED;
    HRESULT hr = ctx.RequestEditSession(1, s.get(), TF_ES_READWRITE, &r);
    if (result) *result = r;
    return FAILED(hr) ? hr : r;
  }
  // What a text service does for a Composition action.
  HRESULT compose(TfEditCookie ec, const wchar_t* text) {
    // With TF_IAS_QUERYONLY and no text, InsertTextAtSelection only yields the insertion point,
    // and the composition starts empty there. Example: "ab" with the caret at 1 gives a
    // composition at 1,1.
    if (!composition) {
      ComPtr<ITfRange> at;
      if (HRESULT hr = ctx.InsertTextAtSelection(ec, TF_IAS_QUERYONLY, nullptr, 0, at.put()); FAILED(hr)) return hr;
      if (HRESULT hr = ctx.StartComposition(ec, at.get(), sink.get(), composition.put()); FAILED(hr)) return hr;
    }
    ComPtr<ITfRange> range;
    composition->GetRange(range.put());
    // The length -1 means the text ends at its null. SetText replaces the whole composition range,
    // so "wq" replaces "w" and the composition spans 1,3 rather than growing to "wwq".
    if (HRESULT hr = range->SetText(ec, 0, text, -1); FAILED(hr)) return hr;
    return caret_to_end(ec, range.get());
  }
  // Collapses a clone, not the range itself, so the composition's own range keeps its span while
  // the caret goes to its end.
  HRESULT caret_to_end(TfEditCookie ec, ITfRange* range) {
    ComPtr<ITfRange> end;
    range->Clone(end.put());
    end->Collapse(ec, TF_ANCHOR_END);
    TF_SELECTION sel{end.get(), {TF_AE_NONE, FALSE}};
    return ctx.SetSelection(ec, 1, &sel);
  }
  // What it does for a Commit action.
  HRESULT commit(TfEditCookie ec, const wchar_t* text) {
    // The results of SetText and caret_to_end are not checked; only EndComposition's is returned.
    // The reset lets the next compose start a new composition.
    if (composition) {
      ComPtr<ITfRange> range;
      composition->GetRange(range.put());
      range->SetText(ec, 0, text, -1);
      caret_to_end(ec, range.get());
      HRESULT hr = composition->EndComposition(ec);
      composition.reset();
      return hr;
    }
    ComPtr<ITfRange> range;
    // Without a composition the text replaces the selection. Example: "aXYZb" with [1,4] gives
    // "a-b" and the caret at 2.
    if (HRESULT hr = ctx.InsertTextAtSelection(ec, 0, text, -1, range.put()); FAILED(hr)) return hr;
    return caret_to_end(ec, range.get());
  }
  std::string doc() {
    std::string out;
    // Characters outside ASCII print as '?'; the composition's span is added only while one
    // exists.
    for (char16_t c : ctx.text()) out += c < 128 ? static_cast<char>(c) : '?';
    out += " [" + std::to_string(ctx.sel_start()) + "," + std::to_string(ctx.sel_end()) + "]";
    if (Composition* c = ctx.composition())
      out += " comp " + std::to_string(c->start()) + "," + std::to_string(c->end());
    return out;
  }
};

TEST_F(FrameworkTest, CompositionGrowsIsReplacedAndCommittedInPlace) {
  ctx.reset(u"ab", 1, 1);
  EXPECT_EQ(session([&](TfEditCookie ec) { return compose(ec, L"w"); }), S_OK);
  EXPECT_EQ(doc(), "awb [2,2] comp 1,2");
  EXPECT_EQ(session([&](TfEditCookie ec) { return compose(ec, L"wq"); }), S_OK);
  EXPECT_EQ(doc(), "awqb [3,3] comp 1,3");
  EXPECT_EQ(session([&](TfEditCookie ec) { return commit(ec, L"XYZ"); }), S_OK);
  EXPECT_EQ(doc(), "aXYZb [4,4]");
  // Without a composition a commit replaces the selection.
  ctx.reset(ctx.text(), 1, 4);
  EXPECT_EQ(session([&](TfEditCookie ec) { return commit(ec, L"-"); }), S_OK);
  EXPECT_EQ(doc(), "a-b [2,2]");
}

TEST_F(FrameworkTest, SessionModes) {
  ctx.mode = SessionMode::Deferred;
  HRESULT result = S_OK;
  // A deferred session has not run when RequestEditSession returns; the document changes only when
  // the deferred list is run.
  EXPECT_EQ(session([&](TfEditCookie ec) { return commit(ec, L"a"); }, &result), TS_S_ASYNC);
  EXPECT_EQ(doc(), " [0,0]");
  ctx.run_sessions(ctx.deferred);
  EXPECT_EQ(doc(), "a [1,1]");

  ctx.mode = SessionMode::Held;
  session([&](TfEditCookie ec) { return commit(ec, L"b"); });
  // A held session is not in the deferred list, so running that list leaves the document as it
  // was; only running the held list commits the "b".
  ctx.run_sessions(ctx.deferred);
  EXPECT_EQ(doc(), "a [1,1]");
  ctx.run_sessions(ctx.held);
  EXPECT_EQ(doc(), "ab [2,2]");

  ctx.mode = SessionMode::Refused;
  // Refused still lets RequestEditSession succeed, and the session's result carries TS_E_NOLOCK;
  // Failing makes the call itself return E_FAIL. Neither one runs the body, so the document stays
  // "ab".
  EXPECT_EQ(session([&](TfEditCookie ec) { return commit(ec, L"c"); }, &result), TS_E_NOLOCK);
  ctx.mode = SessionMode::Failing;
  EXPECT_EQ(session([&](TfEditCookie ec) { return commit(ec, L"c"); }), E_FAIL);
  EXPECT_EQ(doc(), "ab [2,2]");
}

TEST_F(FrameworkTest, CookiesOnlyHoldInsideTheirSession) {
  TfEditCookie kept = 0;
  ComPtr<ITfRange> range;
  session([&](TfEditCookie ec) {
    kept = ec;
    return ctx.GetStart(ec, range.put());
  });
  ASSERT_TRUE(range);
  // The cookie is no longer valid once its session has returned.
  EXPECT_EQ(range->SetText(kept, 0, L"late", -1), TS_E_NOLOCK);
  auto s = ComPtr<Session>::adopt(new Session([&](TfEditCookie ec) { return range->SetText(ec, 0, L"x", -1); }));
  HRESULT r = S_OK;
  // RequestEditSession succeeds; the read-only cookie's refusal to write shows only in the
  // session's result.
  EXPECT_EQ(ctx.RequestEditSession(1, s.get(), TF_ES_READ, &r), S_OK);
  EXPECT_EQ(r, TS_E_READONLY);
  EXPECT_EQ(doc(), " [0,0]");
}

TEST_F(FrameworkTest, EndEditAfterWritesAndCaretRectangle) {
  DWORD cookie = 0;
  ASSERT_EQ(ctx.AdviseSink(IID_ITfTextEditSink, static_cast<ITfTextEditSink*>(sink.get()), &cookie), S_OK);
  RECT rect{};
  session([&](TfEditCookie ec) {
    compose(ec, L"a");
    ComPtr<ITfRange> range;
    composition->GetRange(range.put());
    ComPtr<ITfContextView> view;
    ctx.GetActiveView(view.put());
    BOOL clipped = TRUE;
    return view->GetTextExt(ec, range.get(), &rect, &clipped);
  });
  // GetTextExt answers the context's caret rectangle, by default 100,100 to 101,120.
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.bottom, 120);
  // One read-write session brings exactly one OnEndEdit, in which the cookie reads but is refused
  // for writing.
  EXPECT_EQ(sink->end_edits, 1);
  EXPECT_TRUE(sink->read_ok);
  EXPECT_TRUE(sink->write_refused);
  EXPECT_EQ(ctx.UnadviseSink(cookie), S_OK);
  // A cookie that was already unadvised is no longer known.
  EXPECT_EQ(ctx.UnadviseSink(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(FrameworkTest, OneCompositionAndTermination) {
  session([&](TfEditCookie ec) { return compose(ec, L"ab"); });
  ComPtr<ITfComposition> second;
  HRESULT hr = session([&](TfEditCookie ec) {
    ComPtr<ITfRange> at;
    ctx.GetEnd(ec, at.put());
    return ctx.StartComposition(ec, at.get(), sink.get(), second.put());
  });
  // Only one composition may exist, so a second StartComposition fails while the first is open.
  EXPECT_EQ(hr, E_FAIL);
  // The application ends the composition: the sink hears of it once, and the context drops and
  // detaches it.
  EXPECT_EQ(ctx.terminate_composition(), S_OK);
  EXPECT_EQ(sink->terminated, 1);
  EXPECT_EQ(ctx.composition(), nullptr);
  // The text and caret stay as compose left them.
  EXPECT_EQ(doc(), "ab [2,2]");  // the text stays as it was
  ComPtr<ITfRange> gone;
  // The fixture still holds the detached composition, which answers E_UNEXPECTED now that it no
  // longer belongs to the context.
  EXPECT_EQ(composition->GetRange(gone.put()), E_UNEXPECTED);
}

TEST_F(FrameworkTest, FocusChangesReachTheThreadSinks) {
  class FocusSink final : public ComObject<FocusSink, ITfThreadMgrEventSink> {
   public:
    void* interface_for(REFIID riid) {
      return riid == IID_ITfThreadMgrEventSink ? static_cast<ITfThreadMgrEventSink*>(this) : nullptr;
    }
    HRESULT STDMETHODCALLTYPE OnInitDocumentMgr(ITfDocumentMgr*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUninitDocumentMgr(ITfDocumentMgr*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSetFocus(ITfDocumentMgr* focus, ITfDocumentMgr* previous) override {
      // Records each focus change as "new<-previous", with "none" for null.
      seen.push_back(std::string(focus ? "doc" : "none") + "<-" + (previous ? "doc" : "none"));
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPushContext(ITfContext*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPopContext(ITfContext*) override { return S_OK; }
    std::vector<std::string> seen;

   private:
    ~FocusSink() override = default;
  };
  auto fs = ComPtr<FocusSink>::adopt(new FocusSink());
  DWORD cookie = 0;
  ASSERT_EQ(tm->AdviseSink(IID_ITfThreadMgrEventSink, static_cast<ITfThreadMgrEventSink*>(fs.get()), &cookie), S_OK);
  tm->SetFocus(nullptr);
  tm->SetFocus(&tm->document());
  // The previous focus of the first change is a document, so the thread manager starts focused on
  // its document.
  EXPECT_EQ(fs->seen, (std::vector<std::string>{"none<-doc", "doc<-none"}));
  EXPECT_EQ(tm->UnadviseSink(cookie), S_OK);
}

}  // namespace
}  // namespace tsfhost
