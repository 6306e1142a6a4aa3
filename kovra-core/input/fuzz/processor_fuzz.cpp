// Arbitrary event sequences through the input processor. Nothing may crash,
// and the key test must agree with processing: a key that wants wants is
// eaten, and one it does not want is not eaten.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kovra/input/processor.h"
#include "kovra/lexicon/table.h"
#include "testing/tables.h"

namespace {

using namespace kovra;

std::shared_ptr<const CodeTable> fuzz_table() {
  // Built once by the static initialiser and shared by every run. The codes extend one another (a,
  // aa, aaaa; abc, abcd), so typed codes reach both several candidates and single ones.
  static const std::shared_ptr<const CodeTable> table = [] {
    std::vector<TableEntry> rows = {
        {"a", "工", 100, 0},   {"aa", "式", 90, 0}, {"aaaa", "恭", 80, 0}, {"wqvb", "你好", 100, 0},
        {"wq", "你", 90, 0},   {"wo", "我", 90, 0}, {"g", "一", 100, 0},   {"gg", "王", 90, 0},
        {"ggll", "五", 80, 0}, {"b", "子", 90, 0},  {"abcd", "乙", 70, 0}, {"abc", "甲", 60, 0},
    };
    return testing::table_from_rows(rows);
  }();
  return table;
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool done() const { return pos >= size; }
  // Past the end it answers 0, so a short input still yields the settings bytes and an argument
  // for its last op.
  std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  // Each of the first byte's eight bits sets one switch.
  const std::uint8_t flags = r.next();
  Settings s;
  s.input_scheme = (flags & 1) ? InputScheme::Pinyin : InputScheme::Wubi;
  s.start_mode = (flags & 2) ? StartMode::English : StartMode::Chinese;
  s.english_completion_enabled = flags & 4;
  s.associations = flags & 8;
  s.full_width = flags & 16;
  s.semicolon_quote_select = flags & 32;
  s.page_with_comma_period = flags & 64;
  s.clear_empty_four_letter_code = flags & 128;
  // The second byte is split by division and remainder. For example, 100 gives pending code
  // 100%3=1, toggle key 33%4=1, and 3+(8%7)=4 candidates per page, within the range 3 to 9.
  const std::uint8_t more = r.next();
  s.pending_code_on_switch = static_cast<PendingCodeOnSwitch>(more % 3);
  s.toggle_key = static_cast<ToggleKey>((more / 3) % 4);
  s.candidates_per_page = 3 + (more / 12) % 7;

  Engine e;
  e.wubi = fuzz_table();
  Processor p = Processor::create(std::move(e), s);
  // Every run starts with the pair 工 then 式 learned twice in the context.
  p.engine.context.learn("工", "式", 1.0);
  p.engine.context.learn("工", "式", 1.0);

  // Indexing by arg modulo size minus one keeps the literal's terminating zero out of reach.
  static constexpr char32_t kChars[] = U"abcgloqvwzABP0123456789 ,.;'-=[]/\"@:é中";
  double now = 1.0;
  while (!r.done()) {
    const std::uint8_t op = r.next();
    const std::uint8_t arg = r.next();
    // The top three bits of op advance the clock by 0 to 1.05 seconds, so timed behaviour sees
    // both short and long gaps.
    now += (op >> 5) * 0.15;
    // Ctrl needs bits 2 and 4 both set, and Alt needs bits 8 and 16; Meta is never set.
    Mods m{(arg & 1) != 0, (arg & 2) != 0 && (arg & 4) != 0, (arg & 8) != 0 && (arg & 16) != 0, false};
    Event ev;
    switch (op & 7) {
      case 0:
        ev = EventShift{(arg & 32) != 0, (arg & 64) != 0, {}};
        break;
      case 1:
        ev = EventModifier{};
        break;
      case 2:
        ev = EventBlur{};
        break;
      case 3:
        ev = EventBefore{(arg & 32) ? std::optional<char32_t>(kChars[arg % (std::size(kChars) - 1)]) : std::nullopt};
        break;
      case 4:
        // 1 + (arg>>4)%14 spans Backspace through Other and never reaches Char.
        ev = EventKey{Key::named(static_cast<Key::Kind>(1 + (arg >> 4) % 14)), m};
        break;
      default:
        ev = EventKey{Key::character(kChars[arg % (std::size(kChars) - 1)]), m};
        break;
    }
    // wants must run first, because process changes the state. A disagreement aborts, which the
    // fuzzer records as a crash.
    if (std::holds_alternative<EventKey>(ev)) {
      const bool wanted = p.wants(ev, now);
      if (p.process(ev, now).handled != wanted) std::abort();
    } else {
      p.process(ev, now);
    }
  }
  return 0;
}
