// The page's list of modules to load at once (index.html's modulepreload links) against the
// modules that app.js really imports, directly or through others. A module left off the list
// still loads, only one level of imports later; a name on the list that is no module is a
// request for nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const ui = path.resolve(import.meta.dirname, '../../ui');
const read = (name) => fs.readFileSync(path.join(ui, name), 'utf8');

// Every import in the page's modules names a sibling file: import ... from './x.js'.
function importsOf(name) {
  const source = read(name);
  const found = [...source.matchAll(/^\s*import\b[^'"]*?from\s*['"]\.\/([\w.-]+\.js)['"]/gm)].map((m) => m[1]);
  // Anything else that loads code would escape this walk.
  assert.doesNotMatch(source, /\bimport\s*\(/, `${name} loads a module at run time`);
  assert.equal((source.match(/^\s*import\b/gm) ?? []).length, found.length, `${name} has an import this walk cannot read`);
  return found;
}

function modulesFrom(entry) {
  const seen = new Set();
  const walk = (name) => {
    if (seen.has(name)) return;
    seen.add(name);
    importsOf(name).forEach(walk);
  };
  walk(entry);
  return seen;
}

test('index.html preloads every module the page imports, and nothing else', () => {
  const html = read('index.html');
  const entries = [...html.matchAll(/<script type="module" src="\/([\w.-]+\.js)"><\/script>/g)].map((m) => m[1]);
  assert.deepEqual(entries, ['app.js']);
  const links = [...html.matchAll(/<link rel="modulepreload" href="\/([\w.-]+\.js)">/g)].map((m) => m[1]);
  assert.equal(new Set(links).size, links.length, 'a module is listed twice');
  assert.deepEqual([...links].sort(), [...modulesFrom('app.js')].sort());
  // The list loads nothing the page would not; every module file is one the page uses, apart
  // from the loopback bridge, a classic script of its own.
  const files = fs.readdirSync(ui).filter((name) => name.endsWith('.js'));
  assert.deepEqual(files.filter((name) => !links.includes(name)), ['web-bridge.js']);
});
