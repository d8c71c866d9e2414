'use strict';
module.exports = {
  name: 'not-to-unresolvable',
  severity: 'error',
  from: {},
  to: { couldNotResolve: true },
};
