// The page's start-up and wiring, and the settings around the cards: language, key and copying.
import { LANGUAGES, STARTUP_COMMANDS } from './lists.js';
import { backend, invoke, errorText } from './bridge.js';
import { copyText } from './dom.js';
import { state, t } from './state.js';
import { renderForm, renderFeedback } from './page.js';
import { render, renderCards, setHandlers } from './render.js';
import { openGuide } from './dialogs.js';
import {
  refreshClients, refreshWhenAsked, clearFeedback, connectClient, restoreClient, previewClient, checkClient,
  checkKey,
} from './actions.js';
import { openHistory } from './history-controller.js';

/* ============================================================== start-up ================= */

const offered = (code) => LANGUAGES.some((language) => language.code === code);

// The saved language, else the system's when the page has it; Russian otherwise. A language
// found this way is not saved: only a choice made on the page is.
function startLanguage(saved) {
  if (typeof saved === 'string' && saved !== '') return offered(saved) ? saved : 'ru';
  const system = typeof navigator.language === 'string' ? navigator.language : '';
  const primary = system.split(/[-_]/)[0].toLowerCase();
  return offered(primary) ? primary : 'ru';
}

// Set once the start-up values are in: the first ask for the clients is start-up's own, and
// Refresh, its keys and the window's return do nothing before it.
let started = false;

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
  const [baseUrl, defaultModel, savedKey, savedModel, savedLanguage, pageModel] = answers;
  const given = (value) => typeof value === 'string' && value !== '';
  state.baseUrl = baseUrl;
  // The model of the page's last connect, else the one the command line keeps, else the default.
  if (given(pageModel)) state.model = pageModel;
  else state.model = given(savedModel) ? savedModel : defaultModel;
  if (typeof savedKey === 'string' && savedKey !== '') state.apiKey = savedKey;
  state.language = startLanguage(savedLanguage);
  render();
  started = true;
  try {
    await refreshClients();
  } catch (error) {
    state.error = errorText(error);
    render();
  }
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

/* ============================================================== refreshing ============== */

function askClients(fresh) {
  if (started) refreshWhenAsked({ fresh });
}

// F5 and Ctrl+R (Cmd+R), with Shift or not, probe every client again instead of loading the page
// anew, which the browser's app window would do. A layout without a Latin R still has its key.
function isRefreshKey(event) {
  if (event.altKey) return false;
  if (event.key === 'F5') return true;
  if (!event.ctrlKey && !event.metaKey) return false;
  const key = typeof event.key === 'string' ? event.key : '';
  return key.toLowerCase() === 'r' || (event.code === 'KeyR' && !/^[a-z]$/i.test(key));
}

// While Codex is kept connected its watchdog may put Korvel's settings back at any time; the
// page asks now and then, so that shows. Only a visible page asks, and never during an action.
const KEPT_CONNECTED_ASK_MS = 20000;

function askWhileKeptConnected() {
  if (document.visibilityState !== 'visible' || state.busy !== '') return;
  if (state.clients.some((client) => client.kept_connected === true)) askClients(false);
}

function onRefreshKey(event) {
  if (!isRefreshKey(event)) return;
  event.preventDefault();
  if (!event.repeat) askClients(true);
}

/* ============================================================== wiring =================== */

const cardHandlers = {
  connect: connectClient,
  restore: restoreClient,
  preview: previewClient,
  history: openHistory,
  guide: openGuide,
  copy: copyValue,
  check: checkClient,
};

function init() {
  setHandlers({ cards: cardHandlers, switchLanguage });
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
  document.getElementById('check-key').addEventListener('click', checkKey);
  document.getElementById('guide-button').addEventListener('click', (event) => {
    openGuide('overview', event.currentTarget);
  });
  document.getElementById('refresh').addEventListener('click', () => askClients(true));
  document.addEventListener('keydown', onRefreshKey);
  // Back in the window: a client may have been installed or set up meanwhile. The backend
  // answers from what it kept for unchanged programs, so this is cheap.
  window.addEventListener('focus', () => askClients(false));
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') askClients(false);
  });
  setInterval(askWhileKeptConnected, KEPT_CONNECTED_ASK_MS);
  // The browser window's bridge stops for good when its server is gone; the GTK one never does.
  window.addEventListener('korvel-stopped', showStopped);
  if (backend()?.stopped === true) state.stopped = true;
  start();
}

function showStopped() {
  state.stopped = true;
  render();
}

// A module runs after parsing, before DOMContentLoaded; the check covers being run later.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();
