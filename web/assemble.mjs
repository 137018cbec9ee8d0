// Builds korvel.html: the page's template with its stylesheet, its scripts
// and the worker's source inlined, the module as base64, and a
// Content-Security-Policy that lets in only these by their hashes. The same
// inputs always give the same bytes.
//
//   node assemble.mjs --html page.html --css page.css --worker worker.js \
//     --wasm korvel.wasm --out korvel.html SCRIPT...
// The SCRIPTs become the page's one script, in the order given.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

function parseArguments(argv) {
  const named = {};
  const scripts = [];
  for (let k = 0; k < argv.length; ++k) {
    if (argv[k].startsWith('--')) {
      named[argv[k].slice(2)] = argv[++k];
    } else {
      scripts.push(argv[k]);
    }
  }
  for (const key of ['html', 'css', 'worker', 'wasm', 'out']) {
    if (typeof named[key] !== 'string') {
      throw new Error(`missing --${key}`);
    }
  }
  if (scripts.length === 0) {
    throw new Error('no script given');
  }
  return { ...named, scripts };
}

// Sources as the HTML parser will hand them to the hash check: line feeds
// only, since the parser turns every CR LF into LF.
function text(path) {
  return readFileSync(path, 'utf8').replace(/\r\n?/g, '\n');
}

function sha256(source) {
  return `'sha256-${createHash('sha256').update(source, 'utf8').digest('base64')}'`;
}

// Text inlined in an element must not end that element early, nor open a
// comment or script state inside a script block.
function inlinable(source, element, path) {
  const lower = source.toLowerCase();
  for (const bad of [`</${element}`, '<!--', '<script']) {
    if (lower.includes(bad)) {
      throw new Error(`${path}: "${bad}" cannot be inlined in <${element}>`);
    }
  }
  return source;
}

function fill(template, values) {
  return template.replace(/@([A-Z]+)@/g, (whole, key) => {
    if (!(key in values)) {
      throw new Error(`the template names @${key}@, which nothing fills`);
    }
    return values[key];
  });
}

const options = parseArguments(process.argv.slice(2));
const style = inlinable(text(options.css), 'style', options.css);
// One script, its parts in a strict block of their own so that nothing of
// the page lands on window.
const script = inlinable(
  `(() => {\n'use strict';\n${options.scripts.map((path) => inlinable(text(path), 'script', path)).join('\n')}})();\n`,
  'script', 'the page script');
const worker = inlinable(text(options.worker), 'script', options.worker);
const module = readFileSync(options.wasm).toString('base64');

const policy = [
  "default-src 'none'",
  `script-src ${sha256(script)} 'wasm-unsafe-eval'`,
  `style-src ${sha256(style)}`,
  'worker-src blob:',
  "connect-src 'none'",
  "img-src 'none'",
  "object-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join('; ');

const page = fill(text(options.html), {
  POLICY: policy, STYLE: style, SCRIPT: script, WORKER: worker, MODULE: module,
});
const partial = `${options.out}.partial`;
writeFileSync(partial, page);
renameSync(partial, options.out);
