// What the history dialog does: listing a client's saved versions, showing what one changed, and
// restoring one through its preview.
import { invoke, errorText } from './bridge.js';
import { focusByKey } from './dom.js';
import { state, t, format } from './state.js';
import { versionName, versionTime, versionStamp, HISTORY_PAGE } from './history.js';
import { showDialog, renderDialog, actionPreview } from './dialogs.js';
import { focusKeyOf, clearFeedback, runAction, said } from './actions.js';
import { expectFrom } from './changes.js';

export function openHistory(client, button) {
  const dialog = {
    kind: 'history',
    client,
    versions: state.histories[client.id] ?? [],
    shown: HISTORY_PAGE,
    changes: {},
    pending: '',
    error: null,
    focusKey: focusKeyOf(button),
  };
  // What its buttons do, for the dialogs' drawing.
  dialog.handlers = {
    showMore: () => showMoreVersions(dialog),
    toggleChanges: (version) => toggleChanges(dialog, version),
    restoreVersion: (version) => previewVersion(dialog, version),
  };
  showDialog(dialog, { opener: button });
}

function showMoreVersions(dialog) {
  const first = dialog.versions[dialog.shown];
  dialog.shown += HISTORY_PAGE;
  renderDialog();
  // The button may be gone now; the first version just listed takes focus.
  if (first) focusByKey(`history-show-${first.version}`);
}

async function toggleChanges(dialog, version) {
  const key = version.version;
  const current = dialog.changes[key];
  if (current && current.loading) return;
  if (current) {
    delete dialog.changes[key];
    renderDialog();
    return;
  }
  dialog.changes[key] = { loading: true };
  renderDialog();
  let changes;
  try {
    const result = await invoke('connector_diff_version', { tool: dialog.client.id, version: key });
    changes = { files: result ? result.files : [] };
  } catch (error) {
    changes = { error: errorText(error) };
  }
  dialog.changes[key] = changes;
  if (state.dialog === dialog) renderDialog();
}

// Restoring a version goes through its preview; Cancel there comes back to the list.
async function previewVersion(dialog, version) {
  if (dialog.pending) return;
  const { client } = dialog;
  dialog.pending = version.version;
  dialog.error = null;
  renderDialog();
  let preview = null;
  try {
    preview = await invoke('connector_preview_change', { action: 'restore_version', tool: client.id, version: version.version });
  } catch (error) {
    dialog.error = { version: version.version, text: errorText(error) };
  }
  dialog.pending = '';
  if (state.dialog !== dialog) return;
  if (!preview) {
    renderDialog();
    return;
  }
  const { files } = preview;
  // The backend names the version by its id; a person knows it by when it was saved.
  const restore = async () => {
    await invoke('connector_restore_version', {
      tool: client.id, version: version.version, expect: expectFrom(files),
    });
    const stamp = versionStamp(version);
    return said(client, stamp ? format('versionRestored', { time: stamp }) : t('versionRestoredPlain'));
  };
  showDialog(actionPreview(client, {
    label: () => t('restoreVersion'),
    files,
    act: () => {
      clearFeedback();
      runAction(client, restore, dialog.focusKey);
    },
  }, {
    note: () => [versionTime(version), versionName(version)].filter(Boolean).join(' · '),
    back: dialog,
    backFocus: `history-restore-${version.version}`,
  }));
}
