// The files a change touches, each with its unified diff. Diffs come from the backend with
// secrets already masked; they are shown as text only.
import { el } from './dom.js';
import { t } from './state.js';

const CHANGE_TEXTS = {
  create: 'changeCreate',
  modify: 'changeModify',
  delete: 'changeDelete',
  none: 'changeNone',
};

// The kind of each line. "---" and "+++" are file headers only before the first hunk: inside
// one they are a removed "--" line or an added "++" line.
function diffLines(diff) {
  const lines = diff.endsWith('\n') ? diff.slice(0, -1).split('\n') : diff.split('\n');
  let inHunk = false;
  return lines.map((text) => {
    let kind = 'context';
    if (text.startsWith('@@')) {
      kind = 'hunk';
      inHunk = true;
    } else if (!inHunk && (text.startsWith('---') || text.startsWith('+++'))) {
      kind = 'header';
    } else if (text.startsWith('+')) {
      kind = 'add';
    } else if (text.startsWith('-')) {
      kind = 'del';
    } else if (text.startsWith('\\')) {
      kind = 'note';
    }
    return { kind, text };
  });
}

// Focusable, so the keyboard can scroll a long line into view.
function diffBlock(diff, focusKey) {
  return el('pre', { class: 'diff', tabindex: '0', 'data-focus-key': focusKey },
    el('code', { class: 'diff-lines' },
      diffLines(diff).map(({ kind, text }) => el('span', { class: `diff-line ${kind}` }, `${text}\n`))));
}

function fileChange(file, focusKey) {
  const known = Object.hasOwn(CHANGE_TEXTS, file.change);
  let body = null;
  if (file.change !== 'none') {
    if (typeof file.diff === 'string') {
      if (file.diff !== '') body = diffBlock(file.diff, focusKey);
    } else {
      body = el('p', { class: 'small' }, t('diffUnavailable'));
    }
  }
  return el('li', { class: 'file-change' },
    el('div', { class: 'file-head' },
      el('code', { class: 'path' }, file.path),
      el('span', { class: `change ${known ? file.change : 'modify'}` },
        known ? t(CHANGE_TEXTS[file.change]) : String(file.change))),
    body);
}

// `key` tells lists shown side by side apart, for keeping focus across redraws.
export function fileChanges(files, key) {
  if (!Array.isArray(files) || files.length === 0) return el('p', { class: 'hint' }, t('noFiles'));
  return el('ul', { class: 'file-changes' },
    files.map((file, index) => fileChange(file, `diff-${key}-${index}`)));
}

// What the backend checks before acting: each previewed file as it was then, or null when it
// did not exist, so nothing is overwritten that the person has not seen.
export function expectFrom(files) {
  return Object.fromEntries((Array.isArray(files) ? files : [])
    .map((file) => [file.path, file.before_sha256 ?? null]));
}

export function sameValue(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && sameValue(a[key], b[key]));
}
