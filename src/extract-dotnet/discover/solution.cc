// Reading solutions.
//
// Line form: every line that, after leading white space, begins with "Project(" lists the text
// after its fifth double quote (up to the sixth):
//   Project("{type-guid}") = "Name", "src\App\App.csproj", "{project-guid}"
// XML form: every <Project Path="..."/> at any depth (inside <Folder> too).
// Only texts that end in a project extension are kept.
#include "extract-dotnet/discover/solution.h"

#include <algorithm>
#include <string>

#include "base/byte_order_mark.h"
#include "base/text.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/xml.h"

namespace aw::dotnet {

namespace {

bool is_xml_form(const fs::path& path) {
  std::optional<std::string> name = file_name_of(path);
  if (!name) {
    return false;
  }
  std::optional<std::string_view> ext = extension_of_name(*name);
  return ext && ext->size() == 4 && equals_ignoring_ascii_case(*ext, "slnx");
}

// The listed texts are views into `text`.
void collect_line_form(std::string_view text, std::vector<std::string_view>& out) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // Only leading white space is removed; the trimmed view starts where the text does. A line
    // that starts with a letter has none.
    std::string_view rest = line;
    if (line.empty() ||
        !((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z'))) {
      std::string_view trimmed = base::trim_unicode_white_space(line);
      rest = trimmed.empty() ? std::string_view() : line.substr(trimmed.data() - line.data());
    }
    if (rest.substr(0, 8) == "Project(") {
      std::size_t q = 0;
      std::size_t at = 0;
      while (q < 5 && (at = rest.find('"', at)) != std::string_view::npos) {
        ++q;
        ++at;
      }
      if (q == 5) {
        std::size_t close = rest.find('"', at);
        out.push_back(
            rest.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at));
      }
    }
    if (end == text.size()) {
      break;
    }
    pos = end + 1;
  }
}

}  // namespace

DiscoveryResult<std::vector<std::string>> read_solution(const fs::path& path) {
  DiscoveryResult<std::string> text = read_text_file(path);
  if (!text.has_value()) {
    return text.take_error();
  }
  return read_solution_text(*text, path);
}

DiscoveryResult<std::vector<std::string>> read_solution_text(std::string_view text,
                                                             const fs::path& path) {
  text = base::without_byte_order_mark(text);
  // Views into the text or into the parsed document, which lives as long.
  std::vector<std::string_view> listed;
  XmlParse parsed;
  if (is_xml_form(path)) {
    parsed = parse_xml(text);
    if (!parsed.document) {
      return invalid_xml_error(path, parsed.message);
    }
    pugi::xml_node top = *parsed.document->doc;
    for (pugi::xml_node node = top.first_child(); node; node = next_in_document_order(node, top)) {
      if (node.type() == pugi::node_element && local_name(node) == "Project") {
        if (std::optional<std::string_view> p = attribute_by_local_name(node, "Path")) {
          listed.push_back(*p);
        }
      }
    }
  } else {
    collect_line_form(text, listed);
  }
  std::string_view folder = parent_text(path.native()).value_or(std::string_view("."));
  std::vector<std::string> texts;
  texts.reserve(listed.size());
  // Each entry joined to the solution's folder in one reused buffer, as `join_text` joins
  // them, and normalised from there.
  std::string joined;
  for (std::string_view entry : listed) {
    if (!is_project_file_name(entry)) {
      continue;
    }
    if (folder.empty() || entry[0] == '/' || entry[0] == '\\') {
      joined.clear();
    } else {
      joined.assign(folder);
      if (joined.back() != '/') {
        joined += '/';
      }
    }
    std::size_t from = joined.size();
    joined += entry;
    replace_backslashes_in(joined, from);
    texts.push_back(normalize_text(joined));
  }
  // Solutions mostly list their projects in order and once each: then the texts are the list.
  bool ordered = true;
  bool unique = true;
  for (std::size_t k = 1; ordered && k < texts.size(); ++k) {
    int c = compare_path_texts(texts[k - 1], texts[k]);
    ordered = c <= 0;
    unique = unique && c != 0;
  }
  if (ordered && unique) {
    return texts;
  }
  auto by_path = [](const std::string& a, const std::string& b) {
    return compare_path_texts(a, b) < 0;
  };
  if (!ordered) {
    std::stable_sort(texts.begin(), texts.end(), by_path);
  }
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (std::string& listed_path : texts) {
    if (out.empty() || compare_path_texts(out.back(), listed_path) != 0) {
      out.push_back(std::move(listed_path));
    }
  }
  return out;
}

}  // namespace aw::dotnet
