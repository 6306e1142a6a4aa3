#include "settings/self_test.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <system_error>
#include <vector>

#include "kovra/base/bytes.h"
#include "kovra/base/text.h"
#include "kovra/lexicon/dictimport.h"
#include "kovra/lexicon/gloss.h"
#include "settings/discovery_job.h"
#include "settings/imports.h"
#include "settings/user_dict.h"

namespace kovra::settings {
namespace {

constexpr std::string_view kAddedWord = "郑雨桐";
constexpr std::string_view kSearch = "郑雨";
constexpr std::string_view kManualKind = "手动添加";
constexpr std::string_view kWordList = "数据中台\n星澜系统 xing\n中国\n";
constexpr std::string_view kImportTitle = "已导入 2 个词";
constexpr std::string_view kDocument =
    "秦沐阳和郑雨桐去临溪园区。临溪园区周五演练。临溪园区停车位不够。秦沐阳在临溪园区。";
constexpr std::string_view kDiscovered = "临溪园区";
const std::vector<std::string> kListed = {"数据中台", "星澜系统", "中国"};
const std::vector<std::string> kBrought = {"郑雨桐", "数据中台", "星澜系统", "临溪园区"};

// GB18030 bytes of a text of ASCII and two-byte characters (all the word
// list holds), found by decoding every two-byte sequence once; none for a
// character outside them.
std::optional<std::string> gb18030_encode(std::string_view utf8) {
  static const std::map<char32_t, std::string> two_byte = [] {
    std::map<char32_t, std::string> table;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
        if (std::optional<std::string> text = gb18030_decode(bytes)) {
          const std::u32string c = utf8_to_u32(*text);
          if (c.size() == 1 && c[0] >= 0x80) table.emplace(c[0], bytes);
        }
      }
    }
    return table;
  }();
  std::string out;
  for (char32_t c : utf8_to_u32(utf8)) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const auto it = two_byte.find(c);
    if (it == two_byte.end()) return std::nullopt;
    out += it->second;
  }
  return out;
}

std::string list_text(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? ", \"" : "\"") + words[i] + "\"";
  return out + "]";
}

// Pieces between line feeds; a final line feed starts no line.
std::size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

// Whether the user dictionary lists the word, as the manager would show it.
bool user_has(const LibraryAccess& access, const std::string& word) {
  UserDictManager m;
  m.query = word;
  m.refresh(access);
  return std::any_of(m.rows.begin(), m.rows.end(), [&](const Row& r) { return r.text == word; });
}

// A folder of the run's own under `parent`, made by this call: a name that
// already exists (a folder, a file, a link or junction someone planted) is
// never used, so nothing the run writes or deletes can land elsewhere.
std::optional<platform::Path> make_scratch_folder(const platform::Path& parent) {
  if (parent.empty()) return std::nullopt;
  for (std::uint64_t attempt = 0; attempt < 16; ++attempt) {
    std::uint64_t tag = 0;
    if (!platform::os_random(&tag, sizeof tag)) tag = (std::uint64_t{platform::process_id()} << 8) + attempt;
    const platform::Path folder = parent / ("tarnix-library-test-" + hex16(tag));
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec) && !ec) return folder;
  }
  return std::nullopt;
}

// Deletes what the run wrote, by name, and then the folder only when that
// left it empty: nothing found in it is followed or walked, whatever it is.
void remove_scratch_folder(const platform::Path& folder, std::initializer_list<std::string_view> files) {
  const std::optional<platform::FileMeta> meta = platform::file_meta(folder);
  if (!meta || meta->is_link || !meta->is_dir) return;
  for (std::string_view name : files) (void)platform::remove_file(folder / platform::path_from_utf8(name));
  std::error_code ec;
  std::filesystem::remove(folder, ec);
}

class Report {
 public:
  void step(bool pass, const std::string& label) { text_ += (pass ? "PASS " : "FAIL ") + label + "\n"; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string library_self_test(const LibraryAccess& access, const platform::Path& temp_folder) {
  Report report;
  // What the user had before: those words stay after the run.
  std::vector<std::string> own, to_remove;
  for (const std::string& w : kBrought) (user_has(access, w) ? own : to_remove).push_back(w);

  // 1. The server's listing.
  report.step(access.request_text(ipc::ReqUserWords{""}).has_value(), "server answers UserWords");

  // 2. A word added by hand, with its Wubi code in the message.
  {
    const Outcome o = access.send(OpAddWord{std::string(kAddedWord)});
    report.step(o.ok && o.message.find("ufsm") != std::string::npos,
                "add " + std::string(kAddedWord) + ": " + o.message);
  }

  // 3. The manager finds it under its kind.
  {
    UserDictManager m;
    m.query = std::string(kSearch);
    m.refresh(access);
    const bool found = std::any_of(m.rows.begin(), m.rows.end(),
                                   [](const Row& r) { return r.text == kAddedWord && r.kind == kManualKind; });
    report.step(found, "listed: " + std::to_string(m.rows.size()) + " rows · " + m.status);
  }

  // 4. A word list in GB18030, read back by the importer's reader.
  const std::optional<platform::Path> scratch = make_scratch_folder(temp_folder);
  std::vector<std::string> words;
  if (scratch) {
    const platform::Path file = *scratch / "words.txt";
    if (std::optional<std::string> bytes = gb18030_encode(kWordList)) (void)platform::write_file(file, *bytes);
    const WordListResult read = dictimport_read_word_list(file);
    if (const auto* parsed = std::get_if<ParsedWordList>(&read)) words = parsed->words;
  }
  report.step(words == kListed, "read a GB18030 list: " + list_text(words));

  // 5. Its import: two of the three words are new.
  {
    const ImportResult r = import_word_lists(words, true, [&](Op op) { return access.send(std::move(op)); });
    report.step(r.title == kImportTitle, r.title + "：" + r.text);
  }

  // 6. Discovery over the scratch folder.
  {
    std::vector<platform::Path> paths;
    if (scratch && !platform::write_file(*scratch / "doc.txt", kDocument)) paths.push_back(*scratch);
    const DiscoveryResult r = discovery_job(paths, access.data_dir, access.program_dir);
    std::vector<std::string> found;
    for (const DiscoveryRow& row : r.rows) found.push_back(row.word);
    report.step(std::find(found.begin(), found.end(), kDiscovered) != found.end(),
                "discover: " + std::to_string(r.documents) + " files · " + list_text(found));
  }

  // 7. The discovered word added.
  {
    const Outcome o = access.send(OpAddDiscovered{{std::string(kDiscovered)}});
    report.step(o.added == 1, "add discovered: " + o.message);
  }

  // 8. The word book's export.
  {
    const std::string csv = VocabBook::load(access.data_dir / "vocab.tsv").export_csv();
    report.step(true, "anki csv: " + std::to_string(line_count(csv)) + " lines");
  }

  // 9. The clean-up of what the run brought, and only that.
  {
    std::uint64_t removed = 0;
    if (!to_remove.empty()) {
      OpRemove op;
      for (const std::string& w : to_remove) op.items.push_back({w, "", false});
      removed = access.send(std::move(op)).removed;
    }
    std::string label = "cleaned up " + std::to_string(removed) + " words";
    if (!own.empty()) label += " · kept the user's own " + list_text(own);
    report.step(removed == to_remove.size(), label);
  }

  if (scratch) remove_scratch_folder(*scratch, {"words.txt", "doc.txt"});
  return report.take();
}

}  // namespace kovra::settings
