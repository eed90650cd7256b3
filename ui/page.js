// The parts of the page around the cards: fixed texts, languages, the form and the feedback lines.
import { LANGUAGES, MODELS } from './lists.js';
import { el, fillIcons, keepingFocus } from './dom.js';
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

export function renderLanguages(switchLanguage) {
  const nav = document.getElementById('languages');
  keepingFocus(() => {
    nav.replaceChildren(...LANGUAGES.map(({ code, label }) => el('button', {
      type: 'button',
      class: code === state.language ? 'language active' : 'language',
      'aria-pressed': code === state.language ? 'true' : 'false',
      'data-focus-key': `lang-${code}`,
      onclick: () => switchLanguage(code),
    }, label)));
  });
}

export function renderForm() {
  const key = document.getElementById('api-key');
  if (key.value !== state.apiKey) key.value = state.apiKey;
  if (state.keyInvalid) key.setAttribute('aria-invalid', 'true');
  else key.removeAttribute('aria-invalid');
  // Forgetting while a connect runs would be undone when the connect remembers the key.
  document.getElementById('forget-key').disabled = state.busy !== '';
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

export function renderFeedback() {
  const holder = document.getElementById('feedback');
  const lines = [];
  if (state.message) lines.push(el('p', { class: 'message success' }, state.message));
  if (state.error) lines.push(el('p', { class: 'message error' }, state.error));
  holder.replaceChildren(...lines);
}
