// What the cards do: connect, preview and restore a client, each with its card busy meanwhile,
// and asking for the clients again afterwards.
import { hookOf } from './lists.js';
import { invoke, errorText } from './bridge.js';
import { focusByKey } from './dom.js';
import { state, t, format, sentences } from './state.js';
import { mainActionLabel, cardResultText, modelName, showProgress } from './cards.js';
import { render, renderCards } from './render.js';
import { renderFeedback } from './page.js';
import { showDialog, closeDialog, actionPreview } from './dialogs.js';
import { expectFrom, sameValue } from './changes.js';

export const focusKeyOf = (button) => (button && button.dataset ? button.dataset.focusKey : undefined);

// A row whose `connect` hook is 'codex' connects, previews and restores through Codex's own
// commands; the other rows through the tool commands.
const viaCodex = (client) => hookOf(client, 'connect', 'tool') === 'codex';

// A button that had focus loses it while the card is busy; it gets it back afterwards.
function refocus(focusKey) {
  if (!focusKey || state.dialog) return;
  const active = document.activeElement;
  if (active && active !== document.body) return;
  focusByKey(focusKey);
}

/* ============================================================== the clients ============== */

// Each ask for the clients has a number, and each action counts as it starts. An answer is
// applied only when it is the newest ask's and no action started after it went out: an older one
// may tell of the files as they were before that action.
let statusAsked = 0;
let statusAnswered = 0;
let actionsStarted = 0;

// `fresh` has the backend probe every program again instead of reusing the answers it kept for
// unchanged ones; the cards keep their state meanwhile and say they are checking. A dropped
// answer, or a dropped failure, settles quietly.
export async function refreshClients({ fresh = false } = {}) {
  const ask = ++statusAsked;
  const round = actionsStarted;
  if (state.checking !== fresh) {
    state.checking = fresh;
    renderCards();
  }
  let clients;
  let failure = null;
  try {
    clients = await invoke('connector_tools_status', fresh ? { fresh: true } : {});
  } catch (error) {
    failure = { error };
  }
  if (ask !== statusAsked) return;
  statusAnswered = ask;
  if (round !== actionsStarted) return;
  state.checking = false;
  if (failure) {
    renderCards();
    throw failure.error;
  }
  state.clients = clients;
  render();
  askHistories();
}

// What the person asks for (Refresh, F5) and what the window's return brings. Nothing starts
// while a card is busy: the refresh after its action comes anyway. A plain ask is not sent while
// another is out, which answers as well. A failure shows unless an error already does.
export function refreshWhenAsked({ fresh = false } = {}) {
  if (state.busy !== '') return;
  if (!fresh && statusAnswered !== statusAsked) return;
  if (fresh) {
    clearFeedback();
    renderFeedback();
  }
  refreshClients({ fresh }).catch((error) => {
    if (!state.error) state.error = errorText(error);
    renderFeedback();
  });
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

/* ============================================================== running ================== */

export function clearFeedback() {
  state.message = '';
  state.error = '';
}

function setResult(client, detail, failed) {
  state.results[client.id] = { text: cardResultText(client, detail), failed };
}

// A client file that does not read is left alone; the person is told the two ways out. A string
// or a comment never closed is refused before the JSON parser sees the file.
const INVALID_CONFIG = 'Refusing to replace invalid config ';
const UNCLOSED = [': unterminated string', ': unterminated block comment'];

function actionError(error) {
  const text = errorText(error);
  if (!text.startsWith(INVALID_CONFIG) && !UNCLOSED.some((end) => text.endsWith(end))) return text;
  // The backend's refusal ends without a full stop; the way out is a sentence of its own.
  return sentences(/[.!?。]$/.test(text) ? text : `${text}.`, t('invalidConfigHint'));
}

// What a long action runs now: its step and since when, redrawn each second on the busy card.
let progressTimer = 0;

function enterStep(step) {
  state.progress = { step, since: Date.now() };
  clearInterval(progressTimer);
  progressTimer = setInterval(showProgress, 1000);
  renderCards();
}

function leaveSteps() {
  clearInterval(progressTimer);
  progressTimer = 0;
  state.progress = null;
}

// What an action says: `message` on the bottom line, `detail` on the client's card.
export const said = (client, detail) => ({ message: `${client.label}: ${detail}`, detail });

// The list is asked again after every action, failed or not: a failed step may come after one
// that changed things (an install that worked before a configure that did not). The first
// error stays the one shown. After an install no kept answer is trusted: `fresh` probes anew.
async function refreshAfter(failed, fresh = false) {
  try {
    await refreshClients({ fresh });
  } catch (error) {
    if (!failed) state.error = errorText(error);
  }
}

// One client action: the card is busy throughout; `work` returns what it says, which stays
// even when the refresh after it fails. `work` is handed `steps`, where it notes an install.
// A status ask still out is dropped when it answers: it went out before the action.
export async function runAction(client, work, focusKey) {
  actionsStarted += 1;
  state.checking = false;
  state.busy = client.id;
  state.busyRole = 'action';
  delete state.results[client.id];
  render();
  let failed = false;
  const steps = { installed: false };
  try {
    const { message, detail } = await work(steps);
    state.message = message;
    setResult(client, detail, false);
  } catch (error) {
    failed = true;
    state.error = actionError(error);
    setResult(client, state.error, true);
  }
  leaveSteps();
  try {
    render();
    await refreshAfter(failed, steps.installed);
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
    state.error = actionError(error);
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
// An install is noted in `steps` before it is asked for, as a failed one may have changed things too.
async function connectWork(client, { apiKey, model, baseUrl }, steps, expect) {
  const checked = (args) => (expect ? { ...args, expect } : args);
  if (!client.installed) {
    steps.installed = true;
    enterStep('install');
    await invoke('connector_install_tool', { tool: client.id });
  }
  enterStep('connect');
  const both = format('installedConfigured', { label: client.label });
  if (viaCodex(client)) {
    await invoke('codex_connect', checked({ openaiBaseUrl: baseUrl, model, apiKey }));
    remember(apiKey, model);
    const line = steps.installed ? both : format('codexConnected', { model: modelName(model) });
    return { message: line, detail: line };
  }
  const result = await invoke('connector_configure_tool', checked({ tool: client.id, apiKey, model }));
  remember(apiKey, model);
  if (client.manual) {
    // The backend's instructions are English only; the card shows the page's own steps.
    state.stepsShown.add(client.id);
    return { message: `${client.label}: ${t('stepsOnCard')}`, detail: t('stepsAbove') };
  }
  return steps.installed ? { message: both, detail: both } : said(client, result.detail);
}

// The next start fills the key and the model in again. Keeping them is a convenience: a keyring
// or a folder that cannot be reached is not the connect's failure.
function remember(apiKey, model) {
  invoke('remember_korvel_api_key', { apiKey }).catch(() => {});
  invoke('remember_korvel_model', { model }).catch(() => {});
}

export async function connectClient(client, button) {
  clearFeedback();
  const request = connectRequest();
  if (!request) return;
  await runAction(client, (steps) => connectWork(client, request, steps), focusKeyOf(button));
}

export async function previewClient(client, button) {
  clearFeedback();
  const request = connectRequest();
  if (!request) return;
  const focusKey = focusKeyOf(button);
  const args = viaCodex(client)
    ? { action: 'codex_connect', openaiBaseUrl: request.baseUrl, model: request.model, apiKey: request.apiKey }
    : { action: 'configure', tool: client.id, apiKey: request.apiKey, model: request.model };
  const preview = await askPreview(client, args, 'preview', focusKey);
  if (!preview) return;
  const { files } = preview;
  showDialog(actionPreview(client, {
    label: () => mainActionLabel(client),
    files,
    act: () => runAction(client, (steps) => connectWork(client, request, steps, expectFrom(files)), focusKey),
  }), { opener: button });
}

async function restoreWork(client, keep, expect) {
  if (viaCodex(client)) {
    const restoredFrom = await invoke('codex_disconnect', { keep, expect });
    let line = t('nothing');
    if (keep) line = restoredFrom === null ? t('nothingKeep') : t('restoredKeep');
    else if (typeof restoredFrom === 'string' && restoredFrom !== '') line = t('restored');
    return { message: line, detail: line };
  }
  const result = await invoke('connector_restore_tool', { tool: client.id, keep, expect });
  return said(client, result.detail);
}

// What the dialog says of the files a restore would replace whole; null when there are none.
function unreadableNote(paths) {
  const named = Array.isArray(paths) ? paths.filter((path) => typeof path === 'string' && path !== '') : [];
  if (named.length === 0) return null;
  return () => sentences(...named.map((path) => format('unreadableNote', { path })));
}

// Still one click when both ways to restore lead to the same files; otherwise the person picks
// one, seeing what each would do.
export async function restoreClient(client, button) {
  clearFeedback();
  const focusKey = focusKeyOf(button);
  const args = viaCodex(client) ? { action: 'codex_disconnect' } : { action: 'restore', tool: client.id };
  const preview = await askPreview(client, args, 'action', focusKey);
  if (!preview) return;
  const { files, keep_files: keepFiles } = preview;
  const restore = (keep, chosen) =>
    runAction(client, () => restoreWork(client, keep, expectFrom(chosen)), focusKey);
  const twoWays = Array.isArray(keepFiles) && !sameValue(files, keepFiles);
  const unreadable = unreadableNote(preview.unreadable);
  if (!twoWays && !unreadable) {
    await restore(false, files);
    return;
  }
  const first = {
    label: () => t('restoreFirst'),
    hint: () => t('restoreFirstHint'),
    files,
    primary: !twoWays,
    act: () => {
      closeDialog();
      restore(false, files);
    },
  };
  if (!twoWays) {
    // A file that does not read as JSON is replaced whole: the person sees it before it happens.
    showDialog({ kind: 'preview', client, title: () => t('restore'), intro: unreadable, outcomes: [first] }, { opener: button });
    return;
  }
  showDialog({
    kind: 'preview',
    client,
    title: () => t('restore'),
    intro: () => t('restoreIntro'),
    note: unreadable,
    outcomes: [
      first,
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


/* ============================================================== checks ================== */

// What a key check's answer says: accepted, refused (401 or 403), or nothing reached.
export function keyCheckText(check) {
  if (check.ok === true) return format('keyAccepted', { count: Array.isArray(check.models) ? check.models.length : 0 });
  const status = Number.isInteger(check.status) ? check.status : null;
  if (status === 401 || status === 403) return format('keyRefused', { status });
  const reason = status !== null ? format('gatewayAnswered', { status }) : String(check.reason ?? '');
  return format('keyUnreachable', { reason });
}

const lastLine = (text) => String(text ?? '').trimEnd().split('\n').pop().trim();

// What a client check's answer says on its card; the program's own lines stay in the answer.
export function checkText(client, answer) {
  const label = client.label;
  switch (answer.reason) {
    case 'answered': return format('checkAnswered', { label, seconds: answer.seconds });
    case 'timeout': return format('checkTimeout', { label, seconds: CHECK_SECONDS });
    case 'failed': {
      const line = lastLine(answer.text);
      return line === '' ? format('checkFailedPlain', { label }) : format('checkFailed', { label, line });
    }
    case 'no_answer': return format('checkNoAnswer', { label });
    case 'not_installed': return format('checkNotInstalled', { label });
    case 'not_configured': return format('checkNotConnected', { label });
    case 'key_only':
      return hookOf(client, 'installer', 'npm') === 'vscode' ? format('checkVsCode', { label }) : keyCheckText(answer.key ?? {});
    default: return keyCheckText(answer.key ?? {});
  }
}

// The backend ends a client's run after this long.
const CHECK_SECONDS = 120;

// The pasted key when there is one, else the saved one.
const keyArgs = () => (state.apiKey.trim() === '' ? {} : { apiKey: state.apiKey });

// One prompt through the client's own program; the card is busy and counts the seconds. A check
// changes no file, so the cards are not asked for again.
export async function checkClient(client, button) {
  clearFeedback();
  const focusKey = focusKeyOf(button);
  state.busy = client.id;
  state.busyRole = 'check';
  delete state.results[client.id];
  enterStep('check');
  render();
  try {
    const answer = await invoke('connector_check_tool', { tool: client.id, ...keyArgs(), model: state.model });
    state.results[client.id] = { text: cardResultText(client, checkText(client, answer)), failed: answer.ok !== true };
  } catch (error) {
    setResult(client, errorText(error), true);
  } finally {
    leaveSteps();
    state.busy = '';
    state.busyRole = '';
    render();
    refocus(focusKey);
  }
}

// Does Korvel take the key in the field (else the saved one)? The answer goes to the feedback line.
export async function checkKey() {
  clearFeedback();
  state.keyChecking = true;
  render();
  try {
    const check = await invoke('check_korvel_api_key', keyArgs());
    if (check.ok === true) state.message = keyCheckText(check);
    else state.error = keyCheckText(check);
  } catch (error) {
    state.error = errorText(error);
  } finally {
    state.keyChecking = false;
    render();
  }
}
