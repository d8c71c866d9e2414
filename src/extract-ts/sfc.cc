// Cutting the script blocks out of a component file without moving a byte.
#include "extract-ts/sfc.h"

namespace aw::ts {
namespace {

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Looks for the name with its "=" attached. In ` data-lang="x" lang="ts"` the first hit follows a
// "-" and is skipped, so the answer is "ts". A quoted value that never closes gives nothing.
std::optional<std::string> read_tag_attribute(std::string_view tag, std::string_view name) {
  std::string needle(name);
  needle.push_back('=');
  std::size_t from = 0;
  for (;;) {
    std::size_t at = tag.find(needle, from);
    if (at == std::string_view::npos) {
      return std::nullopt;
    }
    from = at + 1;
    if (at == 0 || !is_ws(tag[at - 1])) {
      continue;
    }
    std::size_t v = at + needle.size();
    if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
      std::size_t close = tag.find(tag[v], v + 1);
      if (close == std::string_view::npos) {
        return std::nullopt;
      }
      return std::string(tag.substr(v + 1, close - v - 1));
    }
    // An unquoted value ends at white space or "/", so ` lang=ts/` gives "ts".
    std::size_t end = v;
    while (end < tag.size() && !is_ws(tag[end]) && tag[end] != '/') {
      ++end;
    }
    return std::string(tag.substr(v, end - v));
  }
}

SfcScript extract_sfc_script(std::string_view file) {
  SfcScript out;
  // Starts from blanks with the line breaks put back, so offsets and line numbers in the result
  // equal those in the component file.
  out.text.assign(file.size(), ' ');
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' || file[i] == '\r') {
      out.text[i] = file[i];
    }
  }
  constexpr std::string_view kOpen = "<script";
  constexpr std::string_view kClose = "</script>";
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = file.find(kOpen, pos);
    if (at == std::string_view::npos) {
      break;
    }
    std::size_t tag_start = at + kOpen.size();
    // The end of the start tag: the first `>` outside a quoted attribute value.
    std::size_t i = tag_start;
    std::size_t gt = std::string_view::npos;
    while (i < file.size()) {
      char c = file[i];
      if (c == '>') {
        gt = i;
        break;
      }
      // A quoted value is jumped over whole, since it may hold a ">" as in `generic="T extends
      // Array<string>"`. Without a closing quote the tag has no end.
      if (c == '=') {
        std::size_t j = i + 1;
        while (j < file.size() && is_ws(file[j])) {
          ++j;
        }
        if (j < file.size() && (file[j] == '"' || file[j] == '\'')) {
          std::size_t close = file.find(file[j], j + 1);
          if (close == std::string_view::npos) {
            break;
          }
          i = close + 1;
          continue;
        }
        i = j;
        continue;
      }
      ++i;
    }
    // No complete start tag follows, so the rest of the file stays blank.
    if (gt == std::string_view::npos) {
      break;
    }
    // Rejects longer names such as "<scripts>"; the search goes on right behind the matched text.
    if (!(tag_start < file.size() && (is_ws(file[tag_start]) || file[tag_start] == '>'))) {
      pos = tag_start;
      continue;
    }
    std::string_view tag = file.substr(tag_start, gt - tag_start);
    std::string_view trimmed = tag;
    while (!trimmed.empty() && is_ws(trimmed.back())) {
      trimmed.remove_suffix(1);
    }
    // A self-closing tag has no body; reading on to the next "</script>" would copy markup.
    if (!trimmed.empty() && trimmed.back() == '/') {
      pos = gt + 1;
      continue;
    }
    // Blocks without `lang` leave it open for a later one: `<script>` and then `<script
    // lang="ts">` gives "ts".
    if (!out.lang) {
      out.lang = read_tag_attribute(tag, "lang");
    }
    std::size_t body = gt + 1;
    // An unclosed block runs to the end of the file.
    std::size_t end = file.find(kClose, body);
    if (end == std::string_view::npos) {
      end = file.size();
    }
    // Replaces blanks with equally many bytes, so nothing after them moves.
    out.text.replace(body, end - body, file.substr(body, end - body));
    if (end >= file.size()) {
      break;
    }
    pos = end;
  }
  return out;
}

}  // namespace aw::ts
