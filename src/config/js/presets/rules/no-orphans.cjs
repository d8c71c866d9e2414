'use strict';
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
