/*
 * Builds the packed binary images that sit beside the text models in a models folder, and rewrites
 * each one only when its bytes differ from the file already there. write_prebuilt_images reads
 * each known source through source_text. That helper tells a missing source (its image is skipped)
 * apart from one that cannot be read or is not UTF-8 (an error that ends the run). Every image
 * then goes through the put lambda, which stamps it with its sources and records its path, size
 * and whether it was written. The Pinyin table comes from pinyin.tsv when that exists, else from
 * the model, whose sets image is built in either case. The first error returns at once, and images
 * written before it stay on disk.
 */
#include "kovra/engine/prebuilt.h"

#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "kovra/base/files.h"
#include "kovra/base/text.h"
#include "kovra/engine/engine.h"
#include "kovra/lexicon/english.h"
#include "kovra/lexicon/gloss.h"
#include "kovra/lexicon/packed.h"
#include "kovra/lexicon/table.h"
#include "kovra/lexicon/traditional.h"
#include "kovra/pinyin/pinyin_lm.h"

namespace kovra {

namespace {

using platform::Path;

// Every error here is reported as an I/O error, with the reason followed by the path in UTF-8, as
// in "cannot read: <path>".
Error failure(const Path& path, std::string_view what) {
  return Error{std::string(what) + ": " + platform::path_to_utf8(path), std::make_error_code(std::errc::io_error)};
}

// The text of a source, or none when it does not exist; an error when it
// exists and cannot be read as UTF-8.
Result<std::optional<std::string>> source_text(const Path& path) {
  // A missing source is not an error: the empty optional lets the caller skip that image and go on
  // to the next.
  if (!platform::file_meta(path)) return std::optional<std::string>();
  std::optional<std::string> text = platform::read_file(path);
  if (!text) return failure(path, "cannot read");
  if (!utf8_valid(*text)) return failure(path, "not UTF-8");
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

Result<std::vector<PrebuiltImage>> write_prebuilt_images(const Path& models) {
  std::vector<PrebuiltImage> out;
  // Each image carries its stamp: a hash of its bytes and what its sources
  // held, which the loaders compare with the sources beside it.
  auto put = [&](const Path& path, std::string image, std::initializer_list<StampSource> sources) -> Status {
    // A builder that returns nothing is reported rather than having an empty image stamped and
    // written.
    if (image.empty()) return failure(path, "no image built for");
    std::string bytes = packed_stamp_image(std::move(image), std::span(sources.begin(), sources.size()));
    PrebuiltImage done{path, bytes.size(), false};
    // Comparing with the bytes on disk first leaves an unchanged image untouched, with written
    // false. A file that cannot be read compares unequal, so it is written.
    if (platform::read_file(path) != bytes) {
      if (Status s = write_file_atomically(path, bytes); !s) return s;
      done.written = true;
    }
    // Unchanged images are listed too, so the result names every image built, not only the ones
    // that changed.
    out.push_back(std::move(done));
    return {};
  };
  // text_of always overwrites text, with an empty optional when the source is missing. So the one
  // shared text never carries an earlier source's contents into a later check.
  auto text_of = [&](const char* name, std::optional<std::string>& text) -> Status {
    Result<std::optional<std::string>> r = source_text(models / name);
    if (!r) return r.error();
    text = std::move(*r);
    return {};
  };
  std::optional<std::string> text;

  // Each source error is returned at once, before any image of a later source is built.
  if (Status s = text_of("wubi86.tsv", text); !s) return s.error();
  if (text) {
    if (Status s = put(models / "wubi86.bin", CodeTable::build_image(parse_text_rows(*text), Engine::kWubiMaxCode),
                       {{"wubi86.tsv", *text}});
        !s)
      return s.error();
  }

  // The Pinyin table of a text table, else of the model, whose sets go with
  // it: both from the model's own records, never from sets written before.
  if (Status s = text_of("pinyin.tsv", text); !s) return s.error();
  if (text) {
    if (Status s = put(models / "pinyin.bin", CodeTable::build_image(parse_text_rows(*text), Engine::kPinyinMaxCode),
                       {{"pinyin.tsv", *text}});
        !s)
      return s.error();
  }
  // The model is read here directly rather than through source_text, because it is binary and must
  // not be checked as UTF-8.
  const Path model = models / "pinyin-lm.bin";
  if (platform::file_meta(model)) {
    std::optional<std::string> bytes = platform::read_file(model);
    if (!bytes) return failure(model, "cannot read");
    // Both images taken from the model are stamped with the model's bytes, so both are matched
    // against the model, never against pinyin.tsv.
    const StampSource from_model{"pinyin-lm.bin", *bytes};
    std::optional<PinyinLm> lm = PinyinLm::from_bytes(*bytes);
    if (!lm) return failure(model, "not a Pinyin model");
    if (Status s = put(pinyin_sets_prebuilt_path(model), lm->sets_image(), {from_model}); !s) return s.error();
    // text still holds pinyin.tsv's result, since nothing has reassigned it since then, so the
    // model's table is used only when pinyin.tsv is absent.
    if (!text) {
      // keep is handed to table_rows and lives until build_image returns; a deque does not move
      // its elements as it grows.
      std::deque<std::string> keep;
      if (Status s = put(models / "pinyin.bin", CodeTable::build_image(lm->table_rows(keep), Engine::kPinyinMaxCode),
                         {from_model});
          !s)
        return s.error();
    }
  }

  if (Status s = text_of("english.txt", text); !s) return s.error();
  if (text) {
    if (Status s = put(*packed_prebuilt_path(models / "english.txt"), EnglishList::build_image(*text),
                       {{"english.txt", *text}});
        !s)
      return s.error();
  }
  if (Status s = text_of("gloss.tsv", text); !s) return s.error();
  if (text) {
    if (Status s = put(*packed_prebuilt_path(models / "gloss.tsv"), GlossTable::build_cached_image(*text),
                       {{"gloss.tsv", *text}});
        !s)
      return s.error();
  }
  if (Status s = text_of("opencc-st-characters.txt", text); !s) return s.error();
  if (text) {
    std::optional<std::string> phrases;
    if (Status s = text_of("opencc-st-phrases.txt", phrases); !s) return s.error();
    // The stamp records a missing phrases file as absent (no bytes), while the builder is given an
    // empty text in its place.
    std::optional<std::string_view> phrase_bytes;
    if (phrases) phrase_bytes = *phrases;
    if (Status s = put(*packed_prebuilt_path(models / "opencc-st-characters.txt"),
                       TraditionalConverter::build_image(*text, phrases.value_or(std::string())),
                       {{"opencc-st-characters.txt", *text}, {"opencc-st-phrases.txt", phrase_bytes}});
        !s)
      return s.error();
  }
  // Reached only when no step failed; out lists the images in the order they were built.
  return out;
}

}  // namespace kovra
