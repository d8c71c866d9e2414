// DiscoveryError: why the .NET discovery, or the reading of one MSBuild or solution file, failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

namespace aw::dotnet {

enum class DiscoveryErrorKind : std::uint8_t {
  kIo,                   // {path, detail: the operating system's description}
  kInvalidXml,           // {path, detail: the XML reader's description}
  kMoreThanOneSolution,  // {path}
  kNothingFound,         // {path}
  kInvalidPattern,       // {key, pattern, detail: the engine's or matcher's message}
};

struct DiscoveryError {
  DiscoveryErrorKind kind = DiscoveryErrorKind::kIo;
  std::filesystem::path path;
  std::string detail;
  std::string key;
  std::string pattern;

  // The error's text, paths written as lossy UTF-8: "{path}: {message}" for the kinds that
  // have a path.
  std::string text() const;
  // The text without the path that leads it, for callers that name the path themselves.
  std::string message() const;
  friend bool operator==(const DiscoveryError&, const DiscoveryError&) = default;
};

DiscoveryError io_error(std::filesystem::path path, std::string detail);
DiscoveryError invalid_xml_error(std::filesystem::path path, std::string detail);

// A value or a DiscoveryError.
template <class T>
class [[nodiscard]] DiscoveryResult {
 public:
  // A value moves into the result once.
  DiscoveryResult(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  DiscoveryResult(const T& value) : state_(std::in_place_index<0>, value) {}        // NOLINT
  DiscoveryResult(DiscoveryError error)  // NOLINT(implicit)
      : state_(std::in_place_index<1>, std::move(error)) {}
  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const DiscoveryError& error() const { return std::get<1>(state_); }
  DiscoveryError&& take_error() { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, DiscoveryError> state_;
};

}  // namespace aw::dotnet
