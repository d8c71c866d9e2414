// Report-filter options that `cruise` and `fmt` declare alike.
#pragma once

#include "cli/record.h"

namespace aw::cli {

// Shared option descriptions, held as inline constants so that both commands use the same ids,
// letters and help texts. None sets a long name, so base_spec derives it from the id:
// "include_only" becomes "include-only". The designated initialisers must keep the member order of
// Opt.
inline constexpr Opt kIncludeOnlyOption{.id = "include_only",
                                        .short_name = 'I',
                                        .value_name = "REGEX",
                                        .help = "Only include modules matching the regex"};
inline constexpr Opt kFocusOption{
    .id = "focus",
    .short_name = 'F',
    .value_name = "REGEX",
    .help = "Only include modules matching the regex and their neighbours"};
inline constexpr Opt kReachesOption{
    .id = "reaches",
    .short_name = 'R',
    .value_name = "REGEX",
    .help =
        "Only include modules matching the regex and every module that reaches "
        "them"};
inline constexpr Opt kHighlightOption{.id = "highlight",
                                      .short_name = 'H',
                                      .value_name = "REGEX",
                                      .help = "Mark modules matching the regex as highlighted"};
inline constexpr Opt kExcludeOption{.id = "exclude",
                                    .short_name = 'x',
                                    .value_name = "REGEX",
                                    .help = "Exclude all modules matching the regex"};
// The value may be a digit or a regex, so the two forms can only be told apart after the text has
// been read.
inline constexpr Opt kCollapseOption{
    .id = "collapse",
    .short_name = 'S',
    .value_name = "REGEX-OR-DEPTH",
    .help =
        "Collapse modules to a folder depth (a single digit) or to "
        "the first match of a regex"};
// Has no short letter; the upper bound comes from the width of the field it is paired with.
inline constexpr Opt kMaxFindingsOption{
    .id = "max_findings", .value_name = "N", .help = "agent: the most violations shown per rule"};

}  // namespace aw::cli
