// English completion: the shipped word list (a TXEW image, loaded off the
// typing path) and the words the user has committed.
// TXEW: see kovra-core/lexicon/formats/txew.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kovra/base/files.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/base/threads.h"
#include "kovra/lexicon/packed.h"

namespace kovra {

// Read-only list of lower-case words with their frequency ranks, over a
// validated TXEW image (layout in english.cpp). Copies share the image.
class EnglishList {
 public:
  // The list of english.txt through the packed cache; none when the source
  // cannot be read, is not UTF-8, or no valid image results.
  static std::optional<EnglishList> open(const platform::Path& path);
  // The list over an image; none (the image is released) when it fails
  // check_image.
  static std::optional<EnglishList> from_image(PackedImage image);

  static std::string build_image(std::string_view text);
  // Every offset is checked here once, so no later read can leave the image.
  static bool check_image(std::string_view bytes);

  // Up to `limit` words longer than the prefix that begin with it, most
  // frequent first.
  std::vector<std::string> complete(std::string_view prefix, std::size_t limit) const;

  std::size_t size() const { return n_; }
  // Bytes of word i (empty when i is out of range).
  std::string_view word(std::size_t i) const;
  std::uint32_t rank(std::size_t i) const;
  const PackedImage& image() const { return image_; }

 private:
  EnglishList(PackedImage image, std::uint32_t n) : image_(std::move(image)), n_(n) {}
  std::uint32_t offset(std::size_t i) const;

  PackedImage image_;
  std::uint32_t n_ = 0;
};

// The image through the packed cache, kind "english1".
std::optional<PackedImage> english_list_load_or_build(const platform::Path& path);

// The processor's list slot, shared with its loader thread: the list is read
// once, in the background.
class EnglishListSlot {
 public:
  // The outcome once the load ended: has_value() with the list or none.
  std::optional<std::optional<EnglishList>> outcome() const;

 private:
  friend std::optional<EnglishList> english_list_get_or_start_load(const std::shared_ptr<EnglishListSlot>& slot,
                                                                   const std::optional<platform::Path>& path);

  mutable std::mutex mu_;
  Background<std::optional<EnglishList>> load_;  // empty until a load starts
};

// The loaded list, or none while it is loading, after a failed load, or when
// no path is given. The first call with a path starts the one loader thread;
// typing never waits for it. Where file work stays on the caller's thread
// that call reads the list itself.
std::optional<EnglishList> english_list_get_or_start_load(const std::shared_ptr<EnglishListSlot>& slot,
                                                          const std::optional<platform::Path>& path);

// Learned English words over english_user_freq.tsv
// (kovra-core/lexicon/formats/english_user_freq.md).
class EnglishUserFreq {
 public:
  static constexpr std::size_t kMaxWords = 5000;
  static constexpr std::size_t kEvict = 500;

  struct Stat {
    double score = 0;
    double last_used = 0;
  };

  EnglishUserFreq() = default;
  explicit EnglishUserFreq(std::optional<platform::Path> path) : file_(std::move(path)) {}

  void ensure_loaded();
  void record(std::string_view word, double weight, double now);
  std::vector<std::string> merge_completions(std::string_view prefix, const std::vector<std::string>& list,
                                             std::size_t limit);
  void clear();
  // Writes the words when dirty, through a temporary name holding the
  // process id; a failed write or rename keeps the store dirty for the next
  // save. A file that could not be read is kept as ".bad" first (when that
  // fails nothing is written). Without a path nothing is written.
  Status save();
  std::string to_text() const;

  bool dirty() const { return file_.dirty(); }
  bool loaded() const { return loaded_; }
  const std::optional<platform::Path>& path() const { return file_.path(); }
  // The owner unsets the path to keep the words from ever being written.
  void set_path(std::optional<platform::Path> path) { file_.set_path(std::move(path)); }
  std::size_t size() const { return words_.size(); }
  const Stat* find(std::string_view word) const;

 private:
  LearnedFile file_;
  std::unordered_map<std::string, Stat> words_;
  bool loaded_ = false;
};

}  // namespace kovra
