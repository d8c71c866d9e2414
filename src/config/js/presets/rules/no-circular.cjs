'use strict';
module.exports = {
  name: 'no-circular',
  severity: 'error',
  from: {},
  to: { circular: true },
};
