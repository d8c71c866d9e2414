// Source encodings: the coding declaration and the decoding of a non-UTF-8 source.
#include "extract-python/source_encoding.h"

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "base/file_io.h"
#include "base/utf8.h"

namespace aw::py {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The line's declaration, by the pattern `^[ \t\f]*#.*?coding[:=][ \t]*([-\w.]+)`.
std::optional<std::string> coding_of_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) {
    ++i;
  }
  if (i == line.size() || line[i] != '#') {
    return std::nullopt;
  }
  for (std::size_t at = line.find("coding", i); at != std::string_view::npos;
       at = line.find("coding", at + 1)) {
    std::size_t k = at + 6;
    if (k >= line.size() || (line[k] != ':' && line[k] != '=')) {
      continue;
    }
    ++k;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) {
      ++k;
    }
    const std::size_t start = k;
    while (k < line.size() && is_name_char(line[k])) {
      ++k;
    }
    if (k > start) {
      return std::string(line.substr(start, k - start));
    }
  }
  return std::nullopt;
}

bool is_blank_or_comment(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) {
    ++i;
  }
  return i == line.size() || line[i] == '#';
}

// CPython's own spellings of its two built-in source codecs ("utf_8", "latin-1-unix", ...);
// every other name goes to the converter's alias lookup as written.
std::string normal_codec_name(std::string_view name) {
  std::string head;
  for (std::size_t i = 0; i < name.size() && i < 12; ++i) {
    char c = name[i];
    c = c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    head += c;
  }
  auto is_or_starts = [&](std::string_view base) {
    return head == base || (head.size() > base.size() && head.compare(0, base.size(), base) == 0 &&
                            head[base.size()] == '-');
  };
  if (is_or_starts("utf-8")) {
    return "utf-8";
  }
  if (is_or_starts("latin-1") || is_or_starts("iso-8859-1") || is_or_starts("iso-latin-1")) {
    return "iso-8859-1";
  }
  return std::string(name);
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::variant<std::string, std::string> decode_with(const std::string& codec,
                                                   const std::string& declared,
                                                   std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(codec.c_str(), &status));
  if (U_FAILURE(status) || converter == nullptr) {
    return std::variant<std::string, std::string>(
        std::in_place_index<1>,
        fmt::format("the declared encoding `{}` is not one this build can decode", declared));
  }
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::vector<UChar> wide(bytes.size() + 1);
  const char* source = bytes.data();
  std::size_t used = 0;
  status = U_ZERO_ERROR;
  // Each byte gives at most one UTF-16 unit in the single- and multi-byte codecs, except where
  // a codec maps one byte to a surrogate pair; the buffer grows when the converter says so.
  // The units written so far are counted, not pointed at, across the buffer's growth.
  while (true) {
    UChar* target = wide.data() + used;
    ucnv_toUnicode(converter.get(), &target, wide.data() + wide.size(), &source,
                   bytes.data() + bytes.size(), nullptr, true, &status);
    used = static_cast<std::size_t>(target - wide.data());
    if (status != U_BUFFER_OVERFLOW_ERROR) {
      break;
    }
    wide.resize(wide.size() * 2);
    status = U_ZERO_ERROR;
  }
  if (U_FAILURE(status)) {
    return std::variant<std::string, std::string>(
        std::in_place_index<1>,
        fmt::format("the bytes do not decode as the declared encoding `{}`", declared));
  }
  const auto length = static_cast<int32_t>(used);
  int32_t needed = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &needed, wide.data(), length, &status);
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), needed, &needed, wide.data(), length, &status);
  if (U_FAILURE(status)) {
    return std::variant<std::string, std::string>(
        std::in_place_index<1>,
        fmt::format("the bytes do not decode as the declared encoding `{}`", declared));
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(out));
}

}  // namespace

std::optional<std::string> declared_source_encoding(std::string_view bytes) {
  std::string_view lines[2];
  std::size_t start = 0;
  for (std::string_view& line : lines) {
    if (start >= bytes.size()) {
      break;
    }
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      end = bytes.size();
    }
    line = bytes.substr(start, end - start);
    start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  if (auto first = coding_of_line(lines[0])) {
    return first;
  }
  if (!is_blank_or_comment(lines[0])) {
    return std::nullopt;
  }
  return coding_of_line(lines[1]);
}

std::variant<std::string, std::string> decode_python_source(std::string bytes) {
  // A byte-order mark says UTF-8 whatever a declaration says.
  const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::optional<std::string> declared = bom ? std::nullopt : declared_source_encoding(bytes);
  const std::string codec = declared ? normal_codec_name(*declared) : std::string("utf-8");
  if (codec == "utf-8") {
    if (!base::is_valid_utf8(bytes)) {
      return std::variant<std::string, std::string>(std::in_place_index<1>, std::string(kNotUtf8));
    }
    // The mark is no part of the source: lines and columns count from after it, as an editor
    // shows them.
    if (bom) {
      bytes.erase(0, 3);
    }
    return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(bytes));
  }
  return decode_with(codec, *declared, bytes);
}

std::variant<std::string, std::string> read_python_source(const std::filesystem::path& path) {
  auto bytes = base::read_file(path.string());
  if (!bytes) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, bytes.error().message);
  }
  return decode_python_source(std::move(*bytes));
}

}  // namespace aw::py
