// The key checks of a configuration object: every key is held against the keys voduvovuru-zarevad
// defines and the additions of this tool, before any rule is read.
//
// An undeclared key is refused, naming its place and the keys allowed there. An addition is
// fine in a native configuration; in one of voduvovuru-zarevad's layout it is a compatibility
// finding (that tool would refuse the file), or with `--strict-compat` the build's error. A
// rule's `graph`, `scope: project` and the cross-language keys mean nothing outside a native
// configuration and are refused there whatever the switch says. Nothing is changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"
#include "model/json_value.h"

namespace aw::config {

// Checks the object. `written_keys` are the top-level keys as the file wrote them, in order,
// when the shorthand expansion has already taken some out (`layers`, `independence`); empty to
// take the object's own keys. Returns the findings in walk order, or the first error.
Result<std::vector<CompatFinding>> check_configuration_keys(
    const model::JsonObject& object,
    const BuildContext& context,
    const std::vector<std::string>& written_keys = {});

// Null passes; another kind than an object fails "`{place}` must be an object"; a key outside
// `allowed` fails with the undeclared-key message.
Status check_object_keys(const model::JsonValue& value,
                         std::string_view place,
                         const std::vector<std::string_view>& allowed);

// The shape of a rule's `graph` block: known keys, something removed, well-formed `redirect` and
// `ignore` entries. `place` names the block ("forbidden[0].graph").
Status check_graph_filter(const model::JsonValue& value, std::string_view place);

// Outside a native configuration, refuses the first cross-language or edge-kind key of a rule
// side.
Status refuse_cross_language_keys(const model::JsonValue& side,
                                  std::string_view place,
                                  ConfigurationKind layout);

// "options.baseline is recorded but not applied: ...", with no rule.
CompatFinding baseline_not_applied_finding();

}  // namespace aw::config
