'use strict';
module.exports = {
  name: 'not-to-deprecated',
  severity: 'warn',
  from: {},
  to: { dependencyTypes: ['deprecated'] },
};
