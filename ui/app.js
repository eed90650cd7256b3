// The page's state changes: start-up, the client actions, the dialogs, and the wiring.
import { LANGUAGES, STARTUP_COMMANDS } from './lists.js';
import { backend, invoke, errorText } from './bridge.js';
import { focusByKey, keepingFocus, copyText } from './dom.js';
import { state, t, sentences } from './state.js';
import { renderStaticTexts, renderLanguages, renderForm, renderFeedback } from './page.js';
import { renderClients, mainActionLabel, cardResultText } from './cards.js';
import { beginModal, endModal } from './modal.js';
import { guideDialog } from './guide.js';
import { previewDialog } from './preview.js';
import { historyDialog, versionName, versionTime, HISTORY_PAGE } from './history.js';
import { expectFrom, sameValue } from './changes.js';

/* ============================================================== rendering ================ */

const cardHandlers = {
  connect: (client, button) => connectClient(client, button),
  restore: (client, button) => restoreClient(client, button),
  preview: (client, button) => previewClient(client, button),
  history: (client, button) => openHistory(client, button),
  guide: (tab, button) => openGuide(tab, button),
  copy: (focusKey, text) => copyValue(focusKey, text),
};

function renderCards() {
  renderClients(cardHandlers);
}

function render() {
  renderStaticTexts();
  renderLanguages(switchLanguage);
  renderForm();
  renderCards();
  renderFeedback();
  renderDialog();
}

const focusKeyOf = (button) => (button && button.dataset ? button.dataset.focusKey : undefined);

// A button that had focus loses it while the card is busy; it gets it back afterwards.
function refocus(focusKey) {
  if (!focusKey || state.dialog) return;
  const active = document.activeElement;
  if (active && active !== document.body) return;
  focusByKey(focusKey);
}

/* ============================================================== dialogs ================== */

function buildDialog(dialog) {
  switch (dialog.kind) {
    case 'guide':
      return guideDialog(dialog.tab, { select: (tab) => openGuide(tab), close: closeDialog, openLink });
    case 'preview':
      return previewDialog(dialog, { dismiss: dismissDialog });
    default:
      return historyDialog(dialog, {
        dismiss: dismissDialog,
        showMore: () => showMoreVersions(dialog),
        toggleChanges: (version) => toggleChanges(dialog, version),
        restoreVersion: (version) => previewVersion(dialog, version),
      });
  }
}

// The dialog drawn last: drawing the same one again keeps its scroll position.
let drawnDialog = null;

function renderDialog() {
  const root = document.getElementById('dialog-root');
  const dialog = state.dialog;
  const body = root.querySelector('.dialog-body');
  const scrollTop = dialog !== null && dialog === drawnDialog && body ? body.scrollTop : 0;
  drawnDialog = dialog;
  if (dialog === null) {
    root.replaceChildren();
    return;
  }
  keepingFocus(() => {
    root.replaceChildren(buildDialog(dialog));
    root.querySelector('.dialog-body').scrollTop = scrollTop;
  });
}

// Shows a dialog, in place of the open one if any. Focus goes to `focusKey`, else to the
// dialog's own first choice, else to its close button.
function showDialog(dialog, { opener, focusKey } = {}) {
  state.dialog = dialog;
  beginModal(opener, dismissDialog);
  renderDialog();
  if (focusKey && focusByKey(focusKey)) return;
  const root = document.getElementById('dialog-root');
  const target = root.querySelector('[data-autofocus]') ?? root.querySelector('.dialog-close');
  if (target) target.focus();
}

// Escape, Cancel, the close button and the backdrop; a preview opened from the history goes
// back to it.
function dismissDialog() {
  const dialog = state.dialog;
  if (dialog && dialog.back) {
    showDialog(dialog.back, { focusKey: dialog.backFocus });
    return;
  }
  closeDialog();
}

function closeDialog() {
  if (state.dialog === null) return;
  state.dialog = null;
  renderDialog();
  endModal();
}

function openGuide(tab, opener) {
  if (state.dialog && state.dialog.kind === 'guide') {
    // Another tab is another page of the guide: it starts at the top.
    state.dialog = { kind: 'guide', tab };
    renderDialog();
    return;
  }
  showDialog({ kind: 'guide', tab }, { opener });
}

/* ============================================================== start-up ================= */

async function refreshClients() {
  state.clients = await invoke('connector_tools_status', {});
  render();
  askHistories();
}

// Every written client's saved versions, all asked at once after each refresh. An answer from an
// older round is dropped; a failure only hides the History button.
let historyRound = 0;

function askHistories() {
  const round = ++historyRound;
  const tools = state.clients.filter((client) => !client.manual).map((client) => client.id);
  for (const id of Object.keys(state.histories)) {
    if (!tools.includes(id)) delete state.histories[id];
  }
  for (const id of tools) {
    const settle = (versions) => {
      if (round !== historyRound) return;
      if (Array.isArray(versions)) state.histories[id] = versions;
      else delete state.histories[id];
      renderCards();
    };
    invoke('connector_history', { tool: id }).then(settle, () => settle(null));
  }
}

const offered = (code) => LANGUAGES.some((language) => language.code === code);

// The saved language, else the system's when the page has it; Russian otherwise. A language
// found this way is not saved: only a choice made on the page is.
function startLanguage(saved) {
  if (typeof saved === 'string' && saved !== '') return offered(saved) ? saved : 'ru';
  const system = typeof navigator.language === 'string' ? navigator.language : '';
  const primary = system.split(/[-_]/)[0].toLowerCase();
  return offered(primary) ? primary : 'ru';
}

async function start() {
  render();
  let answers;
  try {
    answers = await Promise.all(STARTUP_COMMANDS.map((cmd) => invoke(cmd, {})));
  } catch (error) {
    // None of the answers is applied; the clients keep showing the loading line.
    state.error = errorText(error);
    render();
    return;
  }
  const [baseUrl, defaultModel, savedKey, savedModel, savedLanguage] = answers;
  state.baseUrl = baseUrl;
  state.model = typeof savedModel === 'string' && savedModel !== '' ? savedModel : defaultModel;
  if (typeof savedKey === 'string' && savedKey !== '') state.apiKey = savedKey;
  state.language = startLanguage(savedLanguage);
  render();
  try {
    await refreshClients();
  } catch (error) {
    state.error = errorText(error);
    render();
  }
}

/* ============================================================== actions ================== */

function clearFeedback() {
  state.message = '';
  state.error = '';
}

function setResult(client, detail, failed) {
  state.results[client.id] = { text: cardResultText(client, detail), failed };
}

// What an action says: `message` on the bottom line, `detail` on the client's card.
const said = (client, detail) => ({ message: `${client.label}: ${detail}`, detail });

// The list is asked again after every action, failed or not: a failed step may come after one
// that changed things (an install that worked before a configure that did not). The first
// error stays the one shown.
async function refreshAfter(failed) {
  try {
    await refreshClients();
  } catch (error) {
    if (!failed) state.error = errorText(error);
  }
}

// One client action: the card is busy throughout; `work` returns what it says, which stays
// even when the refresh after it fails.
async function runAction(client, work, focusKey) {
  state.busy = client.id;
  state.busyRole = 'action';
  delete state.results[client.id];
  render();
  let failed = false;
  try {
    const { message, detail } = await work();
    state.message = message;
    setResult(client, detail, false);
  } catch (error) {
    failed = true;
    state.error = errorText(error);
    setResult(client, state.error, true);
  }
  try {
    render();
    await refreshAfter(failed);
  } finally {
    state.busy = '';
    state.busyRole = '';
    render();
    refocus(focusKey);
  }
}

// Asks what an action would change, with the card busy meanwhile; null once the error shows.
async function askPreview(client, args, role, focusKey) {
  state.busy = client.id;
  state.busyRole = role;
  render();
  try {
    return await invoke('connector_preview_change', args);
  } catch (error) {
    state.error = errorText(error);
    setResult(client, state.error, true);
    render();
    await refreshAfter(true);
    return null;
  } finally {
    state.busy = '';
    state.busyRole = '';
    render();
    refocus(focusKey);
  }
}

// The key, model and address as they are when the button is pressed; null once errNoKey shows,
// with the key field focused and marked until something is typed in it.
function connectRequest() {
  if (state.apiKey.trim() === '') {
    state.error = t('errNoKey');
    state.keyInvalid = true;
    render();
    document.getElementById('api-key').focus();
    return null;
  }
  return { apiKey: state.apiKey, model: state.model, baseUrl: state.baseUrl };
}

// `expect` is given when acting from a preview: the backend refuses if the files changed since.
async function connectWork(client, { apiKey, model, baseUrl }, expect) {
  const checked = (args) => (expect ? { ...args, expect } : args);
  if (!client.installed) {
    await invoke('connector_install_tool', { tool: client.id });
  }
  if (client.id === 'codex') {
    const result = await invoke('codex_connect', checked({ openaiBaseUrl: baseUrl, model, apiKey }));
    rememberKey(apiKey);
    return said(client, result.config_path);
  }
  const result = await invoke('connector_configure_tool', checked({ tool: client.id, apiKey, model }));
  rememberKey(apiKey);
  if (client.manual) {
    // The backend's instructions are English only; the card shows the page's own steps.
    state.stepsShown.add(client.id);
    return { message: `${client.label}: ${t('stepsOnCard')}`, detail: t('stepsAbove') };
  }
  return said(client, result.detail);
}

// The next start fills the key in again. Keeping it is a convenience: a keyring that cannot be
// reached is not the connect's failure.
function rememberKey(apiKey) {
  invoke('remember_korvel_api_key', { apiKey }).catch(() => {});
}

async function connectClient(client, button) {
  clearFeedback();
  const request = connectRequest();
  if (!request) return;
  await runAction(client, () => connectWork(client, request), focusKeyOf(button));
}

async function previewClient(client, button) {
  clearFeedback();
  const request = connectRequest();
  if (!request) return;
  const focusKey = focusKeyOf(button);
  const args = client.id === 'codex'
    ? { action: 'codex_connect', openaiBaseUrl: request.baseUrl, model: request.model, apiKey: request.apiKey }
    : { action: 'configure', tool: client.id, apiKey: request.apiKey, model: request.model };
  const preview = await askPreview(client, args, 'preview', focusKey);
  if (!preview) return;
  const { files } = preview;
  showDialog({
    kind: 'preview',
    client,
    title: () => t('previewTitle'),
    intro: () => t('previewIntro'),
    outcomes: [{
      label: () => mainActionLabel(client),
      files,
      primary: true,
      act: () => {
        closeDialog();
        runAction(client, () => connectWork(client, request, expectFrom(files)), focusKey);
      },
    }],
  }, { opener: button });
}

async function restoreWork(client, keep, expect) {
  if (client.id === 'codex') {
    const restoredFrom = await invoke('codex_disconnect', { keep, expect });
    let line = t('nothing');
    if (keep) line = t('restoredKeep');
    else if (typeof restoredFrom === 'string' && restoredFrom !== '') line = t('restored');
    // Disconnecting Codex also forgets the saved key.
    line = sentences(line, t('keyForgottenToo'));
    return { message: line, detail: line };
  }
  const result = await invoke('connector_restore_tool', { tool: client.id, keep, expect });
  return said(client, result.detail);
}

// Still one click when both ways to restore lead to the same files; otherwise the person picks
// one, seeing what each would do.
async function restoreClient(client, button) {
  clearFeedback();
  const focusKey = focusKeyOf(button);
  const args = client.id === 'codex' ? { action: 'codex_disconnect' } : { action: 'restore', tool: client.id };
  const preview = await askPreview(client, args, 'action', focusKey);
  if (!preview) return;
  const { files, keep_files: keepFiles } = preview;
  const restore = (keep, chosen) =>
    runAction(client, () => restoreWork(client, keep, expectFrom(chosen)), focusKey);
  if (!Array.isArray(keepFiles) || sameValue(files, keepFiles)) {
    await restore(false, files);
    return;
  }
  showDialog({
    kind: 'preview',
    client,
    title: () => t('restore'),
    intro: () => t('restoreIntro'),
    outcomes: [
      {
        label: () => t('restoreFirst'),
        hint: () => t('restoreFirstHint'),
        files,
        primary: false,
        act: () => {
          closeDialog();
          restore(false, files);
        },
      },
      {
        label: () => t('restoreKeep'),
        hint: () => t('restoreKeepHint'),
        files: keepFiles,
        primary: true,
        act: () => {
          closeDialog();
          restore(true, keepFiles);
        },
      },
    ],
  }, { opener: button });
}

/* ============================================================== history ================== */

function openHistory(client, button) {
  showDialog({
    kind: 'history',
    client,
    versions: state.histories[client.id] ?? [],
    shown: HISTORY_PAGE,
    changes: {},
    pending: '',
    error: null,
    focusKey: focusKeyOf(button),
  }, { opener: button });
}

function showMoreVersions(dialog) {
  const first = dialog.versions[dialog.shown];
  dialog.shown += HISTORY_PAGE;
  renderDialog();
  // The button may be gone now; the first version just listed takes focus.
  if (first) focusByKey(`history-show-${first.version}`);
}

async function toggleChanges(dialog, version) {
  const key = version.version;
  const current = dialog.changes[key];
  if (current && current.loading) return;
  if (current) {
    delete dialog.changes[key];
    renderDialog();
    return;
  }
  dialog.changes[key] = { loading: true };
  renderDialog();
  let changes;
  try {
    const result = await invoke('connector_diff_version', { tool: dialog.client.id, version: key });
    changes = { files: result ? result.files : [] };
  } catch (error) {
    changes = { error: errorText(error) };
  }
  dialog.changes[key] = changes;
  if (state.dialog === dialog) renderDialog();
}

// Restoring a version goes through its preview; Cancel there comes back to the list.
async function previewVersion(dialog, version) {
  if (dialog.pending) return;
  const { client } = dialog;
  dialog.pending = version.version;
  dialog.error = null;
  renderDialog();
  let preview = null;
  try {
    preview = await invoke('connector_preview_change', { action: 'restore_version', tool: client.id, version: version.version });
  } catch (error) {
    dialog.error = { version: version.version, text: errorText(error) };
  }
  dialog.pending = '';
  if (state.dialog !== dialog) return;
  if (!preview) {
    renderDialog();
    return;
  }
  const { files } = preview;
  showDialog({
    kind: 'preview',
    client,
    title: () => t('previewTitle'),
    intro: () => t('previewIntro'),
    note: () => [versionTime(version), versionName(version)].filter(Boolean).join(' · '),
    outcomes: [{
      label: () => t('restoreVersion'),
      files,
      primary: true,
      act: () => {
        closeDialog();
        clearFeedback();
        runAction(client, async () => {
          const result = await invoke('connector_restore_version', {
            tool: client.id, version: version.version, expect: expectFrom(files),
          });
          return said(client, result.detail);
        }, dialog.focusKey);
      },
    }],
    back: dialog,
    backFocus: `history-restore-${version.version}`,
  });
}

/* ============================================================== settings ================= */

function switchLanguage(code) {
  state.language = code;
  render();
  backend().invoke('set_ui_language', { lang: code }).catch(() => {});
}

async function forgetKey() {
  clearFeedback();
  state.apiKey = '';
  state.keyInvalid = false;
  render();
  try {
    await invoke('forget_korvel_api_key', {});
    state.message = t('keyForgotten');
  } catch (error) {
    state.error = errorText(error);
  }
  renderFeedback();
}

// "Copied" shows on the button for two seconds, or until another value is copied.
let copiedTimer = 0;

async function copyValue(focusKey, text) {
  if (!(await copyText(text))) return;
  state.copied = focusKey;
  renderCards();
  clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => {
    state.copied = '';
    renderCards();
  }, 2000);
}

async function openLink(url) {
  try {
    await backend().openUrl(url);
  } catch (error) {
    state.error = errorText(error);
    renderFeedback();
  }
}

/* ============================================================== wiring =================== */

function init() {
  document.getElementById('api-key').addEventListener('input', (event) => {
    state.apiKey = event.target.value;
    if (state.keyInvalid) {
      state.keyInvalid = false;
      renderForm();
    }
  });
  document.getElementById('model').addEventListener('change', (event) => {
    state.model = event.target.value;
    // The cards say what connect would set.
    renderCards();
  });
  document.getElementById('forget-key').addEventListener('click', forgetKey);
  document.getElementById('guide-button').addEventListener('click', (event) => {
    openGuide('overview', event.currentTarget);
  });
  start();
}

// A module runs after parsing, before DOMContentLoaded; the check covers being run later.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();
