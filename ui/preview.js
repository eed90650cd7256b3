// The dialog that shows what an action would change before it runs. It has one outcome (the
// card's action, or restoring a saved version) or two to choose from (the two ways to restore).
//
// dialog: {client, title(), intro(), note?(), outcomes: [{label(), hint?(), files, primary, act}]};
// texts are functions so the dialog follows a change of language.
import { el } from './dom.js';
import { state, t } from './state.js';
import { modalFrame, closeButton } from './modal.js';
import { fileChanges } from './changes.js';

function outcomeSection(outcome, index) {
  const headingId = `outcome-${index}-title`;
  return el('div', { class: 'outcome', role: 'group', 'aria-labelledby': headingId },
    el('h3', { id: headingId }, outcome.label()),
    outcome.hint ? el('p', { class: 'hint' }, outcome.hint()) : null,
    fileChanges(outcome.files, index));
}

export function previewDialog(dialog, { dismiss }) {
  const single = dialog.outcomes.length === 1;
  return modalFrame({ className: 'preview-dialog', labelledBy: 'preview-title', language: state.language, onDismiss: dismiss },
    el('div', { class: 'dialog-header' },
      el('div', {},
        el('p', { class: 'eyebrow' }, dialog.client.label),
        el('h2', { id: 'preview-title' }, dialog.title()),
        el('p', { class: 'intro' }, dialog.intro()),
        dialog.note ? el('p', { class: 'intro preview-note' }, dialog.note()) : null),
      closeButton({ label: t('close'), focusKey: 'preview-close', onClick: dismiss })),
    el('div', { class: 'dialog-body' },
      single ? fileChanges(dialog.outcomes[0].files, 0) : dialog.outcomes.map(outcomeSection)),
    el('div', { class: 'dialog-footer' },
      el('button', {
        type: 'button',
        class: 'secondary-button',
        'data-focus-key': 'preview-cancel',
        'data-role': 'cancel',
        'data-autofocus': true,
        onclick: dismiss,
      }, t('cancel')),
      dialog.outcomes.map((outcome, index) => el('button', {
        type: 'button',
        class: outcome.primary ? 'primary-button' : 'secondary-button',
        'data-focus-key': `preview-act-${index}`,
        'data-role': 'act',
        onclick: outcome.act,
      }, outcome.label()))));
}
