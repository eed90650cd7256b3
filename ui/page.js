// The parts of the page around the cards: fixed texts, languages, the form and the feedback lines.
import { LANGUAGES, MODELS } from './lists.js';
import { el, fillIcons, keepingFocus, focusByKey } from './dom.js';
import { state, t, gatewayOrigin, gatewayHost } from './state.js';

export function renderStaticTexts() {
  const root = document.getElementById('app');
  root.lang = state.language;
  for (const node of root.querySelectorAll('[data-text]')) {
    node.textContent = t(node.dataset.text);
  }
  fillIcons(document);
  const link = document.getElementById('dashboard-link');
  link.textContent = gatewayHost();
  if (state.baseUrl) link.href = `${gatewayOrigin()}/dashboard`;
  document.getElementById('base-url').textContent = state.baseUrl;
}

// The languages are one radio group and one tab stop: the arrows pick the next or the previous,
// round the ends, as a click does.
const NEXT_KEYS = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

function onLanguageKey(event, switchLanguage) {
  if (!Object.hasOwn(NEXT_KEYS, event.key) || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  const index = LANGUAGES.findIndex(({ code }) => code === state.language);
  const next = LANGUAGES[(index + NEXT_KEYS[event.key] + LANGUAGES.length) % LANGUAGES.length].code;
  switchLanguage(next);
  focusByKey(`lang-${next}`);
}

export function renderLanguages(switchLanguage) {
  const group = document.getElementById('languages');
  group.setAttribute('aria-label', t('languageChoice'));
  group.onkeydown = (event) => onLanguageKey(event, switchLanguage);
  keepingFocus(() => {
    group.replaceChildren(...LANGUAGES.map(({ code, label }) => {
      const checked = code === state.language;
      return el('button', {
        type: 'button',
        class: checked ? 'language active' : 'language',
        role: 'radio',
        'aria-checked': checked ? 'true' : 'false',
        tabindex: checked ? '0' : '-1',
        'data-focus-key': `lang-${code}`,
        onclick: () => switchLanguage(code),
      }, label);
    }));
  });
}

export function renderForm() {
  const key = document.getElementById('api-key');
  if (key.value !== state.apiKey) key.value = state.apiKey;
  if (state.keyInvalid) key.setAttribute('aria-invalid', 'true');
  else key.removeAttribute('aria-invalid');
  // Forgetting while a connect runs would be undone when the connect remembers the key.
  document.getElementById('forget-key').disabled = state.busy !== '';
  const checkKey = document.getElementById('check-key');
  checkKey.disabled = state.keyChecking;
  checkKey.setAttribute('aria-busy', state.keyChecking ? 'true' : 'false');
  const select = document.getElementById('model');
  if (!select.options.length) {
    select.append(...MODELS.map(({ slug, label }) => el('option', { value: slug }, label)));
  }
  // A saved model that is not among the choices leaves the drop-down without a selection.
  select.value = state.model;
}

// Refreshing waits while a card is busy: the refresh after its action comes anyway.
export function renderRefresh() {
  document.getElementById('refresh').disabled = state.busy !== '';
}

// The program behind the page is gone: a notice over the cards, which take no more clicks.
export function renderStopped() {
  document.getElementById('stopped').hidden = !state.stopped;
  document.getElementById('clients').inert = state.stopped;
}

export function renderFeedback() {
  const holder = document.getElementById('feedback');
  const lines = [];
  if (state.message) lines.push(el('p', { class: 'message success' }, state.message));
  if (state.error) lines.push(el('p', { class: 'message error' }, state.error));
  holder.replaceChildren(...lines);
}
