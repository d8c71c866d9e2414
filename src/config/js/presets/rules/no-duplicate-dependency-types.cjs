'use strict';
module.exports = {
  name: 'no-duplicate-dep-types',
  severity: 'warn',
  from: {},
  to: { moreThanOneDependencyType: true, dependencyTypesNot: ['type-only'] },
};
