// One card per client, with its state and buttons.
import { TEXTS } from './texts.js';
import { el, icon, spinner, keepingFocus } from './dom.js';
import { state, t } from './state.js';
import { guideTabFor } from './guide.js';

function stateText(client) {
  if (client.configured) return { text: t('connected'), connected: true };
  if (client.manual && client.installed) return { text: t('manualRequired') };
  if (client.installed) return { text: t('installed') };
  return { text: t('missing') };
}

// What the primary button does, also the action button of its preview.
export function mainActionLabel(client) {
  if (client.manual && client.installed) return t('showSteps');
  if (client.configured) return t('reconnect');
  return t('setup');
}

function hasHistory(client) {
  const versions = state.histories[client.id];
  return Array.isArray(versions) && versions.length > 0;
}

function renderCard(client, handlers) {
  const status = stateText(client);
  const busyHere = state.busy === client.id;
  const working = busyHere && state.busyRole === 'action';
  const anyBusy = state.busy !== '';
  const guideName = `${t('guide')}: ${client.label}`;
  const description = TEXTS[state.language][`tool_${client.id}`] ?? client.detail;
  const headingId = `card-${client.id}-title`;
  // Manual clients keep their settings elsewhere: nothing of theirs is written, so nothing to
  // preview or look back on.
  const written = !client.manual;

  const button = (role, className, text, onClick) => {
    const spinning = busyHere && state.busyRole === role;
    return el('button', {
      type: 'button',
      class: className,
      disabled: anyBusy,
      'aria-busy': spinning ? 'true' : false,
      'data-focus-key': `${role}-${client.id}`,
      'data-role': role,
      onclick: (event) => onClick(client, event.currentTarget),
    }, spinning ? spinner() : null, text);
  };

  return el('article', { class: 'card', 'data-id': client.id, 'aria-labelledby': headingId },
    el('div', { class: 'card-head' },
      el('span', { class: 'mark', 'aria-hidden': 'true' }, Array.from(client.label)[0] ?? ''),
      el('div', { class: 'card-title' },
        el('h3', { id: headingId }, client.label),
        el('p', { class: status.connected ? 'state connected' : 'state' }, status.text)),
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
    written && client.config_path
      ? el('p', { class: 'small config-line', title: client.config_path },
        `${t('config')}: `, el('span', { class: 'path' }, client.config_path))
      : null,
    el('div', { class: 'card-actions' },
      el('button', {
        type: 'button',
        class: 'primary-button',
        disabled: anyBusy,
        'aria-busy': working ? 'true' : 'false',
        'data-focus-key': `primary-${client.id}`,
        'data-role': 'primary',
        onclick: (event) => handlers.connect(client, event.currentTarget),
      }, working ? spinner() : null, working ? t('working') : mainActionLabel(client)),
      client.can_restore && written
        ? button('restore', 'secondary-button', t('restore'), handlers.restore)
        : null,
      written
        ? el('span', { class: 'card-links' },
          button('preview', 'link-button', t('preview'), handlers.preview),
          hasHistory(client) ? button('history', 'link-button', t('history'), handlers.history) : null)
        : null));
}

export function renderClients(handlers) {
  const holder = document.getElementById('clients');
  keepingFocus(() => {
    if (state.clients.length === 0) {
      holder.replaceChildren(el('p', { class: 'loading' }, t('loading')));
    } else {
      holder.replaceChildren(el('div', { class: 'grid' }, state.clients.map((client) => renderCard(client, handlers))));
    }
  });
}
