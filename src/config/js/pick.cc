// The text of the webpack wrapper.
#include "config/js/pick.h"

namespace aw::config::js {

std::string_view webpack_pick_source() {
  return R"js(function pick(m, env, args) {
  const pry = (c) => (typeof c === 'function' ? c(env, args) : Array.isArray(c) ? pry(c[0]) : c);
  const block = (config) => {
    if (config === undefined || config === null) {
      throw new TypeError('the webpack config evaluated to ' + config + ', which has no resolve block');
    }
    return config.resolve ? config.resolve : {};
  };
  const config = pry(m);
  if (config !== null && (typeof config === 'object' || typeof config === 'function') &&
      typeof config.then === 'function') {
    return Promise.resolve(config).then(block);
  }
  return block(config);
})js";
}

}  // namespace aw::config::js
