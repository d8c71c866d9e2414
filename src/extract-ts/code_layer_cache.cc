#include "extract-ts/code_layer_cache.h"

#include <re2/re2.h>

#include <vector>

namespace aw::ts {

bool PatternCache::matches(std::string_view pattern, std::string_view subject) {
  std::shared_ptr<const re2::RE2> compiled;
  bool cached = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = patterns_.find(std::string(pattern));
    if (found != patterns_.end()) {
      compiled = found->second;
      cached = true;
    }
  }
  if (!cached) {
    auto fresh = std::make_shared<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                            re2::RE2::Quiet);
    if (fresh->ok()) {
      compiled = std::move(fresh);
    }
    std::lock_guard<std::mutex> hold(lock_);
    ++compilations_;
    patterns_[std::string(pattern)] = compiled;
  }
  return compiled != nullptr &&
         re2::RE2::PartialMatch(re2::StringPiece(subject.data(), subject.size()), *compiled);
}

std::size_t PatternCache::compilations() const {
  std::lock_guard<std::mutex> hold(lock_);
  return compilations_;
}

std::string normalized_path_key(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) {
      slash = path.size();
    }
    std::string_view part = path.substr(i, slash - i);
    // A leading "." is kept (it names the current directory); interior ones are dropped.
    if (!part.empty() && !(part == "." && !parts.empty())) {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  const bool absolute = !path.empty() && path.front() == '/';
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (absolute || k > 0) {
      out.push_back('/');
    }
    out.append(parts[k].data(), parts[k].size());
  }
  if (absolute && parts.empty()) {
    out.push_back('/');
  }
  return out;
}

}  // namespace aw::ts
