// A client's saved versions: the History button, the list, a version's changes and restoring one.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  launch, openPage, defaultResponses, status, calls, commandCalls, release, setResponse, waitForCards, card,
  fileChange, PREVIEW, savedVersions, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

const text = (s) => s.replace(/\s/g, ' ');

async function pageWith(clients, overrides = {}) {
  const page = await openPage(browser, {
    responses: defaultResponses({
      saved_korvel_api_key: { value: 'kvl-1' },
      connector_tools_status: { value: clients },
      connector_history: { value: savedVersions(3) },
      ...overrides,
    }),
  });
  await waitForCards(page);
  return page;
}

async function openHistory(page, id = 'claude') {
  await card(page, id).locator('[data-role=history]').click();
  await page.getByRole('dialog', { name: 'Saved versions' }).waitFor();
}

const item = (page, index) => page.locator('.version-item').nth(index);

describe('History button', () => {
  test('asked for every written client at once after each refresh; shown only where versions came back', async () => {
    const clients = ['codex', 'claude', 'kilo', 'roo', 'cline', 'openai'].map((id) => status(id, { installed: true }));
    const page = await pageWith(clients, { connector_history: { hold: true } });
    // All four asked before any answers.
    await page.waitForFunction(() => window.__fake.heldCount('connector_history') === 4);
    assert.deepEqual((await commandCalls(page, 'connector_history')).map((c) => c.args), [
      { tool: 'codex' }, { tool: 'claude' }, { tool: 'kilo' }, { tool: 'roo' }]);
    await release(page, 'connector_history', { value: savedVersions(1) });
    await release(page, 'connector_history', { value: savedVersions(2) });
    await release(page, 'connector_history', { value: [] });
    await release(page, 'connector_history', { error: 'backups unreadable' });
    await card(page, 'claude').locator('[data-role=history]').waitFor();
    const withHistory = () => page.locator('.card:has([data-role=history])').evaluateAll((n) => n.map((c) => c.dataset.id));
    assert.deepEqual(await withHistory(), ['codex', 'claude']);
    assert.equal(await card(page, 'claude').locator('[data-role=history]').textContent(), 'History');
    assert.equal(await page.locator('.message').count(), 0, 'a failure is not an error for the person');

    // An action's refresh asks again, and the buttons follow the new answers.
    setResponse(page, 'connector_history', { value: savedVersions(1) });
    await card(page, 'kilo').locator('[data-role=primary]').click();
    await page.locator('.message.success').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-role=history]').length === 4);
    assert.equal((await commandCalls(page, 'connector_history')).length, 8);
    assert.deepEqual(await withHistory(), ['codex', 'claude', 'kilo', 'roo']);
  });

  test('an answer from an older refresh does not overwrite a newer one', async () => {
    const page = await pageWith([status('claude', { installed: true, can_restore: true })], {
      connector_history: { hold: true },
    });
    await page.waitForFunction(() => window.__fake.heldCount('connector_history') === 1);
    // A restore refreshes the list while the first question is still open.
    await card(page, 'claude').locator('[data-role=restore]').click();
    await page.waitForFunction(() => window.__fake.heldCount('connector_history') === 2);
    await page.locator('.message.success').waitFor();
    await release(page, 'connector_history', { value: [] }, 1);
    await release(page, 'connector_history', { value: savedVersions(2) });
    await page.waitForTimeout(100);
    assert.equal(await card(page, 'claude').locator('[data-role=history]').count(), 0);
  });
});

describe('history dialog', () => {
  test('lists the newest 20 with their time, what made them and their files; Show more adds 20', async () => {
    const versions = savedVersions(45);
    const page = await pageWith([status('claude', { installed: true })], { connector_history: { value: versions } });
    await openHistory(page);
    const dialog = page.locator('[role=dialog]');
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    assert.ok(await dialog.evaluate((n) => n.contains(document.activeElement)));
    assert.equal(await page.locator('.version-item').count(), 20);
    assert.equal(text(await item(page, 0).locator('h3').textContent()), 'Dec 14, 2025, 8:13:20 AM');
    assert.deepEqual(await page.locator('.version-item .version-title .small').evaluateAll((n) => n.slice(0, 9).map((p) => p.textContent)), [
      'Before connecting', 'Before restoring', "Before removing Korvel's settings", 'Before restoring a version',
      'Before connecting Codex', 'Before disconnecting Codex', 'Before an automatic repair', 'Earlier copy', 'Earlier copy',
    ]);
    assert.equal(await item(page, 0).locator('.version-files li').textContent(), '/home/u/.claude/settings.jsonsame as now');
    assert.equal(await item(page, 1).locator('.version-files li').textContent(), '/home/u/.claude/settings.json');

    await page.getByRole('button', { name: 'Show more' }).click();
    assert.equal(await page.locator('.version-item').count(), 40);
    assert.equal(await page.evaluate(() => document.activeElement.closest('.version-item').dataset.version), versions[20].version);
    await page.getByRole('button', { name: 'Show more' }).click();
    assert.equal(await page.locator('.version-item').count(), 45);
    assert.equal(await page.getByRole('button', { name: 'Show more' }).count(), 0);
    assert.ok(await dialog.evaluate((n) => n.contains(document.activeElement)), 'focus stays inside');
    const first = item(page, 44);
    assert.equal(await first.locator('.small').textContent(), 'First state (before Korvel)');
    assert.equal(await first.locator('.version-files li').textContent(), '/home/u/.claude/settings.jsondid not exist');
  });

  test('a version without a readable time is named by what made it', async () => {
    const page = await pageWith([status('claude', { installed: true })], {
      connector_history: { value: [{ version: 'first', time: null, action: null, files: [] }] },
    });
    await openHistory(page);
    assert.equal(await item(page, 0).locator('h3').textContent(), 'First state (before Korvel)');
    assert.equal(await item(page, 0).locator('.version-title .small').count(), 0);
  });

  test('Show changes asks for that version\'s diff against the current files; again hides it', async () => {
    const versions = savedVersions(3);
    const page = await pageWith([status('codex', { installed: true })], {
      connector_history: { value: versions },
      connector_diff_version: { value: { action: 'diff', tool: 'codex', files: PREVIEW.files.slice(0, 1) } },
    });
    await openHistory(page, 'codex');
    const show = item(page, 1).locator('[data-role=show-changes]');
    await show.click();
    await item(page, 1).locator('pre.diff').waitFor();
    assert.deepEqual((await commandCalls(page, 'connector_diff_version')).map((c) => c.args),
      [{ tool: 'codex', version: versions[1].version }]);
    assert.equal(await item(page, 1).locator('.version-changes .hint').textContent(), 'From this version to the current files:');
    assert.equal(await item(page, 1).locator('.diff-line.del').textContent(), '-  "theme": "dark"\n');
    assert.equal(await item(page, 0).locator('pre').count(), 0, 'only that version');
    assert.equal(await show.textContent(), 'Hide changes');
    await show.click();
    assert.equal(await item(page, 1).locator('pre').count(), 0);
    assert.equal(await show.textContent(), 'Show changes');
    assert.equal((await commandCalls(page, 'connector_diff_version')).length, 1);
  });

  test('showing a version\'s changes far down the list keeps the list where it was', async () => {
    const page = await pageWith([status('claude', { installed: true })], {
      connector_history: { value: savedVersions(20) },
      connector_diff_version: { value: { action: 'diff', tool: 'claude', files: PREVIEW.files } },
    });
    await openHistory(page);
    const body = page.locator('.dialog-body');
    await item(page, 12).evaluate((n) => n.scrollIntoView({ block: 'center' }));
    const before = await body.evaluate((n) => n.scrollTop);
    assert.ok(before > 0);
    await item(page, 12).locator('[data-role=show-changes]').click();
    await item(page, 12).locator('pre.diff').first().waitFor();
    assert.equal(await body.evaluate((n) => n.scrollTop), before);
  });

  test('a failing diff shows its error in the version and the dialog stays', async () => {
    const page = await pageWith([status('claude', { installed: true })], {
      connector_diff_version: { error: 'Backup missing: settings.backup-1765700000.json' },
    });
    await openHistory(page);
    await item(page, 0).locator('[data-role=show-changes]').click();
    await item(page, 0).locator('.message.error').waitFor();
    assert.equal(await item(page, 0).locator('.message.error').textContent(), 'Backup missing: settings.backup-1765700000.json');
    assert.equal(await page.locator('[role=dialog]').count(), 1);
  });

  test('Restore this version: its preview, Cancel back to the list, then restoring with expect', async () => {
    const versions = savedVersions(3);
    const target = versions[1];
    const files = [fileChange('/home/u/.claude/settings.json', { before_sha256: 'sha-current' })];
    const page = await pageWith([status('claude', { installed: true, configured: true })], {
      connector_history: { value: versions },
      connector_preview_change: { value: { action: 'restore_version', tool: 'claude', files } },
      connector_restore_version: { value: { ok: true, tool: 'claude', detail: `Version ${target.version} restored`, config_path: '/p', backup_path: '/b' } },
    });
    await openHistory(page);
    const restoreButton = item(page, 1).locator('[data-role=restore-version]');
    await restoreButton.click();
    const preview = page.getByRole('dialog', { name: 'What will change' });
    await preview.waitFor();
    assert.deepEqual((await commandCalls(page, 'connector_preview_change')).map((c) => c.args),
      [{ action: 'restore_version', tool: 'claude', version: target.version }]);
    assert.equal(text(await preview.locator('.preview-note').textContent()), 'Dec 14, 2025, 8:12:20 AM · Before restoring');
    assert.equal(await preview.locator('.path').textContent(), '/home/u/.claude/settings.json');

    await preview.locator('[data-role=cancel]').click();
    await page.getByRole('dialog', { name: 'Saved versions' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.dataset.focusKey), `history-restore-${target.version}`);
    assert.equal((await commandCalls(page, 'connector_restore_version')).length, 0);

    await restoreButton.click();
    await preview.waitFor();
    const act = preview.locator('[data-role=act]');
    assert.equal(await act.textContent(), 'Restore this version');
    await act.click();
    await page.locator('.message.success').waitFor();
    assert.equal(await page.locator('.message.success').textContent(), 'Claude Code: Version of 2025-12-14 08:12:20 restored');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.deepEqual((await commandCalls(page, 'connector_restore_version')).map((c) => c.args),
      [{ tool: 'claude', version: target.version, expect: { '/home/u/.claude/settings.json': 'sha-current' } }]);
    const names = (await calls(page)).map((c) => c.cmd);
    assert.ok(names.lastIndexOf('connector_tools_status') > names.indexOf('connector_restore_version'), 'refreshed after');
    await page.waitForFunction(() => document.activeElement.dataset.focusKey === 'history-claude');
  });

  // A person knows a version by when it was saved, in the computer's own time, not by its id.
  const RESTORED = [
    { name: 'in English', language: 'en', zone: 'UTC', line: 'Claude Code: Version of 2025-12-14 08:12:20 restored' },
    { name: 'in Tokyo time', language: 'en', zone: 'Asia/Tokyo', line: 'Claude Code: Version of 2025-12-14 17:12:20 restored' },
    { name: 'in New York time, the day before', language: 'en', zone: 'America/New_York', time: '2025-12-14T03:05:09Z',
      line: 'Claude Code: Version of 2025-12-13 22:05:09 restored' },
    { name: 'in Russian', language: 'ru', zone: 'UTC', line: 'Claude Code: Версия от 2025-12-14 08:12:20 восстановлена' },
    { name: 'in Spanish', language: 'es', zone: 'UTC', line: 'Claude Code: Versión del 2025-12-14 08:12:20 restaurada' },
    { name: 'in Chinese', language: 'zh', zone: 'UTC', line: 'Claude Code: 已恢复 2025-12-14 08:12:20 的版本' },
    { name: 'without a time', language: 'en', zone: 'UTC', time: null, line: 'Claude Code: Saved version restored' },
    { name: 'with a time that does not read', language: 'en', zone: 'UTC', time: 'soon', line: 'Claude Code: Saved version restored' },
  ];
  for (const c of RESTORED) {
    test(`a restored version is named by its local date and time: ${c.name}`, async () => {
      const versions = savedVersions(3);
      if ('time' in c) versions[1].time = c.time;
      const page = await openPage(browser, {
        timezoneId: c.zone,
        responses: defaultResponses({
          saved_ui_language: { value: c.language },
          connector_tools_status: { value: [status('claude', { installed: true, configured: true })] },
          connector_history: { value: versions },
          connector_preview_change: { value: { action: 'restore_version', tool: 'claude', files: [] } },
          connector_restore_version: { value: { ok: true, tool: 'claude', detail: `Version ${versions[1].version} restored`, config_path: '/p', backup_path: '/b' } },
        }),
      });
      await waitForCards(page);
      await card(page, 'claude').locator('[data-role=history]').click();
      await item(page, 1).locator('[data-role=restore-version]').click();
      await page.locator('.preview-dialog [data-role=act]').click();
      await page.locator('.message.success').waitFor();
      assert.equal(await page.locator('.message.success').textContent(), c.line);
      assert.equal(await card(page, 'claude').locator('.card-result').textContent(), c.line);
      assert.ok(!(await page.locator('body').textContent()).includes(versions[1].version), 'the id is not shown');
    });
  }

  test('a failing version preview shows its error in the list; Escape closes and focus goes back', async () => {
    const page = await pageWith([status('claude', { installed: true })], {
      connector_preview_change: { error: 'Version 1765699940 has no saved files' },
    });
    await openHistory(page);
    await item(page, 1).locator('[data-role=restore-version]').click();
    await item(page, 1).locator('.message.error').waitFor();
    assert.equal(await item(page, 1).locator('.message.error').textContent(), 'Version 1765699940 has no saved files');
    assert.equal(await page.getByRole('dialog', { name: 'Saved versions' }).count(), 1);
    assert.equal((await commandCalls(page, 'connector_restore_version')).length, 0);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.focusKey), 'history-claude');
    assert.equal(await page.evaluate(() => document.body.style.overflow), '');
  });

  test('an answer that comes after the dialog closed opens nothing', async () => {
    const page = await pageWith([status('claude', { installed: true })], { connector_preview_change: { hold: true } });
    await openHistory(page);
    await item(page, 0).locator('[data-role=restore-version]').click();
    assert.equal(await item(page, 0).locator('[data-role=restore-version]').getAttribute('aria-busy'), 'true');
    await page.keyboard.press('Escape');
    await release(page, 'connector_preview_change', { value: PREVIEW });
    await page.waitForTimeout(100);
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.equal(await page.evaluate(() => document.body.style.overflow), '');
  });
});
