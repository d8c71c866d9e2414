// The rule-side values that the command layer's own rule reader (`propose`) takes from parsed
// values and buffered content: the graph filter lists of a rule, its examples, the `via` forms,
// the one-or-many word lists, the cross-language scope group and the expiry date. The records
// are the configuration's own; these are the entry points of the command layer over them. Their
// errors carry no position.
#pragma once

#include <optional>
#include <vector>

#include "base/result.h"
#include "config/date.h"
#include "config/graph_filter.h"
#include "config/restrictions.h"
#include "config/rule.h"
#include "model/json_value.h"
#include "model/vocab.h"

namespace aw::cli {

using config::CalendarDate;
using config::Examples;
using config::IgnoredEdges;
using config::LanguageScope;
using config::RedirectedImports;
using config::ViaForm;
using config::ViaObject;
using DependencyKindList = config::WordList<model::DependencyKind>;
using LanguageList = config::WordList<model::Language>;

// The lists of a rule's `graph` filter from the parsed values of `ignore` and `redirect`.
Result<std::vector<IgnoredEdges>> cli_ignored_edges_list_from_value(model::JsonValue value);
Result<std::vector<RedirectedImports>> cli_redirected_imports_list_from_value(
    model::JsonValue value);

// A rule's `examples` from buffered content (null is the caller's absent).
Result<Examples> cli_examples_from_content(model::JsonValue content);

// `dependencyKind` / `dependencyKindNot` and `via` / `viaOnly` from the value of the key just
// read: null gives none.
Result<std::optional<DependencyKindList>> cli_read_dependency_kind_list_entry_value_from_value(
    model::JsonValue value);
Result<std::optional<ViaForm>> cli_read_via_form_entry_value_from_value(model::JsonValue value);

// A side's `language` from buffered content that is not null.
Result<LanguageList> cli_language_list_from_content(model::JsonValue content);

// A rule's `expires` from buffered content that is not null.
Result<CalendarDate> cli_expires_from_content(model::JsonValue content);

}  // namespace aw::cli
