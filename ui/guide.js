// The step-by-step guide dialog.
import { CLIENTS, findClient } from './lists.js';
import { PRODUCT_NAME, TEST_PROMPT } from './texts.js';
import { appVersion } from './bridge.js';
import { el, icon } from './dom.js';
import { state, g, withBaseUrl, gatewayOrigin } from './state.js';
import { modalFrame, closeButton } from './modal.js';

export function guideTabFor(id) {
  return findClient(id) ? id : 'overview';
}

// Terminal clients are tried with one prompt from the command line.
const TRY_COMMANDS = {
  opencode: (prompt) => `opencode run "${prompt}"`,
  qwen: (prompt) => `qwen -p "${prompt}"`,
  pi: (prompt) => `pi -p "${prompt}"`,
  copilot: (prompt) => `copilot -p "${prompt}"`,
};

function testLine(id) {
  return Object.hasOwn(TRY_COMMANDS, id) ? TRY_COMMANDS[id](TEST_PROMPT) : TEST_PROMPT;
}

// Also the steps on the card of a client set up by hand.
export function stepList(steps, className = 'steps') {
  return el('ol', { class: className }, steps.map((text, index) => el('li', {},
    el('span', { class: 'badge', 'aria-hidden': 'true' }, String(index + 1)),
    el('span', {}, withBaseUrl(text)))));
}

function guideBody(tab, { openLink }) {
  if (tab === 'overview') return stepList(g('steps'));
  const client = findClient(tab);
  return el('div', { class: 'guide-client' },
    el('div', { class: 'guide-client-title' },
      el('span', { class: 'mark', 'aria-hidden': 'true' }, Array.from(client.label)[0]),
      el('div', {},
        el('p', { class: 'caption' }, g('chooseClient')),
        el('h3', {}, client.label))),
    stepList(g('tools')[client.id]),
    el('div', { class: 'test-box' },
      icon('check'),
      el('div', {},
        el('strong', {}, g('testTitle')),
        el('code', {}, testLine(client.id)))),
    client.install
      ? el('button', {
        type: 'button',
        class: 'text-button',
        'data-focus-key': 'guide-install',
        onclick: () => openLink(client.install),
      }, g('officialInstall'), icon('external'))
      : null);
}

// The product and the version the bridge hands over.
function versionLine() {
  const version = appVersion();
  return version ? `${PRODUCT_NAME} ${version}` : PRODUCT_NAME;
}

// The guide on one tab; `select` switches tabs, `close` dismisses it.
export function guideDialog(tab, { select, close, openLink }) {
  return modalFrame({ className: 'guide-dialog', labelledBy: 'guide-title', language: state.language, onDismiss: close },
    // Plain blocks: a header or footer here would add a second banner and a contentinfo landmark.
    el('div', { class: 'dialog-header guide-header' },
      el('div', {},
        el('p', { class: 'version' }, versionLine()),
        el('h2', { id: 'guide-title' }, g('title')),
        el('p', { class: 'intro' }, g('intro'))),
      closeButton({ className: 'guide-close', label: g('close'), focusKey: 'guide-close', onClick: close })),
    el('nav', { class: 'guide-tabs', 'aria-label': g('chooseClient') },
      [{ id: 'overview', label: g('overview') }, ...CLIENTS].map(({ id, label }) => el('button', {
        type: 'button',
        class: id === tab ? 'tab active' : 'tab',
        'aria-current': id === tab ? 'page' : false,
        'data-focus-key': `tab-${id}`,
        'data-tab': id,
        'data-autofocus': id === tab,
        onclick: () => select(id),
      }, label))),
    el('div', { class: 'dialog-body guide-body' }, guideBody(tab, { openLink })),
    el('div', { class: 'dialog-footer guide-footer' },
      el('button', {
        type: 'button',
        class: 'secondary-button',
        'data-focus-key': 'guide-docs',
        onclick: () => openLink(`${gatewayOrigin()}/knowledge#connector`),
      }, icon('book'), g('fullDocs')),
      el('button', {
        type: 'button',
        class: 'primary-button',
        'data-focus-key': 'guide-key',
        onclick: () => openLink(`${gatewayOrigin()}/dashboard#api-keys`),
      }, icon('key'), g('createKey'))));
}
