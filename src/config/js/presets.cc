// The texts of the built-in voduvovuru-zarevad preset modules. The three composite presets
// require the rule files with relative specifiers, which the resolver keeps inside the
// preset prefix.
#include "config/js/presets.h"

#include <array>

namespace aw::config::js {

namespace {

constexpr std::string_view kRecommended = R"js('use strict';
module.exports = {
  forbidden: [
    require('./rules/no-orphans.cjs'),
    require('./rules/no-circular.cjs'),
    require('./rules/no-deprecated-core.cjs'),
    require('./rules/no-duplicate-dependency-types.cjs'),
    require('./rules/no-non-package-json.cjs'),
    require('./rules/not-to-deprecated.cjs'),
    require('./rules/not-to-unresolvable.cjs'),
  ],
  options: {
    doNotFollow: {
      path: 'node_modules',
      dependencyTypes: ['npm', 'npm-dev', 'npm-optional', 'npm-peer', 'npm-bundled', 'npm-no-pkg'],
    },
  },
};
)js";

constexpr std::string_view kRecommendedStrict = R"js('use strict';
const recommended = require('./recommended.cjs');
module.exports = {
  ...recommended,
  forbidden: recommended.forbidden.map((rule) => ({ ...rule, severity: 'error' })),
};
)js";

constexpr std::string_view kRecommendedWarnOnly = R"js('use strict';
const recommended = require('./recommended.cjs');
module.exports = {
  ...recommended,
  forbidden: recommended.forbidden.map((rule) => ({ ...rule, severity: 'warn' })),
};
)js";

constexpr std::string_view kNoCircular = R"js('use strict';
module.exports = {
  name: 'no-circular',
  severity: 'error',
  from: {},
  to: { circular: true },
};
)js";

constexpr std::string_view kNoDeprecatedCore = R"js('use strict';
module.exports = {
  name: 'no-deprecated-core',
  severity: 'error',
  from: {},
  to: {
    dependencyTypes: ['core'],
    path: '^(punycode|domain|constants|sys|_linklist|_stream_wrap)$',
  },
};
)js";

constexpr std::string_view kNoDuplicateDependencyTypes = R"js('use strict';
module.exports = {
  name: 'no-duplicate-dep-types',
  severity: 'warn',
  from: {},
  to: { moreThanOneDependencyType: true, dependencyTypesNot: ['type-only'] },
};
)js";

constexpr std::string_view kNoNonPackageJson = R"js('use strict';
module.exports = {
  name: 'no-non-package-json',
  severity: 'error',
  from: {},
  to: { dependencyTypes: ['npm-no-pkg', 'npm-unknown'] },
};
)js";

constexpr std::string_view kNoOrphans = R"js('use strict';
module.exports = {
  name: 'no-orphans',
  severity: 'warn',
  from: {
    orphan: true,
    pathNot: [
      '(^|/)[.][^/]+[.](?:js|cjs|mjs|ts|json)$',
      '[.]d[.](?:c|m)?ts$',
      '(^|/)tsconfig[.]json$',
      '(^|/)(?:babel|webpack)[.]config[.](?:js|cjs|mjs|ts|cts|mts|json)$',
    ].join('|'),
  },
  to: {},
};
)js";

constexpr std::string_view kNotToDeprecated = R"js('use strict';
module.exports = {
  name: 'not-to-deprecated',
  severity: 'warn',
  from: {},
  to: { dependencyTypes: ['deprecated'] },
};
)js";

constexpr std::string_view kNotToUnresolvable = R"js('use strict';
module.exports = {
  name: 'not-to-unresolvable',
  severity: 'error',
  from: {},
  to: { couldNotResolve: true },
};
)js";

constexpr std::array<BuiltinPreset, 10> kPresets = {{
    {"recommended.cjs", kRecommended},
    {"recommended-strict.cjs", kRecommendedStrict},
    {"recommended-warn-only.cjs", kRecommendedWarnOnly},
    {"rules/no-circular.cjs", kNoCircular},
    {"rules/no-deprecated-core.cjs", kNoDeprecatedCore},
    {"rules/no-duplicate-dependency-types.cjs", kNoDuplicateDependencyTypes},
    {"rules/no-non-package-json.cjs", kNoNonPackageJson},
    {"rules/no-orphans.cjs", kNoOrphans},
    {"rules/not-to-deprecated.cjs", kNotToDeprecated},
    {"rules/not-to-unresolvable.cjs", kNotToUnresolvable},
}};

}  // namespace

std::span<const BuiltinPreset> builtin_presets() {
  return kPresets;
}

const BuiltinPreset* find_builtin_preset(std::string_view file_name) {
  for (const BuiltinPreset& preset : kPresets) {
    if (preset.file_name == file_name) {
      return &preset;
    }
  }
  return nullptr;
}

}  // namespace aw::config::js
