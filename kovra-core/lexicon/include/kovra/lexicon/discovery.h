// Pieces of new-word discovery in the user's documents: text extraction
// (HTML stripped of markup), Han runs under a character budget, and the
// neighbour entropy. The statistics themselves (counts, cohesion, the choice
// of words) are discover_words's, in discover_words.h; the settings program
// only reads the documents and runs it on a worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// The text of a document, or none when its extension is unsupported or its
// bytes cannot be decoded. Plain-text kinds: md, markdown, txt, csv, tsv, log,
// srt, tex, xml, json; HTML: htm, html (extension compared in ASCII lower case).
// `file_name` may be a full path with "/" or "\".
std::optional<std::string> discovery_extract_text(std::string_view file_name, std::string_view bytes);

// UTF-16 by byte order mark (unpaired surrogates become U+FFFD), else UTF-8
// with a leading byte order mark dropped; none when that is not valid UTF-8.
std::optional<std::string> discovery_decode_document(std::string_view bytes);

// Visible text of an HTML document: markup, comments and the bodies of
// style/title/script/template dropped, character references resolved, white
// space collapsed to one space and block tags turned into one line break.
std::string discovery_html_text(std::string_view html);

// Runs of Han characters of the texts, in order (single characters included).
// Stops, dropping the open run, when the count of Han characters seen reaches
// `budget`.
std::vector<std::u32string> discovery_han_runs(std::span<const std::string> texts, std::size_t budget);

// Neighbour entropy in bits: each distinct id weighs by its count, and each of
// the `extra` occurrences counts as a distinct neighbour seen once. Sorts `ids`.
double discovery_entropy(std::span<std::uint32_t> ids, std::uint64_t extra);

}  // namespace kovra
