// The importers' YAML tree and the writer that turns it into the fixed layout of an imported
// configuration: two-space indentation, mapping items beginning on their dash line, short
// scalar lists in flow style, comments before keys and items, and items kept as commented-out
// YAML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/json_value.h"

namespace aw::cli {

struct YamlItem;
struct YamlPair;

// One node: a string, a bool, a signed number, a sequence of items or an ordered mapping whose
// keys are not de-duplicated. Freeing a node never recurses, however deep the tree.
struct YamlNode {
  enum class Kind : std::uint8_t { kString, kBool, kNumber, kSequence, kMapping };
  Kind kind = Kind::kString;
  std::string text;
  bool boolean = false;
  std::int64_t number = 0;
  std::vector<YamlItem> items;
  std::vector<YamlPair> pairs;

  YamlNode() = default;
  YamlNode(YamlNode&&) noexcept = default;
  YamlNode& operator=(YamlNode&&) noexcept = default;
  YamlNode(const YamlNode&) = delete;
  YamlNode& operator=(const YamlNode&) = delete;
  ~YamlNode();

  static YamlNode string(std::string s);
  static YamlNode of_bool(bool b);
  static YamlNode of_number(std::int64_t n);
  static YamlNode sequence();
  static YamlNode sequence(std::vector<YamlItem> items);
  static YamlNode mapping();
  static YamlNode mapping(std::vector<YamlPair> pairs);
};

// One sequence item: comment texts written before it, the node, and whether the whole item is
// written as comment lines.
struct YamlItem {
  std::vector<std::string> comments;
  YamlNode node;
  bool commented_out = false;
};

struct YamlPair {
  std::string key;
  YamlNode node;
};

// What an importer returns: header comments, the top-level entries, and comment lines for
// top-level keys (the first record of a key counts).
struct YamlDocument {
  std::vector<std::string> header;
  std::vector<YamlPair> entries;
  std::vector<std::pair<std::string, std::vector<std::string>>> key_comments;
  // How many settings of the source the importer could not translate; each is in the document
  // as a comment with its reason. Not written; the import command reports it.
  std::size_t untranslated = 0;
};

// A mapping of the pairs, order kept.
YamlNode build_yaml_map(std::vector<YamlPair> pairs);
// A sequence of the nodes as items without comments, order kept.
YamlNode build_yaml_seq(std::vector<YamlNode> nodes);

// The text as a plain or double-quoted scalar. Quoted texts escape like JSON strings, and DEL,
// the C1 controls and the two Unicode line separators as \uXXXX, so they read back unchanged.
std::string quote_yaml_scalar(std::string_view text);
// A key, plain when it is an identifier-like word, double-quoted otherwise.
std::string quote_yaml_key(std::string_view key);
// The comment lines of one text at the indentation: split at every line break, "# " before a
// piece ("#" alone for an empty one); controls YAML refuses in a comment are written as \uXXXX.
std::vector<std::string> write_yaml_comment(std::string_view indentation, std::string_view text);
// The whole document as text, ending in one line feed. Never fails; does not recurse.
std::string write_yaml_document(const YamlDocument& document);
// The node as an ordered JSON value: commented-out items left out, comments dropped, a repeated
// key at its first place with its last value. Does not recurse.
model::JsonValue yaml_node_to_json(const YamlNode& node);

}  // namespace aw::cli
