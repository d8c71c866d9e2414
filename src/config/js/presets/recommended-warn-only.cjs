'use strict';
const recommended = require('./recommended.cjs');
module.exports = {
  ...recommended,
  forbidden: recommended.forbidden.map((rule) => ({ ...rule, severity: 'warn' })),
};
