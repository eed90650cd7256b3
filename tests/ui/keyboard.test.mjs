// The keyboard alone: the languages as one radio group, and dialogs that keep focus inside them
// with the page behind them out of reach.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { TEXTS } from '../../ui/texts.js';
import {
  launch, openPage, defaultResponses, status, commandCalls, waitForCards, fileChange, savedVersions, PREVIEW, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

const focused = (page) => page.evaluate(() => document.activeElement.dataset.focusKey ?? document.activeElement.id);

describe('the languages', () => {
  test('are one tab stop: the checked one', async () => {
    const page = await openPage(browser, { responses: defaultResponses({ saved_ui_language: { value: 'es' } }) });
    await waitForCards(page);
    const group = page.getByRole('radiogroup', { name: 'Idioma' });
    assert.equal(await group.getByRole('radio').count(), 4);
    assert.deepEqual(await group.getByRole('radio').evaluateAll((nodes) =>
      nodes.map((n) => [n.textContent, n.getAttribute('aria-checked'), n.getAttribute('tabindex')])),
    [['RU', 'false', '-1'], ['EN', 'false', '-1'], ['ES', 'true', '0'], ['中文', 'false', '-1']]);
    await page.locator('#guide-button').focus();
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'lang-es');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'api-key', 'one Tab leaves the group');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'lang-es');
  });

  test('the arrows pick the next or the previous language, round the ends, as a click does', async () => {
    const page = await openPage(browser, { responses: defaultResponses({ saved_ui_language: { value: 'en' } }) });
    await waitForCards(page);
    await page.locator('[data-focus-key=lang-en]').focus();
    const steps = [
      { key: 'ArrowRight', shown: 'es' },
      { key: 'ArrowDown', shown: 'zh' },
      { key: 'ArrowRight', shown: 'ru' },
      { key: 'ArrowLeft', shown: 'zh' },
      { key: 'ArrowUp', shown: 'es' },
      { key: 'ArrowUp', shown: 'en' },
      { key: 'ArrowUp', shown: 'ru' },
      { key: 'ArrowUp', shown: 'zh' },
    ];
    for (const step of steps) {
      await page.keyboard.press(step.key);
      const what = `${step.key} to ${step.shown}`;
      assert.equal(await focused(page), `lang-${step.shown}`, what);
      assert.equal(await page.locator('#app').getAttribute('lang'), step.shown, what);
      assert.equal(await page.locator('#clients-title').textContent(), TEXTS[step.shown].clientsTitle, what);
      assert.equal(await page.locator('[role=radio][aria-checked=true]').getAttribute('data-focus-key'), `lang-${step.shown}`, what);
      assert.deepEqual(await page.locator('[role=radio]').evaluateAll((nodes) =>
        nodes.filter((n) => n.tabIndex === 0).map((n) => n.dataset.focusKey)), [`lang-${step.shown}`], what);
      assert.equal(await page.locator('#languages').getAttribute('aria-label'), TEXTS[step.shown].languageChoice, what);
    }
    assert.deepEqual((await commandCalls(page, 'set_ui_language')).map((c) => c.args.lang), steps.map((s) => s.shown));
    // Back into the group, focus lands on the language now checked.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'lang-zh');
  });
});

describe('dialogs keep focus inside', () => {
  const DIFFERENT = {
    action: 'restore', tool: 'codex',
    files: [fileChange('/home/u/settings.json'), fileChange('/home/u/catalog.json', { change: 'delete' })],
    keep_files: [fileChange('/home/u/settings.json')],
  };
  // Each opened from its own button, with the keyboard.
  const dialogs = [
    { name: 'the guide', opener: '#guide-button' },
    { name: 'a preview', opener: '[data-focus-key=preview-claude]', preview: PREVIEW },
    { name: 'the history', opener: '[data-focus-key=history-claude]' },
    { name: 'the two ways to restore', opener: '[data-focus-key=restore-codex]', preview: DIFFERENT },
  ];
  const ACTIONS = ['connector_install_tool', 'connector_configure_tool', 'codex_connect', 'codex_disconnect',
    'connector_restore_tool', 'forget_korvel_api_key'];

  for (const d of dialogs) {
    test(`Tab and Shift+Tab cycle inside ${d.name}; nothing behind it takes focus or a key`, async () => {
      const page = await openPage(browser, {
        responses: defaultResponses({
          saved_korvel_api_key: { value: 'kvl-1' },
          connector_tools_status: { value: [
            status('codex', { installed: true, configured: true, can_restore: true }),
            status('claude', { installed: true, configured: true, can_restore: true }),
          ] },
          connector_history: { value: savedVersions(3) },
          connector_preview_change: { value: d.preview ?? PREVIEW },
        }),
      });
      await waitForCards(page);
      await page.locator(d.opener).waitFor();
      await page.locator(d.opener).focus();
      await page.keyboard.press('Enter');
      const dialog = page.locator('[role=dialog]');
      await dialog.waitFor();
      const stops = await dialog.evaluate((n) => n.querySelectorAll('button:not(:disabled), a[href], [tabindex="0"]').length);
      const inside = () => page.evaluate(() => document.querySelector('[role=dialog]').contains(document.activeElement));
      for (const key of ['Tab', 'Shift+Tab']) {
        for (let i = 0; i < stops * 2 + 1; i += 1) {
          await page.keyboard.press(key);
          assert.ok(await inside(), `${key} ${i + 1} left the dialog`);
        }
      }
      // The page behind is inert: it can be neither focused nor pressed.
      assert.equal(await page.locator('main[inert], .topbar[inert]').count(), 2);
      const behind = page.locator('[data-focus-key=primary-claude]');
      await behind.evaluate((n) => n.focus());
      assert.ok(await inside(), 'a button behind took focus');
      await dialog.locator('.dialog-close').focus();
      await page.keyboard.press('Enter');
      assert.equal(await dialog.count(), 0, 'Enter went to the dialog\'s own button');
      for (const name of ACTIONS) assert.deepEqual(await commandCalls(page, name), [], name);
      // Closed: the page is back, with focus on the opener.
      assert.equal(await page.locator('[inert]').count(), 0);
      assert.equal(await page.evaluate((selector) => document.activeElement === document.querySelector(selector), d.opener), true);
    });
  }
});
