// Packed images and the files around them: the shared image type, the per-user
// cache of images built from text sources, and the packed string map.
// Cache file names: see kovra-core/lexicon/formats/packed_cache.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra/base/files.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra {

// Immutable bytes of a packed file, shared by reference counting: either a
// read-only map of a whole file or a buffer owned in memory. Copies share; the
// last holder unmaps or frees. A default-constructed image is empty.
class PackedImage {
 public:
  PackedImage() = default;

  // The whole file mapped read-only (other processes may replace or delete the
  // file meanwhile); none when it cannot be opened or mapped, or is empty.
  static std::optional<PackedImage> map_file(const platform::Path& path);
  static PackedImage from_owned(std::string bytes);

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view bytes() const { return {reinterpret_cast<const char*>(data_), size_}; }
  bool is_mapped() const { return mapped_; }
  // The identity of the mapped file; none for owned bytes.
  std::optional<platform::FileIdentity> identity() const;
  // The first n bytes (n at most the size), sharing what holds them.
  PackedImage head(std::size_t n) const;
  // For a mapped image, lets the system take back its resident pages (read
  // from the file again when touched): after a whole check. Owned bytes stay.
  void drop_resident() const;

 private:
  std::shared_ptr<const void> keep_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

// Answers whether bytes hold a complete, safe-to-read image of one format.
using PackedValidator = std::function<bool(std::string_view bytes)>;
// Turns source content into image bytes, or fails with none.
using PackedBuilder = std::function<std::optional<std::string>(std::string_view source)>;

// KOVRA_CACHE_DIR ("off" turns caching off; any other value but the empty
// one is the folder), else LOCALAPPDATA\Tarnix\cache\tables, else the user's
// cache folder's tarnix/tables (XDG_CACHE_HOME or ~/.cache elsewhere); none
// when caching is off or no folder can be named. An empty variable counts as
// unset, so that the cache never lands in the working folder. The folder is
// created on the first write.
std::optional<platform::Path> packed_cache_dir();
// The cache key of a kind over sources (metadata queried now).
std::string packed_cache_key(std::string_view kind, std::span<const platform::Path> sources);
// "<stem>-<h1>-<h2>.bin" for a cache key over sources (stem of the first).
std::string packed_cache_file_name(std::string_view key, std::span<const platform::Path> sources);
// Full path of the cache file, or none (caching off, or the first source has no
// file name). The key and name are made of the sources' canonical paths, so
// that one file named two ways has one cache file. `sources` must not be empty.
std::optional<platform::Path> packed_cache_path(std::string_view kind, std::span<const platform::Path> sources);
// Deletes the stale siblings of a cache file just written (same "<stem>-<h1>-"
// beginning, same extension), and the temporary files of that beginning whose
// writing process no longer runs. Files that cannot be deleted stay.
void packed_cache_prune(const platform::Path& written);

// The prebuilt image that the data build ships beside a source: the first
// source's name with the extension "bin", in its folder (english.txt gives
// english.bin); none when that would name the source itself.
std::optional<platform::Path> packed_prebuilt_path(const platform::Path& first_source);

// ---- images shipped beside their sources ----
// A shipped file is the image followed by a stamp that records a hash of the
// file's own bytes and the length and hash of each source the image was built
// from (layout: kovra-core/lexicon/formats/packed_cache.md). The first open of
// one version of the image (path, length, time and file identity, with those
// of its sources) checks it whole against its stamp and its sources, and the
// verdict is remembered in the cache folder; later opens read the verdict and
// take the image on the checks a cache image gets.

// A source as the stamp records it: its file name in the image's folder and
// its bytes (none: it did not exist when the image was built).
struct StampSource {
  std::string name;
  std::optional<std::string_view> bytes;
};
// The shipped file: the image, then its stamp.
std::string packed_stamp_image(std::string image, std::span<const StampSource> sources);

struct PackedStamp {
  struct Source {
    std::string name;
    std::int64_t length = -1;  // -1: it did not exist
    std::uint64_t hash = 0;
  };
  std::uint64_t image_length = 0;
  std::uint64_t hash = 0;  // of every byte of the file before this field
  std::vector<Source> sources;
};
// The stamp at the end of a file, when the end holds one whose sizes agree
// with the file's length (its hash is not checked here).
std::optional<PackedStamp> packed_read_stamp(std::string_view file);

struct ShippedImage {
  PackedImage image;           // the image alone, without its stamp
  bool checked_whole = false;  // checked whole by this open
  // The verdict that took it in, when one was written or read: deleting it
  // has the next open check the image again.
  std::optional<platform::Path> verdict;
  // With ShippedCheck::Later, until one whole check has ended: the format's
  // whole check, to run off the caller's path (it may outlive the caller).
  // It settles the verdict: taken, or refused when the image fails.
  std::function<void()> check_whole;
};
// When the first open of a stamped image runs the format's whole check:
// before the image is answered, or after (for an image that is read block
// by block with each block checked at its first read, as a cache image is).
// Its stamp and sources are compared before it is answered either way; with
// Later the verdict says so ("vouched") until the whole check has ended,
// and each open meanwhile runs it again.
enum class ShippedCheck { Now, Later };
// The image shipped at `image_path`, or none when there is none or it is
// refused (the caller then uses the sources; a refusal is noted once, see
// packed_take_notes). `sources` are the files the image must have been built
// from, in order: the stamp must name them and record their present bytes.
// Empty for an image that is itself the table file: then the stamp's sources
// that exist beside it are compared, and an image without a stamp is taken
// on its whole check. `whole_check` is the format's whole check; it runs
// only when no verdict is remembered (see ShippedCheck). An image or source
// that changes while it is judged is neither taken nor refused.
std::optional<ShippedImage> packed_open_shipped(std::string_view kind, const platform::Path& image_path,
                                                std::span<const platform::Path> sources,
                                                const PackedValidator& whole_check,
                                                ShippedCheck when = ShippedCheck::Now);
// Lines for the program's log, one for each shipped image refused since the
// last call (each version of an image once per process; the verdict keeps it
// from being noted again by later processes). The core writes no log itself.
std::vector<std::string> packed_take_notes();

// The shipped image beside the first source, taken as packed_open_shipped
// says (it passes the validator either way), else a valid cache image of
// the sources, or none. Builds nothing, so that a fresh installation's first
// start maps what it was shipped.
std::optional<PackedImage> packed_load_cached(std::string_view kind, std::span<const platform::Path> sources,
                                              const PackedValidator& validator);
// Publishes bytes just built: writes them to the cache path (when there is
// one), maps the file back and answers the map when it validates (pruning
// after a successful write); otherwise the built bytes, owned. Never leaves a
// temporary file behind.
PackedImage packed_store_built(const std::optional<platform::Path>& cache_path, std::string built,
                               const PackedValidator& validator);
// The image of the sources: the valid cache file, else built from
// `source_bytes` and published (the prebuilt image is not looked at: the
// caller has). None when the builder fails.
std::optional<PackedImage> packed_load_or_build_bytes(std::string_view kind, std::span<const platform::Path> sources,
                                                      const PackedValidator& validator, const PackedBuilder& builder,
                                                      std::string_view source_bytes);
// As above, but the prebuilt image or the cache first (packed_load_cached),
// reading the first source whole only when neither serves; none when it
// cannot be read.
std::optional<PackedImage> packed_load_or_build(std::string_view kind, std::span<const platform::Path> sources,
                                                const PackedValidator& validator, const PackedBuilder& builder);

// Packed string map: sorted unique keys with one value each, read in place.
//   u32 d | u32 key_off[d+1] | u32 val_off[d+1] | key bytes | value bytes
// Offsets are running sums from 0. `packed_map_check` accepts a region only
// when every offset is in order and in bounds and the keys ascend strictly, so
// lookups can never leave the region.
struct PackedMap {
  const std::uint8_t* base = nullptr;  // start of the map
  std::uint32_t count = 0;
  std::size_t keys_at = 0;    // offset of the key bytes from base
  std::size_t values_at = 0;  // offset of the value bytes from base

  std::string_view key(std::uint32_t i) const;
  std::string_view value(std::uint32_t i) const;
};
// Keys must ascend strictly in byte order.
std::string packed_map_write(std::span<const std::pair<std::string, std::string>> entries);
std::optional<PackedMap> packed_map_check(std::string_view region);
// The value of a key when its bytes are valid UTF-8, else none.
std::optional<std::string_view> packed_map_get(const PackedMap& map, std::string_view key);

}  // namespace kovra
