// Pattern joining and path texts; none of these touch the file system.
#include "model/path_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace aw::model {

std::string join_patterns(const Patterns& patterns) {
  if (const auto* one = std::get_if<std::string>(&patterns.form)) {
    return *one;
  }
  const auto& list = std::get<std::vector<std::string>>(patterns.form);
  // One separator fewer than elements; the empty list is set apart because 0 - 1 would wrap to a
  // huge size and make reserve() throw. For "^src/" and "^lib/" this gives 1 + 5 + 5 = 11.
  std::size_t length = list.empty() ? 0 : list.size() - 1;
  for (const auto& p : list) {
    length += p.size();
  }
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      out.push_back('|');
    }
    out.append(list[i]);
  }
  return out;
}

std::string to_forward_slashes(const std::filesystem::path& path) {
  std::string text = base::utf8_lossy(path.native());
  // Must come before the loop, or a leading ".\" would not be seen as "./".
  std::replace(text.begin(), text.end(), '\\', '/');
  std::size_t start = 0;
  // Moves an offset so that the text is erased once: "././a" goes from 0 to 2 to 4 and leaves "a".
  while (text.size() - start >= 2 && text[start] == '.' && text[start + 1] == '/') {
    start += 2;
  }
  if (start > 0) {
    text.erase(0, start);
  }
  return text;
}

std::string strip_verbatim_prefix(const std::filesystem::path& path) {
  std::string text = base::utf8_lossy(path.native());
  constexpr std::string_view kUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  // The longer prefix is tested first, since it also starts with kVerbatim; otherwise
  // "\\?\UNC\server" would become "UNC\server".
  if (text.starts_with(kUnc)) {
    return "\\\\" + text.substr(kUnc.size());
  }
  if (text.starts_with(kVerbatim)) {
    return text.substr(kVerbatim.size());
  }
  return text;
}

std::set<std::string> collect_path_set(std::span<const std::filesystem::path> paths) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const auto& path : paths) {
    texts.push_back(to_forward_slashes(path));
  }
  // Different paths can give equal texts, such as "b" and ".\b", so duplicates are removed after
  // the conversion.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  // Sorted and unique: each insertion goes to the end with the hint, in constant time.
  std::set<std::string> out;
  for (auto& text : texts) {
    out.emplace_hint(out.end(), std::move(text));
  }
  return out;
}

}  // namespace aw::model
