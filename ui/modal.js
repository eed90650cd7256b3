// One modal dialog at a time, drawn in #dialog-root. While one is open the page behind does not
// scroll, nothing in it can be focused or pressed, Escape dismisses it, Tab stays inside it, and
// closing it puts focus back on its opener.
import { el, icon, focusByKey } from './dom.js';

const modal = {
  open: false,
  opener: null,
  savedOverflow: '',
  onEscape: null,
  // What was made inert behind the dialog.
  behind: [],
};

const FOCUSABLE = 'button, a[href], [tabindex="0"]';

// Starts a modal session, or hands the open one to the next dialog (the opener stays the first).
export function beginModal(opener, onEscape) {
  modal.onEscape = onEscape;
  if (modal.open) return;
  modal.open = true;
  modal.opener = opener ?? document.activeElement;
  modal.savedOverflow = document.body.style.overflow;
  document.body.style.overflow = 'hidden';
  const root = document.getElementById('dialog-root');
  modal.behind = Array.from(root.parentElement.children).filter((node) => node !== root && !node.inert);
  for (const node of modal.behind) node.inert = true;
  document.addEventListener('keydown', onKeyDown);
}

// Call once the dialog is gone from the page.
export function endModal() {
  if (!modal.open) return;
  modal.open = false;
  modal.onEscape = null;
  document.removeEventListener('keydown', onKeyDown);
  document.body.style.overflow = modal.savedOverflow;
  // Before focus goes back: an inert opener would not take it.
  for (const node of modal.behind) node.inert = false;
  modal.behind = [];
  const opener = modal.opener;
  modal.opener = null;
  // The opener may have been drawn again meanwhile; its focus key finds the new one.
  if (opener && opener.isConnected) {
    opener.focus();
  } else if (opener && opener.dataset && opener.dataset.focusKey) {
    focusByKey(opener.dataset.focusKey);
  }
}

function onKeyDown(event) {
  if (event.key === 'Escape') {
    event.preventDefault();
    if (modal.onEscape) modal.onEscape();
    return;
  }
  if (event.key === 'Tab') {
    // Keyboard focus stays inside the modal dialog.
    const dialog = document.querySelector('#dialog-root [role=dialog]');
    if (!dialog) return;
    const focusable = Array.from(dialog.querySelectorAll(FOCUSABLE)).filter((node) => !node.disabled);
    if (focusable.length === 0) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (!dialog.contains(document.activeElement)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  }
}

// The backdrop and the dialog box; a press on the backdrop itself dismisses it. Its default is
// stopped, or the press would take focus away from the opener that just got it back.
export function modalFrame({ className, labelledBy, language, onDismiss }, ...children) {
  return el('div', {
    class: 'modal-backdrop',
    onmousedown: (event) => {
      if (event.target !== event.currentTarget) return;
      event.preventDefault();
      onDismiss();
    },
  }, el('div', {
    class: `modal-dialog ${className}`,
    role: 'dialog',
    'aria-modal': 'true',
    'aria-labelledby': labelledBy,
    lang: language,
  }, ...children));
}

export function closeButton({ className, label, focusKey, onClick }) {
  return el('button', {
    type: 'button',
    class: `icon-button dialog-close ${className ?? ''}`.trim(),
    title: label,
    'aria-label': label,
    'data-focus-key': focusKey,
    onclick: onClick,
  }, icon('close'));
}
