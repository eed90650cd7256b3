// One card per client, with its state and buttons.
import { TEXTS } from './texts.js';
import { MODELS, hookOf } from './lists.js';
import { el, icon, busyButton, keepingFocus } from './dom.js';
import { state, t, g, format, isGatewayAddress } from './state.js';
import { guideTabFor, stepList } from './guide.js';

function stateText(client) {
  // Codex's watchdog puts Korvel's settings back: the card says so, and how to stop it.
  if (client.kept_connected === true) return { text: t('keptConnected'), connected: true };
  if (client.configured) return { text: t('connected'), connected: true };
  if (client.manual && client.installed) return { text: t('manualRequired') };
  if (client.installed) return { text: t('installed') };
  return { text: t('missing') };
}

// What the primary button does, also the action button of its preview.
export function mainActionLabel(client) {
  if (client.manual && client.installed) return t('showSteps');
  if (client.configured) return t('reconnect');
  if (client.installed) return t('connect');
  return t('setup');
}

export function modelName(id) {
  const known = MODELS.find((model) => model.slug === id);
  return known ? known.label : id;
}

const PATH_BUDGET = 36;

// A long path loses its middle folders, never its file name: the first folder stays, then "…",
// then as many of the folders nearest the file as fit.
export function shortPath(path) {
  const separator = path.includes('/') ? '/' : '\\';
  const parts = path.split(separator);
  const named = parts.filter((part) => part !== '');
  if (named.length <= 3) return path;
  // "/home/a/b" splits into "", "home", "a", "b": the head keeps the root's empty part.
  const headEnd = parts.findIndex((part) => part !== '') + 1;
  const head = parts.slice(0, headEnd).join(separator);
  const build = (start) => [head, '…', ...parts.slice(start)].join(separator);
  let tailStart = parts.length - 2;
  if (build(tailStart).length > PATH_BUDGET) return build(parts.length - 1);
  // At least one folder stays cut, else this would be the whole path again.
  while (tailStart - 1 > headEnd && build(tailStart - 1).length <= PATH_BUDGET) tailStart -= 1;
  return build(tailStart);
}

function hasHistory(client) {
  const versions = state.histories[client.id];
  return Array.isArray(versions) && versions.length > 0;
}

const known = (value) => typeof value === 'string' && value !== '';

// What the client's own files name now, Korvel's or not; the gateway's address goes unsaid.
function usesLines(client) {
  const lines = [];
  if (known(client.model)) {
    lines.push(el('p', { class: 'small uses', 'data-uses': 'model' }, format('modelNow', { model: modelName(client.model) })));
  }
  if (known(client.base_url) && !isGatewayAddress(client.base_url)) {
    lines.push(el('p', { class: 'small uses', 'data-uses': 'base-url' }, format('baseUrlNow', { url: client.base_url })));
  }
  return lines;
}

// Update connection would switch the model: say so beside the button.
function switchesModel(client) {
  return client.configured && !client.manual && known(client.model) && client.model !== state.model;
}

// The whole path is read out instead of the cut one, and describes the card's primary button.
function configLine(client, pathId) {
  const full = client.config_path;
  return el('p', { class: 'small config-line', title: full },
    `${t('config')}: `,
    el('span', { class: 'path', title: full }, el('span', { 'aria-hidden': 'true' }, shortPath(full))),
    el('span', { class: 'visually-hidden', id: pathId }, full));
}

// What the busy card's connect runs now and for how long; the other cards wait for it.
function progressText(client) {
  const { step, since } = state.progress;
  const busyClient = state.clients.find((other) => other.id === state.busy);
  if (client.id !== state.busy) return format('waitingFor', { label: busyClient ? busyClient.label : state.busy });
  let now = t('connecting');
  if (step === 'install') {
    now = format(hookOf(client, 'installer', 'npm') === 'vscode' ? 'installingVsCode' : 'installingNpm', { label: client.label });
  } else if (step === 'check') {
    now = format('checkingClient', { label: client.label });
  }
  const seconds = Math.max(0, Math.floor((Date.now() - since) / 1000));
  return `${now} ${format('elapsed', { seconds })}`;
}

function progressLine(client) {
  return state.progress && state.busy !== '' ? el('p', { class: 'small progress' }, progressText(client)) : null;
}

// The seconds tick on without drawing the cards again.
export function showProgress() {
  if (!state.progress) return;
  for (const client of state.clients) {
    const line = cards.get(client.id)?.body.querySelector('.progress');
    if (line) line.textContent = progressText(client);
  }
}

// One copy button in the page's pattern; `value` is asked when it is pressed.
function copyButton(focusKey, labelId, name, value, handlers) {
  return el('button', {
    type: 'button',
    class: 'copy-button',
    'aria-describedby': labelId,
    'data-focus-key': focusKey,
    'data-copy': name,
    onclick: () => handlers.copy(focusKey, value()),
  }, state.copied === focusKey ? t('copied') : t('copy'));
}

function copyRows(client, handlers) {
  const row = (name, label, value) => {
    const focusKey = `copy-${client.id}-${name}`;
    const labelId = `${focusKey}-label`;
    return el('div', { class: 'copy-row' },
      el('dt', { id: labelId }, label),
      el('dd', {},
        el('code', { class: 'copy-value' }, value),
        copyButton(focusKey, labelId, name, () => value, handlers)));
  };
  return el('dl', { class: 'copy-rows' },
    row('base-url', t('baseUrl'), state.baseUrl),
    row('model', t('modelId'), state.model));
}

// The page runs in WebView2 on Windows, where the profile is PowerShell's.
function onWindows() {
  const { userAgent = '', platform = '' } = navigator;
  return /Windows/i.test(userAgent) || /^Win/i.test(platform);
}

// A word a POSIX shell takes as it is; anything else goes in single quotes, where nothing is
// expanded and only a quote needs care.
const PLAIN_WORD = /^[A-Za-z0-9_.:/+=@-]+$/;

function posixValue(value) {
  return PLAIN_WORD.test(value) ? value : `'${value.replaceAll("'", "'\\''")}'`;
}

// PowerShell expands `$` inside double quotes, and takes the typographic double quotes as the
// end of the string too; a backtick makes each of them plain.
function powershellValue(value) {
  return `"${value.replace(/[`"$\u201C\u201D\u201E]/g, (character) => `\`${character}`)}"`;
}

const KEY_PLACEHOLDER = '<your key>';

// The three lines of the shell profile that point Copilot CLI at the gateway. Without `key` they
// are the lines shown, which name the key only as KEY_PLACEHOLDER, unquoted in a POSIX shell as
// the backend's answer writes it.
function copilotProfile({ baseUrl, model, key = null }, windows) {
  const line = (name, value, quote = true) => (windows
    ? `$env:${name} = ${powershellValue(value)}`
    : `export ${name}=${quote ? posixValue(value) : value}`);
  return [
    line('COPILOT_PROVIDER_BASE_URL', baseUrl),
    line('COPILOT_MODEL', model),
    key === null ? line('COPILOT_PROVIDER_API_KEY', KEY_PLACEHOLDER, false) : line('COPILOT_PROVIDER_API_KEY', key),
  ].join('\n');
}

// Copilot CLI reads the gateway from its environment: the lines for the profile, shown without
// the key and copied with the one in the key field.
function profileLines(client, handlers) {
  const windows = onWindows();
  const focusKey = `copy-${client.id}-profile`;
  const labelId = `${focusKey}-label`;
  const values = { baseUrl: state.baseUrl, model: state.model };
  const copied = () => copilotProfile({ ...values, key: state.apiKey.trim() === '' ? KEY_PLACEHOLDER : state.apiKey }, windows);
  // One block per line, so a long line that wraps hangs under its own start.
  const shown = copilotProfile(values, windows).split('\n').map((line) => el('code', { class: 'profile-line' }, line));
  return el('div', { class: 'profile-lines' },
    el('div', { class: 'profile-head' },
      el('p', { class: 'profile-label', id: labelId }, t(windows ? 'powershellProfile' : 'shellProfile')),
      copyButton(focusKey, labelId, 'profile', copied, handlers)),
    el('div', { class: 'copy-value profile-value' }, shown));
}

// A client set up by hand: the guide's steps in the page's language and the values to paste.
function manualSteps(client, handlers) {
  const steps = g('tools')[client.id];
  return el('div', { class: 'manual-steps' },
    Array.isArray(steps) ? stepList(steps, 'card-steps') : null,
    hookOf(client, 'copy', 'values') === 'profile' ? profileLines(client, handlers) : copyRows(client, handlers));
}

// The backend says which clients have something to check; a check never runs by itself.
const canCheck = (client) => client.can_check === true;

function cardBody(client, handlers) {
  const status = stateText(client);
  const busyHere = state.busy === client.id;
  const working = busyHere && state.busyRole === 'action';
  const anyBusy = state.busy !== '';
  const guideName = `${t('guide')}: ${client.label}`;
  const description = TEXTS[state.language][`tool_${client.id}`] ?? client.detail;
  const headingId = `card-${client.id}-title`;
  const setsId = `card-${client.id}-sets`;
  const pathId = `card-${client.id}-path`;
  // Manual clients keep their settings elsewhere: nothing of theirs is written, so nothing to
  // preview or look back on.
  const written = !client.manual;
  const sets = switchesModel(client);
  const pathShown = written && client.config_path;
  const describedBy = [sets ? setsId : '', pathShown ? pathId : ''].filter(Boolean).join(' ');

  const button = (role, className, text, onClick, title = false) => busyButton({
    class: className,
    title,
    disabled: anyBusy,
    busy: busyHere && state.busyRole === role,
    markIdle: false,
    'data-focus-key': `${role}-${client.id}`,
    'data-role': role,
    onclick: (event) => onClick(client, event.currentTarget),
  }, text);

  return [
    el('div', { class: 'card-head' },
      el('span', { class: 'mark', 'aria-hidden': 'true' }, Array.from(client.label)[0] ?? ''),
      el('div', { class: 'card-title' },
        el('h3', { id: headingId }, client.label),
        el('div', { class: 'state-line' },
          el('p', { class: status.connected ? 'state connected' : 'state' }, status.text),
          state.checking ? el('p', { class: 'checking' }, t('checking')) : null)),
      el('button', {
        type: 'button',
        class: 'icon-button',
        title: guideName,
        'aria-label': guideName,
        'data-focus-key': `guide-${client.id}`,
        onclick: (event) => handlers.guide(guideTabFor(client.id), event.currentTarget),
      }, icon('book'))),
    el('p', { class: 'description' }, description),
    client.manual ? el('p', { class: 'small note' }, t('manualNote')) : null,
    usesLines(client),
    pathShown ? configLine(client, pathId) : null,
    client.manual && (client.installed || state.stepsShown.has(client.id)) ? manualSteps(client, handlers) : null,
    progressLine(client),
    el('div', { class: 'card-actions' },
      sets ? el('p', { class: 'small connect-sets', id: setsId }, format('connectSets', { model: modelName(state.model) })) : null,
      busyButton({
        class: 'primary-button',
        disabled: anyBusy,
        busy: working,
        'aria-describedby': describedBy || false,
        'data-focus-key': `primary-${client.id}`,
        'data-role': 'primary',
        onclick: (event) => handlers.connect(client, event.currentTarget),
      }, working ? t('working') : mainActionLabel(client)),
      client.can_restore && written
        ? button('restore', 'secondary-button', t('restore'), handlers.restore)
        : null,
      written || canCheck(client)
        ? el('span', { class: 'card-links' },
          canCheck(client)
            ? button('check', 'link-button', t('check'), handlers.check, format('checkTitle', { label: client.label }))
            : null,
          written ? button('preview', 'link-button', t('preview'), handlers.preview) : null,
          written && hasHistory(client) ? button('history', 'link-button', t('history'), handlers.history) : null)
        : null),
  ];
}

// Cards stay in place between drawings and only their insides are drawn again, so each card's
// result line is one live region that screen readers follow.
const cards = new Map();

function cardFor(client) {
  let card = cards.get(client.id);
  if (!card) {
    const body = el('div', { class: 'card-body' });
    const result = el('p', { class: 'card-result', 'aria-live': 'polite' });
    const article = el('article', { class: 'card', 'data-id': client.id, 'aria-labelledby': `card-${client.id}-title` },
      body, result);
    card = { article, body, result };
    cards.set(client.id, card);
  }
  return card;
}

function showResult(node, result) {
  const text = result ? result.text : '';
  if (node.textContent !== text) node.textContent = text;
  node.classList.toggle('failed', Boolean(result && result.failed));
}

export function renderClients(handlers) {
  const holder = document.getElementById('clients');
  keepingFocus(() => {
    if (state.clients.length === 0) {
      cards.clear();
      holder.replaceChildren(el('p', { class: 'loading' }, t('loading')));
      return;
    }
    let grid = holder.querySelector(':scope > .grid');
    if (!grid) {
      grid = el('div', { class: 'grid' });
      holder.replaceChildren(grid);
    }
    const ids = new Set(state.clients.map((client) => client.id));
    for (const id of cards.keys()) if (!ids.has(id)) cards.delete(id);
    state.clients.forEach((client, index) => {
      const card = cardFor(client);
      card.body.replaceChildren(...cardBody(client, handlers).flat().filter(Boolean));
      // While every program is probed again the card keeps its last state, marked busy.
      if (state.checking) card.article.setAttribute('aria-busy', 'true');
      else card.article.removeAttribute('aria-busy');
      showResult(card.result, state.results[client.id]);
      // Only a card out of its place moves.
      if (grid.children[index] !== card.article) grid.insertBefore(card.article, grid.children[index] ?? null);
    });
    while (grid.children.length > state.clients.length) grid.lastElementChild.remove();
  });
}

// A result as its card shows it: after the client's name, unless it starts with it already.
export function cardResultText(client, detail) {
  const label = client.label;
  const rest = detail.slice(label.length);
  const named = detail.startsWith(label) && (rest === '' || !/^[\p{L}\p{N}]/u.test(rest));
  return named ? detail : `${label}: ${detail}`;
}
