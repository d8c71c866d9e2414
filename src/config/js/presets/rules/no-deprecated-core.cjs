'use strict';
module.exports = {
  name: 'no-deprecated-core',
  severity: 'error',
  from: {},
  to: {
    dependencyTypes: ['core'],
    path: '^(punycode|domain|constants|sys|_linklist|_stream_wrap)$',
  },
};
