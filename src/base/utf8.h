// UTF-8 validation, decoding to scalar values, and lossy decoding of raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aw::base {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One step of decoding: the scalar value found at a position and how many bytes it took.
// For an ill-formed sequence `valid` is false, `scalar` is U+FFFD and `length` covers the
// maximal subpart (the longest prefix of a well-formed sequence, at least one byte).
struct Utf8Step {
  char32_t scalar = kReplacementCharacter;
  std::size_t length = 0;
  bool valid = false;
};

// Decodes the sequence starting at `pos`; `pos` must be below `bytes.size()`.
Utf8Step decode_utf8_step(std::string_view bytes, std::size_t pos);

// Whether `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The scalar values of `bytes`, each maximal invalid subpart replaced by one U+FFFD.
std::u32string decode_utf8_lossy(std::string_view bytes);

// `bytes` as well-formed UTF-8: valid sequences kept, each maximal invalid subpart replaced by
// one U+FFFD. Valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// `bytes` with each byte of an ill-formed sequence written as its "\x" escape ("\xfe"), so that
// a name that is not UTF-8 can be shown and told apart from others. Valid input comes back
// unchanged.
std::string escape_invalid_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of a scalar value; a surrogate or value above U+10FFFF is written
// as U+FFFD.
void append_utf8(std::string& out, char32_t scalar);

// Whether escape_control_characters keeps tab, line feed and carriage return raw, for a format
// where they are white space and nothing more.
enum class WhiteSpaceControls : std::uint8_t { kEscape, kKeep };

// `text` with every control character made visible, so that a file name cannot move the cursor,
// paint the terminal or set its title: C0 controls and DEL as "\x1b", C1 controls as
// "\u009b"; everything else, invalid bytes included, is kept. Text without them is returned
// unchanged.
std::string escape_control_characters(std::string_view text,
                                      WhiteSpaceControls white_space = WhiteSpaceControls::kEscape);

// A quick test ahead of escape_control_characters on a hot path: false when `text` holds no
// control character; true when it may (a C0 control, DEL, or the lead byte of the C1 controls).
bool may_hold_control_characters(std::string_view text);

// `text` as it may stand in a line that a CI service reads for commands: control characters as
// escape_control_characters writes them, so that no name begins a line of its own, and each
// marker a runner takes for the start of a command broken by one character written as its "\x"
// escape: the "[" of "##vso[" and of "##[" wherever they stand (the Azure Pipelines agent and
// GitHub's older form find them mid-line), and the second ":" of a leading "::" (GitHub's, at
// a line's start after blanks). Text without any of these is returned unchanged.
std::string escape_for_log_line(std::string_view text);

}  // namespace aw::base
