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
  // The client whose buttons are busy, and which of its buttons shows the spinner: "action"
  // (the primary button, as for every change) or "preview".
  busy: '',
  busyRole: '',
  // Saved versions by tool id, as connector_history gave them; a tool without an entry has no
  // History button.
  histories: {},
  // The open dialog: null, or {kind: 'guide' | 'preview' | 'history', ...}.
  dialog: null,
};

// The gateway's origin and host follow from the base URL that the backend gives.
export function gatewayOrigin() {
  return state.baseUrl.replace(/\/v1$/, '');
}

export function gatewayHost() {
  return gatewayOrigin().replace(/^[a-z]+:\/\//i, '');
}

export function t(key) {
  return TEXTS[state.language][key];
}

export function g(key) {
  return GUIDE_TEXTS[state.language][key];
}

export function withBaseUrl(text) {
  return text.replaceAll('<gateway base URL>', state.baseUrl);
}
