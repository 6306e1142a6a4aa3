// kovra-table: pack a text code table into a TXTB ".bin" stamped with the text
// (kovra-core/lexicon/formats/packed_cache.md), make the packed images shipped
// with the models, or print rows.
//
//   kovra-table prebuild MODELS_DIR
//   kovra-table pack  TABLE.tsv OUT.bin [--max N]
//   kovra-table exact TABLE CODE [--max N] [--limit N]
//   kovra-table prefix TABLE CODE [--max N] [--limit N] [--usage] [--no-early-stop]
//   kovra-table text  TABLE TEXT [--max N]
//
// TABLE is a text table or a ".bin" image; N defaults to 4 (Wubi). Rows print
// as code TAB text TAB weight TAB usage. The packed cache is not touched.
// prebuild writes the images beside their sources in the models folder (see
// kovra/engine/prebuilt.h), each only when its bytes changed.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/engine/prebuilt.h"
#include "kovra/lexicon/table.h"

namespace {

int usage() {
  std::fputs(
      "usage: kovra-table prebuild MODELS_DIR\n"
      "       kovra-table pack TABLE.tsv OUT.bin [--max N]\n"
      "       kovra-table exact TABLE CODE [--max N] [--limit N]\n"
      "       kovra-table prefix TABLE CODE [--max N] [--limit N] [--usage] [--no-early-stop]\n"
      "       kovra-table text TABLE TEXT [--max N]\n",
      stderr);
  return 2;
}

bool parse_number(const char* s, std::uint64_t& out) {
  std::string_view v(s);
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && p == v.data() + v.size();
}

void print(const kovra::TableEntry& e) {
  std::printf("%s\t%s\t%d\t%u\n", e.code.c_str(), e.text.c_str(), e.weight, e.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "prebuild") {
    kovra::platform::env_set("KOVRA_CACHE_DIR", "off");
    auto made = kovra::write_prebuilt_images(kovra::platform::path_from_utf8(argv[2]));
    if (!made) {
      std::fprintf(stderr, "kovra-table: %s\n", made.error().message.c_str());
      return 1;
    }
    for (const kovra::PrebuiltImage& m : *made)
      std::printf("%s\t%zu bytes\t%s\n", kovra::platform::path_to_utf8(m.path).c_str(), m.bytes,
                  m.written ? "written" : "unchanged");
    return 0;
  }
  if (argc < 4) return usage();
  std::string_view cmd = argv[1];
  std::uint64_t max = 4, limit = 40;
  bool by_usage = false, early_stop = true;
  for (int i = 4; i < argc; ++i) {
    std::string_view a = argv[i];
    if ((a == "--max" || a == "--limit") && i + 1 < argc) {
      if (!parse_number(argv[++i], a == "--max" ? max : limit)) return usage();
    } else if (a == "--usage") {
      by_usage = true;
    } else if (a == "--no-early-stop") {
      early_stop = false;
    } else {
      return usage();
    }
  }
  if (max == 0 || max > 255) {
    std::fputs("kovra-table: --max must be 1 to 255\n", stderr);
    return 2;
  }
  // Turn the cache off: the tool looks at the files it is given, nothing else.
  kovra::platform::env_set("KOVRA_CACHE_DIR", "off");
  kovra::platform::Path table = kovra::platform::path_from_utf8(argv[2]);

  if (cmd == "pack") {
    auto n = kovra::table_file_from_text(table, kovra::platform::path_from_utf8(argv[3]), std::uint32_t(max));
    if (!n) {
      std::fprintf(stderr, "kovra-table: %s (%s)\n", n.error().message.c_str(), n.error().code.message().c_str());
      return 1;
    }
    std::printf("%u rows\n", *n);
    return 0;
  }
  if (cmd != "exact" && cmd != "prefix" && cmd != "text") return usage();
  auto t = kovra::CodeTable::load(table, {}, std::uint32_t(max));
  if (!t) {
    std::fprintf(stderr, "kovra-table: cannot load %s with maximum code length %u\n", argv[2], unsigned(max));
    return 1;
  }
  std::string_view q = argv[3];
  if (cmd == "exact") {
    for (auto& e : t->lookup_exact(q, limit)) print(e);
  } else if (cmd == "prefix") {
    auto rows = by_usage ? t->lookup_prefix_by_usage(q, limit) : t->lookup_prefix(q, limit, early_stop);
    for (auto& e : rows) print(e);
  } else {
    auto [first, end] = t->text_range(q);
    for (std::uint32_t k = first; k < end; ++k) print(t->entry(t->row_at_text_position(k)));
    if (auto full = t->full_code(q)) std::printf("full code\t%s\n", full->c_str());
  }
  return 0;
}
