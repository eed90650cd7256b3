// The one dialog the page shows at a time: drawing it, showing it in place of another, and
// dismissing it.
import { backend, errorText } from './bridge.js';
import { focusByKey, keepingFocus } from './dom.js';
import { state, t } from './state.js';
import { renderFeedback } from './page.js';
import { beginModal, endModal } from './modal.js';
import { guideDialog } from './guide.js';
import { previewDialog } from './preview.js';
import { historyDialog } from './history.js';

// A history dialog carries its own `handlers` (see history-controller.js).
function buildDialog(dialog) {
  switch (dialog.kind) {
    case 'guide':
      return guideDialog(dialog.tab, { select: (tab) => openGuide(tab), close: closeDialog, openLink });
    case 'preview':
      return previewDialog(dialog, { dismiss: dismissDialog });
    default:
      return historyDialog(dialog, { dismiss: dismissDialog, ...dialog.handlers });
  }
}

// The dialog drawn last: drawing the same one again keeps its scroll position.
let drawnDialog = null;

export function renderDialog() {
  const root = document.getElementById('dialog-root');
  const dialog = state.dialog;
  const body = root.querySelector('.dialog-body');
  const scrollTop = dialog !== null && dialog === drawnDialog && body ? body.scrollTop : 0;
  drawnDialog = dialog;
  if (dialog === null) {
    root.replaceChildren();
    return;
  }
  keepingFocus(() => {
    root.replaceChildren(buildDialog(dialog));
    root.querySelector('.dialog-body').scrollTop = scrollTop;
  });
}

// Shows a dialog, in place of the open one if any. Focus goes to `focusKey`, else to the
// dialog's own first choice, else to its close button.
export function showDialog(dialog, { opener, focusKey } = {}) {
  state.dialog = dialog;
  beginModal(opener, dismissDialog);
  renderDialog();
  if (focusKey && focusByKey(focusKey)) return;
  const root = document.getElementById('dialog-root');
  const target = root.querySelector('[data-autofocus]') ?? root.querySelector('.dialog-close');
  if (target) target.focus();
}

// Escape, Cancel, the close button and the backdrop; a preview opened from the history goes
// back to it.
export function dismissDialog() {
  const dialog = state.dialog;
  if (dialog && dialog.back) {
    showDialog(dialog.back, { focusKey: dialog.backFocus });
    return;
  }
  closeDialog();
}

export function closeDialog() {
  if (state.dialog === null) return;
  state.dialog = null;
  renderDialog();
  endModal();
}

// The preview of one action: what it would change, and the button that closes the preview and
// does it. `more` adds a note, or the dialog that Cancel goes back to.
export function actionPreview(client, { label, files, act }, more = {}) {
  return {
    kind: 'preview',
    client,
    title: () => t('previewTitle'),
    intro: () => t('previewIntro'),
    ...more,
    outcomes: [{
      label,
      files,
      primary: true,
      act: () => {
        closeDialog();
        act();
      },
    }],
  };
}

export function openGuide(tab, opener) {
  if (state.dialog && state.dialog.kind === 'guide') {
    // Another tab is another page of the guide: it starts at the top.
    state.dialog = { kind: 'guide', tab };
    renderDialog();
    return;
  }
  showDialog({ kind: 'guide', tab }, { opener });
}

async function openLink(url) {
  try {
    await backend().openUrl(url);
  } catch (error) {
    state.error = errorText(error);
    renderFeedback();
  }
}
