// The preview and history texts in each of the page's four languages.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { TEXTS, GUIDE_TEXTS } from '../../ui/texts.js';
import { CLIENTS } from '../../ui/lists.js';
import {
  launch, openPage, defaultResponses, status, waitForCards, card, fileChange, PREVIEW, savedVersions, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

const NEW_KEYS = [
  'preview', 'history', 'previewTitle', 'previewIntro', 'restoreIntro', 'restoreFirst', 'restoreFirstHint',
  'restoreKeep', 'restoreKeepHint', 'changeCreate', 'changeModify', 'changeDelete', 'changeNone',
  'diffUnavailable', 'noFiles', 'cancel', 'close', 'historyTitle', 'historyIntro', 'showMore', 'showChanges',
  'hideChanges', 'versionDiffHint', 'restoreVersion', 'versionFirst', 'action_configure', 'action_restore',
  'action_restore_keep', 'action_restore_version', 'action_codex_connect', 'action_codex_disconnect',
  'action_watchdog_repair', 'actionUnknown', 'didNotExist', 'sameAsNow', 'restoredKeep',
  'forgetKey', 'keyForgotten', 'modelNow', 'baseUrlNow', 'connectSets', 'modelId', 'copy',
  'copied', 'stepsOnCard', 'stepsAbove', 'tool_opencode', 'tool_qwen', 'tool_pi', 'tool_copilot',
  'shellProfile', 'powershellProfile', 'refresh', 'checking', 'nothingKeep', 'codexConnected', 'versionRestored',
  'versionRestoredPlain', 'keptConnected', 'invalidConfigHint', 'unreadableNote', 'installingNpm', 'installingVsCode',
  'connecting', 'waitingFor', 'installedConfigured', 'connect', 'languageChoice', 'stopped',
];

// Texts with {name} holes keep the same holes in every language.
const HOLES = ['codexConnected', 'versionRestored', 'unreadableNote', 'installingNpm', 'installingVsCode', 'elapsed',
  'waitingFor', 'installedConfigured'];

const LANGUAGES = [
  { code: 'ru', time: '14 дек. 2025 г., 08:13:20' },
  { code: 'en', time: 'Dec 14, 2025, 8:13:20 AM' },
  { code: 'es', time: '14 dic 2025, 8:13:20' },
  { code: 'zh', time: '2025年12月14日 08:13:20' },
];

const text = (s) => s.replace(/\s/g, ' ');

describe('texts in every language', () => {
  test('every language has the same keys, each new one written and translated', () => {
    for (const { code } of LANGUAGES) {
      assert.deepEqual(Object.keys(TEXTS[code]).sort(), Object.keys(TEXTS.en).sort(), code);
      for (const key of NEW_KEYS) {
        assert.equal(typeof TEXTS[code][key], 'string', `${code}.${key}`);
        assert.notEqual(TEXTS[code][key].trim(), '', `${code}.${key}`);
        if (code !== 'en') assert.notEqual(TEXTS[code][key], TEXTS.en[key], `${code}.${key} is still English`);
      }
    }
  });

  test('every language fills the same holes, and new waiting texts end in an ellipsis', () => {
    const holes = (text) => (text.match(/\{\w+\}/g) ?? []).sort();
    for (const { code } of LANGUAGES) {
      for (const key of HOLES) assert.deepEqual(holes(TEXTS[code][key]), holes(TEXTS.en[key]), `${code}.${key}`);
      for (const key of ['installingNpm', 'installingVsCode', 'connecting']) {
        assert.ok(TEXTS[code][key].endsWith('…'), `${code}.${key}`);
      }
    }
  });

  test('every client has its card text and guide steps, translated, in every language', () => {
    for (const { code } of LANGUAGES) {
      assert.deepEqual(Object.keys(GUIDE_TEXTS[code].tools), CLIENTS.map((client) => client.id), code);
      for (const { id } of CLIENTS) {
        assert.ok(TEXTS[code][`tool_${id}`].trim() !== '', `${code}.tool_${id}`);
        const steps = GUIDE_TEXTS[code].tools[id];
        assert.equal(steps.length, GUIDE_TEXTS.en.tools[id].length, `${code}.tools.${id}`);
        for (const [index, step] of steps.entries()) {
          assert.notEqual(step.trim(), '', `${code}.tools.${id}[${index}]`);
          if (code !== 'en') assert.notEqual(step, GUIDE_TEXTS.en.tools[id][index], `${code}.tools.${id}[${index}] is still English`);
        }
      }
    }
  });

  // What each language must tell about the new clients: the names and commands people act on.
  const MUST_SAY = {
    opencode: ['korvel.key', 'opencode.json', 'opencode run'],
    qwen: ['~/.qwen/.env', 'KORVEL_API_KEY', 'unset KORVEL_API_KEY', 'qwen -p'],
    pi: ['Debian', 'π', 'pi -p'],
    copilot: ['~/.bashrc', 'PowerShell', 'copilot -p'],
  };
  test('the new clients\' steps say what matters in every language', () => {
    for (const { code } of LANGUAGES) {
      for (const [id, words] of Object.entries(MUST_SAY)) {
        const steps = GUIDE_TEXTS[code].tools[id].join('\n');
        for (const word of words) assert.ok(steps.includes(word), `${code}.tools.${id} says nothing of ${word}`);
      }
    }
  });

  test('the refresh texts, the mark ending in one ellipsis character', () => {
    assert.deepEqual([TEXTS.en.refresh, TEXTS.en.checking], ['Refresh', 'checking\u2026']);
    for (const { code } of LANGUAGES) {
      const mark = TEXTS[code].checking;
      assert.ok(mark.endsWith('\u2026') && !mark.includes('...'), `${code}.checking: ${mark}`);
    }
  });

  test('texts with holes keep them in every language', () => {
    for (const { code } of LANGUAGES) {
      for (const [key, hole] of [['modelNow', '{model}'], ['connectSets', '{model}'], ['baseUrlNow', '{url}']]) {
        assert.equal(TEXTS[code][key].split(hole).length, 2, `${code}.${key}`);
      }
    }
  });

  for (const { code, time } of LANGUAGES) {
    test(`the cards and dialogs speak ${code}`, async () => {
      const T = TEXTS[code];
      const versions = savedVersions(25);
      const page = await openPage(browser, {
        responses: defaultResponses({
          saved_ui_language: { value: code },
          saved_korvel_api_key: { value: 'kvl-1' },
          connector_tools_status: { value: [status('claude', { installed: true, can_restore: true })] },
          connector_history: { value: versions },
          connector_preview_change: { value: PREVIEW },
          connector_diff_version: { value: { action: 'diff', tool: 'claude', files: [] } },
        }),
      });
      await waitForCards(page);
      assert.equal(await page.getByRole('button', { name: T.refresh, exact: true }).count(), 1);
      const claude = card(page, 'claude');
      await claude.locator('[data-role=history]').waitFor();
      assert.equal(await claude.locator('[data-role=preview]').textContent(), T.preview);
      assert.equal(await claude.locator('[data-role=history]').textContent(), T.history);

      await claude.locator('[data-role=preview]').click();
      const preview = page.locator('[role=dialog]');
      assert.equal(await preview.getAttribute('lang'), code);
      assert.equal(await preview.locator('h2').textContent(), T.previewTitle);
      assert.equal(await preview.locator('.intro').textContent(), T.previewIntro);
      assert.deepEqual(await preview.locator('.change').allTextContents(),
        [T.changeModify, T.changeCreate, T.changeDelete, T.changeModify, T.changeNone]);
      assert.equal(await preview.locator('.file-change .small').textContent(), T.diffUnavailable);
      assert.equal(await preview.locator('[data-role=cancel]').textContent(), T.cancel);
      assert.equal(await preview.locator('.dialog-close').getAttribute('aria-label'), T.close);
      await page.keyboard.press('Escape');

      await page.evaluate(() => window.__fake.setResponse('connector_preview_change', {
        value: { action: 'restore', tool: 'claude', files: [], keep_files: [{ path: '/a', change: 'none', diff: null }] },
      }));
      await claude.locator('[data-role=restore]').click();
      const choice = page.locator('[role=dialog]');
      await choice.waitFor();
      assert.equal(await choice.locator('.intro').textContent(), T.restoreIntro);
      assert.deepEqual(await choice.locator('.outcome h3').allTextContents(), [T.restoreFirst, T.restoreKeep]);
      assert.deepEqual(await choice.locator('.outcome > h3 + .hint').allTextContents(), [T.restoreFirstHint, T.restoreKeepHint]);
      assert.equal(await choice.locator('.outcome').first().locator('.hint').last().textContent(), T.noFiles);
      await page.keyboard.press('Escape');

      await claude.locator('[data-role=history]').click();
      const history = page.locator('[role=dialog]');
      assert.equal(await history.locator('h2').textContent(), T.historyTitle);
      assert.equal(await history.locator('.intro').textContent(), T.historyIntro);
      const first = history.locator('.version-item').first();
      assert.equal(text(await first.locator('h3').textContent()), time);
      assert.deepEqual(await history.locator('.version-title .small').evaluateAll((n) => n.slice(0, 9).map((p) => p.textContent)), [
        T.action_configure, T.action_restore, T.action_restore_keep, T.action_restore_version, T.action_codex_connect,
        T.action_codex_disconnect, T.action_watchdog_repair, T.actionUnknown, T.actionUnknown]);
      assert.equal(await first.locator('.tag').textContent(), T.sameAsNow);
      assert.equal(await first.locator('[data-role=restore-version]').textContent(), T.restoreVersion);
      await first.locator('[data-role=show-changes]').click();
      await first.locator('.version-changes').waitFor();
      assert.deepEqual(await first.locator('.version-changes > .hint').allTextContents(), [T.versionDiffHint, T.noFiles]);
      assert.equal(await first.locator('[data-role=show-changes]').textContent(), T.hideChanges);
      await first.locator('[data-role=show-changes]').click();
      assert.equal(await first.locator('[data-role=show-changes]').textContent(), T.showChanges);
      await history.locator('.show-more').click();
      const last = history.locator('.version-item').last();
      assert.equal(await last.locator('.small').textContent(), T.versionFirst);
      assert.equal(await last.locator('.tag').textContent(), T.didNotExist);
      assert.equal(await history.locator('.show-more').count(), 0);
    });
  }
});
