// Drawing the page from its state. What the buttons do is handed over once at start-up
// (app.js), so the modules that act can draw the page without depending on the one that wires it.
import {
  renderStaticTexts, renderLanguages, renderForm, renderRefresh, renderFeedback, renderStopped,
} from './page.js';
import { renderClients } from './cards.js';
import { renderDialog } from './dialogs.js';

const handlers = { cards: null, switchLanguage: null };

// `cards`: what renderClients calls; `switchLanguage`: what a language button calls.
export function setHandlers({ cards, switchLanguage }) {
  handlers.cards = cards;
  handlers.switchLanguage = switchLanguage;
}

export function renderCards() {
  renderClients(handlers.cards);
}

export function render() {
  renderStaticTexts();
  renderLanguages(handlers.switchLanguage);
  renderForm();
  renderRefresh();
  renderCards();
  renderStopped();
  renderFeedback();
  renderDialog();
}
