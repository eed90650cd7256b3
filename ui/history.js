// The dialog that lists a client's saved versions, newest first, and shows or restores one.
//
// dialog: {client, versions, shown: how many are listed,
//          changes: {[version]: {loading: true} | {files} | {error}},
//          pending: the version whose restore preview is being asked for, or '',
//          error: {version, text} when asking for it failed, or null}
import { el, busyButton } from './dom.js';
import { state, t } from './state.js';
import { modalFrame, closeButton } from './modal.js';
import { fileChanges } from './changes.js';

export const HISTORY_PAGE = 20;

const ACTIONS = ['configure', 'restore', 'restore_keep', 'restore_version', 'codex_connect',
  'codex_disconnect', 'watchdog_repair'];

// What made the copy.
export function versionName(version) {
  if (version.version === 'first') return t('versionFirst');
  return ACTIONS.includes(version.action) ? t(`action_${version.action}`) : t('actionUnknown');
}

// When it was made, in the page's language and the computer's time zone; '' when unknown.
export function versionTime(version) {
  const date = typeof version.time === 'string' ? new Date(version.time) : null;
  if (!date || Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(state.language, { dateStyle: 'medium', timeStyle: 'medium' }).format(date);
}

// The same moment as a person names a version after restoring it: the local date and time,
// digits only; '' when unknown.
export function versionStamp(version) {
  const date = typeof version.time === 'string' ? new Date(version.time) : null;
  if (!date || Number.isNaN(date.getTime())) return '';
  const two = (value) => String(value).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} `
    + `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

function savedFiles(files) {
  if (!Array.isArray(files) || files.length === 0) return null;
  return el('ul', { class: 'version-files' }, files.map((file) => el('li', {},
    el('code', { class: 'path' }, file.path),
    file.exists === false ? el('span', { class: 'tag' }, t('didNotExist')) : null,
    file.same_as_current === true ? el('span', { class: 'tag' }, t('sameAsNow')) : null)));
}

function versionChanges(changes, index) {
  if (!changes || changes.loading) return null;
  if ('error' in changes) return el('p', { class: 'message error' }, changes.error);
  return el('div', { class: 'version-changes' },
    el('p', { class: 'hint' }, t('versionDiffHint')),
    fileChanges(changes.files, `v${index}`));
}

function versionItem(dialog, version, index, { toggleChanges, restoreVersion }) {
  const headingId = `version-${index}-title`;
  const changes = dialog.changes[version.version];
  const loading = Boolean(changes && changes.loading);
  const pending = dialog.pending === version.version;
  const time = versionTime(version);
  return el('li', { class: 'version-item', 'aria-labelledby': headingId, 'data-version': version.version },
    el('div', { class: 'version-head' },
      el('div', { class: 'version-title' },
        el('h3', { id: headingId }, time || versionName(version)),
        time ? el('p', { class: 'small' }, versionName(version)) : null),
      el('div', { class: 'version-actions' },
        busyButton({
          class: 'secondary-button',
          busy: loading,
          'data-focus-key': `history-show-${version.version}`,
          'data-role': 'show-changes',
          onclick: () => toggleChanges(version),
        }, changes && !loading ? t('hideChanges') : t('showChanges')),
        busyButton({
          class: 'secondary-button',
          busy: pending,
          'data-focus-key': `history-restore-${version.version}`,
          'data-role': 'restore-version',
          onclick: () => restoreVersion(version),
        }, t('restoreVersion')))),
    savedFiles(version.files),
    versionChanges(changes, index),
    dialog.error && dialog.error.version === version.version
      ? el('p', { class: 'message error' }, dialog.error.text)
      : null);
}

export function historyDialog(dialog, handlers) {
  const listed = dialog.versions.slice(0, dialog.shown);
  return modalFrame({ className: 'history-dialog', labelledBy: 'history-title', language: state.language, onDismiss: handlers.dismiss },
    el('div', { class: 'dialog-header' },
      el('div', {},
        el('p', { class: 'eyebrow' }, dialog.client.label),
        el('h2', { id: 'history-title' }, t('historyTitle')),
        el('p', { class: 'intro' }, t('historyIntro'))),
      closeButton({ label: t('close'), focusKey: 'history-close', onClick: handlers.dismiss })),
    el('div', { class: 'dialog-body' },
      el('ol', { class: 'versions' },
        listed.map((version, index) => versionItem(dialog, version, index, handlers))),
      dialog.versions.length > dialog.shown
        ? el('button', {
          type: 'button',
          class: 'secondary-button show-more',
          'data-focus-key': 'history-more',
          onclick: handlers.showMore,
        }, t('showMore'))
        : null));
}
