// What the page shows, and the helpers that read it.
import { TEXTS, GUIDE_TEXTS } from './texts.js';
import { defaultBaseUrl } from './bridge.js';

export const state = {
  baseUrl: defaultBaseUrl(),
  apiKey: '',
  model: 'claude-sonnet-5',
  message: '',
  error: '',
  language: 'ru',
  clients: [],
  // A status ask that probes every program again is out: the cards keep what they show and say
  // they are checking.
  checking: false,
  // The client whose buttons are busy, and which of its buttons shows the spinner: "action"
  // (the primary button, as for every change), "preview" or "check".
  busy: '',
  busyRole: '',
  // The step a busy card runs now: {step: 'install' | 'connect' | 'check', since: ms}, or null.
  progress: null,
  // Saved versions by tool id, as connector_history gave them; a tool without an entry has no
  // History button.
  histories: {},
  // The open dialog: null, or {kind: 'guide' | 'preview' | 'history', ...}.
  dialog: null,
  // Each card's latest result by tool id: {text, failed}; it stays until that card acts again.
  results: {},
  // A key check is out: its button waits for the answer.
  keyChecking: false,
  // Set when connect was pressed with no key; typing clears it.
  keyInvalid: false,
  // The copy button that says "Copied" for now, by its focus key.
  copied: '',
  // The browser window's server is gone or refused the page: nothing more can be asked.
  stopped: false,
  // Manual clients connected in this session: their cards show the steps even when not installed.
  stepsShown: new Set(),
};

// The gateway's origin and host follow from the base URL that the backend gives.
export function gatewayOrigin() {
  return state.baseUrl.replace(/\/v1$/, '');
}

// One form for comparing addresses: scheme and host in lower case, no trailing slash.
function addressForm(url) {
  const text = String(url).trim();
  try {
    const parsed = new URL(text);
    return `${parsed.protocol}//${parsed.host}${parsed.pathname.replace(/\/+$/, '')}${parsed.search}`;
  } catch {
    return text.replace(/\/+$/, '').toLowerCase();
  }
}

// Clients name the gateway by its origin (Anthropic's form) or by its base URL (OpenAI's).
export function isGatewayAddress(url) {
  if (!state.baseUrl) return false;
  const form = addressForm(url);
  return form === addressForm(state.baseUrl) || form === addressForm(gatewayOrigin());
}

export function gatewayHost() {
  return gatewayOrigin().replace(/^[a-z]+:\/\//i, '');
}

export function t(key) {
  return TEXTS[state.language][key];
}

// A text with {name} holes filled in; a function, so "$" in a value stays as it is.
export function format(key, values) {
  return t(key).replace(/\{(\w+)\}/g, (hole, name) => (Object.hasOwn(values, name) ? values[name] : hole));
}

// Sentences joined as the language writes them: Chinese puts no space between them.
export function sentences(...parts) {
  return parts.join(state.language === 'zh' ? '' : ' ');
}

export function g(key) {
  return GUIDE_TEXTS[state.language][key];
}

export function withBaseUrl(text) {
  return text.replaceAll('<gateway base URL>', state.baseUrl);
}
