'use strict';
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
