// New words in the user's documents: strings of 2 to 4 Han characters that
// are frequent, hold together more than chance would make their parts meet
// (cohesion), stand among varied neighbours on both sides (entropy), and that
// the engine does not know yet. Pure statistics over plain text; the pieces it
// stands on (Han runs, neighbour entropy) are in discovery.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace kovra {

struct DiscoveryParams {
  std::uint64_t min_count = 3;
  double min_cohesion = 8.0;
  // Neighbour entropy in bits on the weaker side.
  double min_entropy = 0.9;
  // One neighbour reaching this share of either side refuses a candidate.
  double max_share = 0.6;
  std::uint64_t max_words = 500;
  std::uint64_t max_chars = 3000000;
};

struct DiscoveredWord {
  std::string word;
  // Up to 8 Han characters either side of the first occurrence, within its run.
  std::string context;
  std::uint64_t count = 0;
  double cohesion = 0;
  double entropy = 0;
  friend bool operator==(const DiscoveredWord&, const DiscoveredWord&) = default;
};

// Best first: by count, then by the UTF-8 bytes of the word. Which text comes
// first decides only which occurrence gives the context.
std::vector<DiscoveredWord> discover_words(std::span<const std::string> texts,
                                           const std::unordered_set<std::string>& known, const DiscoveryParams& params);

// The entropy of discovery_entropy together with the largest share of one
// neighbour (every edge a share of 1/T); T = 0 gives (0, 1). Sorts `ids`.
struct NeighbourSpread {
  double entropy = 0;
  double largest_share = 1;
};
NeighbourSpread discovery_spread(std::span<std::uint32_t> ids, std::uint64_t edges);

}  // namespace kovra
