'use strict';
module.exports = {
  name: 'no-non-package-json',
  severity: 'error',
  from: {},
  to: { dependencyTypes: ['npm-no-pkg', 'npm-unknown'] },
};
