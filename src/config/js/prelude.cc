// The prelude's text. It is plain JavaScript with no host access beyond the two primitives it
// is handed, so what a configuration can reach is decided by the resolver alone.
#include "config/js/prelude.h"

namespace aw::config::js {

namespace {

// The function runs as soon as the text is evaluated. It copies __aw_resolve and __aw_read into
// constants, so the host must define both beforehand, and replacing the globals later has no
// effect on `require`. __aw_cwd is different: path.resolve reads it at the time of the call, when
// its parts hold no absolute path. resolve works from the last part backwards until it meets a
// root: for ('/r', 'a', '../b') it builds '../b', 'a/../b' and '/r/a/../b', and normalizes that to
// '/r/b'.
constexpr std::string_view kPrelude = R"js((function installSandbox(global) {
  // The host gives exactly two primitives: __aw_resolve(from, specifier), which refuses
  // anything outside the repository, Node built-ins and the network, and __aw_read(target),
  // which reads a resolved file or a built-in preset. There is no process, no timers, no fs
  // and no network here; everything below is plain JavaScript over those two.
  'use strict';
  const resolveHost = global.__aw_resolve;
  const readHost = global.__aw_read;

  function normalizeSegments(segments, absolute) {
    const out = [];
    for (const s of segments) {
      if (s === '' || s === '.') continue;
      if (s === '..') {
        if (out.length > 0 && out[out.length - 1] !== '..') out.pop();
        else if (!absolute) out.push('..');
        continue;
      }
      out.push(s);
    }
    return out;
  }
  function rootOf(p) {
    if (p.startsWith('/')) return '/';
    if (/^[A-Za-z]:\//.test(p)) return p.slice(0, 3);
    return '';
  }

  const path = {
    sep: '/',
    delimiter: ':',
    isAbsolute(p) { return rootOf(String(p)) !== ''; },
    normalize(p) {
      p = String(p);
      const root = rootOf(p);
      const segs = normalizeSegments(p.slice(root.length).split('/'), root !== '');
      let out = root + segs.join('/');
      if (out === '') out = '.';
      if (p.length > root.length && p.endsWith('/') && !out.endsWith('/')) out += '/';
      return out;
    },
    join(...parts) {
      const kept = parts.map(String).filter((s) => s !== '');
      if (kept.length === 0) return '.';
      return path.normalize(kept.join('/'));
    },
    resolve(...parts) {
      let acc = '';
      for (let i = parts.length - 1; i >= 0; i--) {
        const part = String(parts[i]);
        if (part === '') continue;
        acc = acc === '' ? part : part + '/' + acc;
        if (rootOf(acc) !== '') break;
      }
      if (rootOf(acc) === '') acc = global.__aw_cwd + '/' + acc;
      const root = rootOf(acc);
      return root + normalizeSegments(acc.slice(root.length).split('/'), true).join('/');
    },
    dirname(p) {
      p = String(p);
      const root = rootOf(p);
      let end = p.length;
      while (end > root.length && p[end - 1] === '/') end--;
      const cut = p.lastIndexOf('/', end - 1);
      if (cut < 0) return '.';
      if (cut < root.length) return root;
      return p.slice(0, cut);
    },
    basename(p, ext) {
      p = String(p);
      let end = p.length;
      while (end > 0 && p[end - 1] === '/') end--;
      const base = p.slice(p.lastIndexOf('/', end - 1) + 1, end);
      if (ext !== undefined) {
        ext = String(ext);
        if (base.endsWith(ext) && base !== ext) return base.slice(0, base.length - ext.length);
      }
      return base;
    },
    extname(p) {
      const base = path.basename(p);
      const dot = base.lastIndexOf('.');
      return dot <= 0 ? '' : base.slice(dot);
    },
    relative(from, to) {
      const a = path.resolve(from).split('/').filter((s) => s !== '');
      const b = path.resolve(to).split('/').filter((s) => s !== '');
      let i = 0;
      while (i < a.length && i < b.length && a[i] === b[i]) i++;
      const out = [];
      for (let j = i; j < a.length; j++) out.push('..');
      for (let j = i; j < b.length; j++) out.push(b[j]);
      return out.join('/');
    },
    parse(p) {
      p = String(p);
      const base = path.basename(p);
      const ext = path.extname(p);
      return { root: rootOf(p), dir: path.dirname(p), base, ext,
               name: base.slice(0, base.length - ext.length) };
    },
    format(o) {
      const base = o.base || (o.name || '') + (o.ext || '');
      return o.dir ? o.dir + '/' + base : base;
    },
  };
  path.posix = path;

  const scheme = /^[A-Za-z][A-Za-z0-9+.-]*:/;
  class URL {
    constructor(input, base) {
      const text = String(input);
      let href;
      if (scheme.test(text)) {
        href = text;
      } else if (base !== undefined) {
        const b = typeof base === 'string' ? base : String(base.href);
        if (!b.startsWith('file://')) {
          throw new TypeError('Only file: URLs are available in the configuration sandbox');
        }
        const basePath = b.slice(7);
        let joined;
        if (text.startsWith('/')) joined = text;
        else if (basePath.endsWith('/')) joined = basePath + text;
        else joined = basePath.slice(0, basePath.lastIndexOf('/') + 1) + text;
        href = 'file://' + path.normalize(joined);
      } else {
        throw new TypeError('Invalid URL: ' + text);
      }
      this.href = href;
      const m = scheme.exec(href);
      if (m) {
        this.protocol = m[0];
        let rest = href.slice(m[0].length);
        if (rest.startsWith('//')) {
          rest = rest.slice(2);
          const slash = rest.indexOf('/');
          this.host = slash < 0 ? rest : rest.slice(0, slash);
          this.pathname = slash < 0 ? '' : rest.slice(slash);
        } else {
          this.host = '';
          this.pathname = rest;
        }
      } else {
        this.protocol = '';
        this.host = '';
        this.pathname = '';
      }
      this.hostname = this.host;
    }
    toString() { return this.href; }
    toJSON() { return this.href; }
  }

  function fileURLToPath(url) {
    const href = typeof url === 'string' ? url : String(url.href);
    if (!href.startsWith('file://')) throw new TypeError('The URL must be of scheme file');
    let p = decodeURIComponent(href.slice(7));
    if (/^\/[A-Za-z]:\//.test(p)) p = p.slice(1);
    return p;
  }
  function pathToFileURL(p) {
    let abs = path.resolve(p);
    if (!abs.startsWith('/')) abs = '/' + abs;
    return new URL('file://' + encodeURI(abs));
  }
  const url = { URL, fileURLToPath, pathToFileURL };

  // "line:column" of a syntax error the engine found in a module's text, else ''. The engine
  // tells the line (two more in a function body, whose text it places after a header of two
  // lines); the column is where the faulty token starts: the shortest prefix of the text that
  // ends on that line and fails as the whole text does holds its first character. A character
  // no text may hold follows each prefix on a line of its own, so that a prefix that stops
  // before the faulty token fails on that next line instead.
  function syntaxPlace(text, error) {
    const fails = (prefix) => {
      try {
        new Function('exports', 'require', 'module', '__filename', '__dirname',
                     prefix + '\n\u0001');
        return false;
      } catch (e) {
        return e !== null && typeof e === 'object' && e.message === error.message &&
               e.lineNumber === error.lineNumber;
      }
    };
    const line = typeof error.lineNumber === 'number' ? error.lineNumber - 2 : 0;
    if (line < 1) return '';
    let start = 0;
    for (let n = 1; n < line; n++) {
      const next = text.indexOf('\n', start);
      if (next < 0) return String(line);
      start = next + 1;
    }
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    if (!fails(text.slice(0, end))) return String(line);
    let low = start, high = end;  // the prefix up to `high` fails; the one up to `low` may not
    while (low < high) {
      const mid = Math.floor((low + high) / 2);
      if (mid > start && fails(text.slice(0, mid))) high = mid; else low = mid + 1;
    }
    return line + ':' + Math.max(high - start, 1);
  }

  const cache = new Map();
  function makeRequire(fromFile) {
    const require = (specifier) => load(resolveHost(fromFile, String(specifier)));
    require.resolve = (specifier) => resolveHost(fromFile, String(specifier));
    require.cache = {};
    return require;
  }
  function load(target) {
    if (target === 'aw:path') return path;
    if (target === 'aw:url') return url;
    const entry = cache.get(target);
    if (entry !== undefined) return entry.exports;
    return run(target, readHost(target));
  }
  function run(target, text) {
    if (target.endsWith('.json')) {
      let value;
      try {
        value = JSON.parse(text);
      } catch (e) {
        if (e === null || typeof e !== 'object') throw e;
        const err = new SyntaxError(target + ': ' + e.message);
        err.cause = e;
        throw err;
      }
      cache.set(target, { exports: value });
      return value;
    }
    if (target.endsWith('.mjs')) {
      throw new Error(target + ' is an ES module; import it rather than require it');
    }
    const module = { exports: {}, id: target, filename: target, loaded: false };
    cache.set(target, module);
    let body;
    try {
      body = new Function('exports', 'require', 'module', '__filename', '__dirname', text);
    } catch (e) {
      cache.delete(target);
      // Out of memory, the engine may have had no room for an error and thrown null: that
      // goes on as it is, and is told as out of memory.
      if (e === null || typeof e !== 'object') throw e;
      const place = syntaxPlace(text, e);
      const err = new SyntaxError(target + (place ? ':' + place : '') + ': ' + e.message);
      err.cause = e;
      throw err;
    }
    body.call(module.exports, module.exports, makeRequire(target), module, target,
              path.dirname(target));
    module.loaded = true;
    return module.exports;
  }

  // The engine's JSON.stringify descends into nested values by native recursion that never
  // looks at the stack, so a deeply nested value would overflow it and kill the process. The
  // engine does check the stack on every function call, and a replacer function is called once
  // per value: given one always, the overflow becomes the engine's catchable "stack overflow".
  // A replacer list is applied by such a function, with the list's key order.
  const nativeStringify = JSON.stringify;
  const passValue = (key, value) => value;
  const boxes = [Number, String, Boolean];
  if (typeof BigInt === 'function') boxes.push(BigInt);
  function isBoxedPrimitive(v) {
    for (const box of boxes) {
      try {
        box.prototype.valueOf.call(v);
        return true;
      } catch (e) {
        // not this kind of box
      }
    }
    return false;
  }
  function keyList(list) {
    const keys = [];
    const seen = new Set();
    for (let i = 0; i < list.length; i++) {
      const item = list[i];
      let key;
      if (typeof item === 'string') key = item;
      else if (typeof item === 'number') key = String(item);
      else if (typeof item === 'object' && item !== null && isBoxedPrimitive(item) &&
               (typeof item.valueOf() === 'string' || typeof item.valueOf() === 'number')) {
        key = String(item);
      } else continue;
      if (!seen.has(key)) {
        seen.add(key);
        keys.push(key);
      }
    }
    return keys;
  }
  function stringify(value, replacer, space) {
    let each = passValue;
    if (typeof replacer === 'function') {
      each = replacer;
    } else if (Array.isArray(replacer)) {
      const keys = keyList(replacer);
      each = (key, v) => {
        if (typeof v !== 'object' || v === null || Array.isArray(v) || isBoxedPrimitive(v)) {
          return v;
        }
        const picked = {};
        for (const k of keys) {
          Object.defineProperty(picked, k, { value: v[k], enumerable: true, writable: true,
                                             configurable: true });
        }
        return picked;
      };
    }
    return nativeStringify(value, each, space);
  }
  Object.defineProperty(JSON, 'stringify', { value: stringify, writable: true,
                                             configurable: true, enumerable: false });

  const silent = () => undefined;
  global.console = { log: silent, info: silent, warn: silent, error: silent, debug: silent };
  global.URL = URL;
  global.__aw_path = path;
  global.__aw_url = url;
  global.__aw_load_cjs = load;
  global.__aw_run_cjs = run;
})(globalThis);
)js";

}  // namespace

// Each `require` is bound to the file it was made for, so the host resolves specifiers relative to
// that file. `load` answers aw:path and aw:url itself, then looks in the cache, and only then
// reads and runs the target. `run` puts a module in the cache before its body executes: two
// modules that require each other get the exports filled so far instead of recursing without end.
// A text that does not compile is taken out again. Of the two entry points left for the host,
// __aw_load_cjs consults the cache, while __aw_run_cjs takes the text directly.
std::string_view sandbox_prelude() {
  return kPrelude;
}

}  // namespace aw::config::js
