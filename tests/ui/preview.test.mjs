// What an action would change, shown before it runs: the preview dialog and the two ways to restore.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  launch, openPage, defaultResponses, status, calls, commandCalls, release, waitForCards, card,
  fileChange, PREVIEW, MASKED_TOKEN, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

const KEY = 'kvl-secret-1';

async function pageWith(clients, overrides = {}) {
  const page = await openPage(browser, {
    responses: defaultResponses({
      saved_korvel_api_key: { value: KEY },
      connector_tools_status: { value: clients },
      connector_preview_change: { value: PREVIEW },
      ...overrides,
    }),
  });
  await waitForCards(page);
  return page;
}

async function openPreview(page, id = 'claude') {
  await card(page, id).locator('[data-role=preview]').click();
  await page.locator('[role=dialog]').waitFor();
}

const lineKinds = (block) => block.locator('.diff-line').evaluateAll((nodes) =>
  nodes.map((n) => n.className.replace('diff-line ', '')));
const style = (locator, property) => locator.evaluate((n, p) => getComputedStyle(n)[p], property);

// The expect the backend gets: every previewed file's hash, null for the one that did not exist.
const PREVIEW_EXPECT = Object.fromEntries(PREVIEW.files.map((f) => [f.path, f.before_sha256]));

describe('preview dialog', () => {
  test('lists every file with its kind and its diff, added and removed lines coloured and marked', async () => {
    const page = await pageWith([status('claude', { installed: true })]);
    await openPreview(page);
    assert.equal(await page.getByRole('dialog', { name: 'What will change' }).getAttribute('aria-modal'), 'true');
    const files = page.locator('.file-change');
    assert.deepEqual(await files.locator('.path').allTextContents(), PREVIEW.files.map((f) => f.path));
    assert.deepEqual(await files.locator('.change').allTextContents(),
      ['Modified', 'New file', 'Deleted', 'Modified', 'No change']);
    assert.equal(await files.nth(3).locator('.small').textContent(), 'Binary or too large to show.');
    assert.equal(await files.nth(3).locator('pre').count(), 0);
    assert.equal(await files.nth(4).locator('pre, .small').count(), 0, 'nothing under an unchanged file');

    const block = files.nth(0).locator('pre.diff');
    assert.deepEqual(await lineKinds(block),
      ['header', 'header', 'hunk', 'context', 'del', 'add', 'add', 'add', 'add', 'context']);
    const lines = block.locator('.diff-line');
    // The marks stay, so the lines tell apart without colour too.
    assert.equal(await lines.nth(4).textContent(), '-  "theme": "dark"\n');
    assert.equal(await lines.nth(7).textContent(), `+    "ANTHROPIC_AUTH_TOKEN": "${MASKED_TOKEN}"\n`);
    const [context, removed, added, hunk] = [3, 4, 5, 2].map((i) => lines.nth(i));
    const backgrounds = await Promise.all([context, removed, added].map((l) => style(l, 'backgroundColor')));
    assert.equal(new Set(backgrounds).size, 3, `backgrounds: ${backgrounds}`);
    assert.notEqual(await style(removed, 'color'), await style(added, 'color'));
    assert.notEqual(await style(hunk, 'color'), await style(context, 'color'), 'hunk headers are dimmed');
    assert.equal(await block.evaluate((n) => getComputedStyle(n).fontFamily.includes('monospace')), true);
    // The key typed in the form shows nowhere but in its password field.
    assert.equal((await page.locator('body').innerText()).includes(KEY), false);
  });

  const acting = [
    {
      name: 'configure an installed client',
      client: status('claude', { installed: true }),
      preview: { action: 'configure', tool: 'claude', apiKey: KEY, model: 'claude-sonnet-5' },
      command: 'connector_configure_tool',
      args: { tool: 'claude', apiKey: KEY, model: 'claude-sonnet-5', expect: PREVIEW_EXPECT },
      installs: 0,
      act: 'Connect',
      message: 'Claude Code: Configured',
    },
    {
      name: 'connect Codex, installing it first',
      client: status('codex'),
      preview: { action: 'codex_connect', openaiBaseUrl: 'https://korvel.ai/v1', model: 'claude-sonnet-5', apiKey: KEY },
      command: 'codex_connect',
      args: { openaiBaseUrl: 'https://korvel.ai/v1', model: 'claude-sonnet-5', apiKey: KEY, expect: PREVIEW_EXPECT },
      installs: 1,
      act: 'Install & connect',
      message: 'Codex installed and configured',
    },
  ];
  for (const c of acting) {
    test(`acting from it sends expect from the preview and runs as the card's action: ${c.name}`, async () => {
      const page = await pageWith([c.client], { [c.command]: { hold: true } });
      await openPreview(page, c.client.id);
      assert.deepEqual((await commandCalls(page, 'connector_preview_change'))[0].args, c.preview);
      const act = page.locator('[role=dialog] [data-role=act]');
      assert.equal(await act.textContent(), c.act, 'the card\'s own action');
      await act.click();
      await page.waitForFunction((name) => window.__fake.heldCount(name) === 1, c.command);
      assert.equal(await page.locator('[role=dialog]').count(), 0);
      const primary = card(page, c.client.id).locator('[data-role=primary]');
      assert.equal(await primary.textContent(), 'Setting up...');
      assert.equal(await page.locator('.card-actions button:not(:disabled)').count(), 0);
      await release(page, c.command, defaultResponses()[c.command]);
      await page.locator('.message.success').waitFor();
      assert.equal(await page.locator('.message.success').textContent(), c.message);
      assert.deepEqual((await commandCalls(page, c.command))[0].args, c.args);
      assert.equal((await commandCalls(page, 'connector_install_tool')).length, c.installs);
      const names = (await calls(page)).map((call) => call.cmd);
      assert.ok(names.lastIndexOf('connector_tools_status') > names.indexOf(c.command), 'refreshed after');
      await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
      assert.equal(await page.evaluate(() => document.activeElement.dataset.focusKey), `preview-${c.client.id}`);
    });
  }

  const dismissals = [
    { name: 'Cancel', dismiss: (page) => page.locator('[role=dialog] [data-role=cancel]').click() },
    { name: 'Escape', dismiss: (page) => page.keyboard.press('Escape') },
    { name: 'the close button', dismiss: (page) => page.getByRole('button', { name: 'Close' }).click() },
    { name: 'the backdrop', dismiss: (page) => page.mouse.click(5, 5) },
  ];
  for (const d of dismissals) {
    test(`${d.name} closes it, calls nothing and gives focus back`, async () => {
      const page = await pageWith([status('claude', { installed: true })]);
      await openPreview(page);
      const before = (await calls(page)).length;
      assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');
      await d.dismiss(page);
      assert.equal(await page.locator('[role=dialog]').count(), 0);
      assert.equal((await calls(page)).length, before);
      assert.equal(await page.evaluate(() => document.body.style.overflow), '');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.focusKey), 'preview-claude');
      assert.equal(await page.locator('.message').count(), 0);
    });
  }

  test('a blank key shows errNoKey and asks nothing', async () => {
    const page = await pageWith([status('claude', { installed: true })]);
    await page.fill('#api-key', ' ');
    const before = (await calls(page)).length;
    await card(page, 'claude').locator('[data-role=preview]').click();
    assert.equal(await page.locator('.message.error').textContent(), 'Enter your Korvel API key to continue.');
    assert.equal((await calls(page)).length, before);
    assert.equal(await page.locator('[role=dialog]').count(), 0);
  });

  test('the card is busy while it is asked; a failure shows its error and opens nothing', async () => {
    const page = await pageWith([status('claude', { installed: true }), status('kilo')],
      { connector_preview_change: { hold: true } });
    await card(page, 'claude').locator('[data-role=preview]').click();
    await page.waitForFunction(() => window.__fake.heldCount('connector_preview_change') === 1);
    const previewButton = card(page, 'claude').locator('[data-role=preview]');
    assert.equal(await previewButton.getAttribute('aria-busy'), 'true');
    assert.equal(await previewButton.locator('.spinner').count(), 1);
    assert.equal(await card(page, 'claude').locator('[data-role=primary]').textContent(), 'Connect');
    assert.equal(await page.locator('.card-actions button:not(:disabled)').count(), 0);
    await release(page, 'connector_preview_change', { error: 'Cannot read /home/u/.claude/settings.json' });
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.error').textContent(), 'Cannot read /home/u/.claude/settings.json');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.equal(await page.locator('.card-actions button:disabled').count(), 0);
    assert.equal((await commandCalls(page, 'connector_configure_tool')).length, 0);
  });

  test('only written clients offer it', async () => {
    const page = await pageWith(['codex', 'claude', 'kilo', 'roo', 'cline', 'openai'].map((id) => status(id)));
    const offering = await page.locator('.card:has([data-role=preview])').evaluateAll((n) => n.map((c) => c.dataset.id));
    assert.deepEqual(offering, ['codex', 'claude', 'kilo', 'roo']);
  });

  test('file headers only before the first hunk; a long line scrolls inside its block, not the page', async () => {
    const long = `+  "note": "${'x'.repeat(400)}"`;
    const diff = `--- /a\n+++ /a\n@@ -1,2 +1,3 @@\n---x\n+++y\n${long}\n\\ No newline at end of file\n`;
    const page = await pageWith([status('claude', { installed: true })], {
      connector_preview_change: { value: { action: 'configure', tool: 'claude', files: [fileChange('/a', { diff })] } },
    });
    await openPreview(page);
    const block = page.locator('pre.diff');
    assert.deepEqual(await lineKinds(block), ['header', 'header', 'hunk', 'del', 'add', 'add', 'note']);
    assert.ok(await block.evaluate((n) => n.scrollWidth > n.clientWidth), 'the block scrolls');
    assert.ok(await page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth), 'the page does not');
    assert.ok(await page.locator('[role=dialog]').evaluate((n) => n.scrollWidth <= n.clientWidth));
  });

  test('Tab and Shift+Tab keep focus inside, reaching the diff blocks to scroll them', async () => {
    const page = await pageWith([status('claude', { installed: true })]);
    await openPreview(page);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.role), 'cancel', 'starts on Cancel');
    const seen = new Set();
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press(key);
        assert.ok(await page.locator('[role=dialog]').evaluate((n) => n.contains(document.activeElement)), key);
        seen.add(await page.evaluate(() => document.activeElement.tagName));
      }
    }
    assert.ok(seen.has('PRE'));
  });
});

describe('restore settings', () => {
  // Back to the first state removes the catalog Korvel created; removing only Korvel's settings
  // leaves it, so the two ways differ.
  const settings = fileChange('/home/u/settings.json', { before_sha256: 'sha-now' });
  const catalog = fileChange('/home/u/catalog.json', { change: 'delete', before_sha256: 'sha-catalog', after_size: null });
  const kept = fileChange('/home/u/settings.json', {
    before_sha256: 'sha-now', diff: '--- /home/u/settings.json\n+++ /home/u/settings.json\n@@ -1 +1 @@\n-{"korvel": 1, "mine": 2}\n+{"mine": 2}\n',
  });
  const DIFFERENT = { action: 'restore', tool: 'x', files: [settings, catalog], keep_files: [kept] };
  const SAME = { action: 'restore', tool: 'x', files: [settings], keep_files: [{ ...settings }] };

  const oneClick = [
    { id: 'claude', preview: { action: 'restore', tool: 'claude' }, command: 'connector_restore_tool', message: 'Claude Code: Original configuration restored' },
    { id: 'codex', preview: { action: 'codex_disconnect' }, command: 'codex_disconnect', message: 'Original settings restored.' },
  ];
  for (const c of oneClick) {
    test(`the same files either way: one click, no dialog (${c.id})`, async () => {
      const page = await pageWith([status(c.id, { installed: true, configured: true, can_restore: true })], {
        connector_preview_change: { value: { action: 'restore', tool: c.id, files: [settings], keep_files: [{ ...settings }] } },
      });
      await page.evaluate(() => {
        new MutationObserver(() => {
          if (document.querySelector('[role=dialog]')) window.dialogSeen = true;
        }).observe(document.body, { childList: true, subtree: true });
      });
      await card(page, c.id).locator('[data-role=restore]').click();
      await page.locator('.message.success').waitFor();
      assert.equal(await page.locator('.message.success').textContent(), c.message);
      assert.equal(await page.evaluate(() => window.dialogSeen ?? false), false);
      const names = (await calls(page)).map((call) => call.cmd);
      assert.ok(names.indexOf('connector_preview_change') < names.indexOf(c.command));
      assert.deepEqual((await commandCalls(page, 'connector_preview_change'))[0].args, c.preview);
      assert.deepEqual((await commandCalls(page, c.command))[0].args,
        { ...(c.id === 'codex' ? {} : { tool: c.id }), keep: false, expect: { '/home/u/settings.json': 'sha-now' } });
    });
  }

  const choices = [
    { id: 'claude', button: 'Back to the first state', keep: false, expect: { '/home/u/settings.json': 'sha-now', '/home/u/catalog.json': 'sha-catalog' } },
    { id: 'claude', button: "Remove only Korvel's settings", keep: true, expect: { '/home/u/settings.json': 'sha-now' } },
    { id: 'codex', button: 'Back to the first state', keep: false, expect: { '/home/u/settings.json': 'sha-now', '/home/u/catalog.json': 'sha-catalog' }, message: 'Original settings restored.' },
    { id: 'codex', button: "Remove only Korvel's settings", keep: true, expect: { '/home/u/settings.json': 'sha-now' }, message: "Korvel's settings removed; your later changes kept." },
    // Codex answers null when removing only Korvel's settings changed no file.
    { id: 'codex', button: "Remove only Korvel's settings", keep: true, expect: { '/home/u/settings.json': 'sha-now' }, answer: null, message: "Nothing of Korvel's was left to remove" },
  ];
  for (const c of choices) {
    test(`different files: the dialog offers both ways; "${c.button}" (${c.id}${'answer' in c ? `, answering ${c.answer}` : ''})`, async () => {
      const page = await pageWith([status(c.id, { installed: true, configured: true, can_restore: true })], {
        connector_preview_change: { value: DIFFERENT },
        ...('answer' in c ? { codex_disconnect: { value: c.answer } } : {}),
      });
      await card(page, c.id).locator('[data-role=restore]').click();
      const dialog = page.getByRole('dialog', { name: 'Restore settings' });
      await dialog.waitFor();
      const outcomes = dialog.getByRole('group');
      assert.deepEqual(await outcomes.locator('h3').allTextContents(),
        ['Back to the first state', "Remove only Korvel's settings"]);
      assert.deepEqual(await outcomes.nth(0).locator('.path').allTextContents(), ['/home/u/settings.json', '/home/u/catalog.json']);
      assert.deepEqual(await outcomes.nth(1).locator('.path').allTextContents(), ['/home/u/settings.json']);
      assert.equal(await outcomes.nth(1).locator('.diff-line.add').textContent(), '+{"mine": 2}\n');
      await dialog.getByRole('button', { name: c.button }).click();
      await page.locator('.message.success').waitFor();
      const command = c.id === 'codex' ? 'codex_disconnect' : 'connector_restore_tool';
      assert.deepEqual((await commandCalls(page, command)).map((call) => call.args),
        [{ ...(c.id === 'codex' ? {} : { tool: c.id }), keep: c.keep, expect: c.expect }]);
      if (c.message) assert.equal(await page.locator('.message.success').textContent(), c.message);
      assert.equal(await page.locator('[role=dialog]').count(), 0);
    });
  }

  // A file that does not read as JSON is replaced whole: the restore asks first, with one way or
  // with both, and says which files.
  const BROKEN = '/home/u/settings.json';
  const NOTE = `${BROKEN} is not valid JSON. Restoring replaces it whole with the saved first version.`;
  const unreadable = [
    { name: 'one way', id: 'claude', preview: { ...SAME, unreadable: [BROKEN] }, ways: ['Back to the first state'],
      intro: NOTE, note: null },
    { name: 'one way, two files', id: 'codex', preview: { ...SAME, unreadable: [BROKEN, '/home/u/b.json'] },
      ways: ['Back to the first state'], note: null,
      intro: `${NOTE} /home/u/b.json is not valid JSON. Restoring replaces it whole with the saved first version.` },
    { name: 'two ways', id: 'kilo', preview: { ...DIFFERENT, unreadable: [BROKEN] },
      ways: ['Back to the first state', "Remove only Korvel's settings"], intro: 'Choose what to undo.', note: NOTE },
    // The backend cannot keep what it cannot read: it offers no such way.
    { name: 'no way to keep', id: 'kilo',
      preview: { ...DIFFERENT, keep_files: null, keep_error: `${BROKEN} is not valid JSON (unterminated string)`, unreadable: [BROKEN] },
      ways: ['Back to the first state'], intro: NOTE, note: null },
  ];
  for (const c of unreadable) {
    test(`a file that is not valid JSON: the restore asks first (${c.name})`, async () => {
      const page = await pageWith([status(c.id, { installed: true, configured: true, can_restore: true })], {
        connector_preview_change: { value: c.preview },
      });
      await card(page, c.id).locator('[data-role=restore]').click();
      const dialog = page.getByRole('dialog', { name: 'Restore settings' });
      await dialog.waitFor();
      assert.equal(await dialog.locator('.intro:not(.preview-note)').textContent(), c.intro);
      assert.equal(await dialog.locator('.preview-note').count(), c.note ? 1 : 0);
      if (c.note) assert.equal(await dialog.locator('.preview-note').textContent(), c.note);
      assert.deepEqual(await dialog.locator('[data-role=act]').allTextContents(), c.ways);
      const command = c.id === 'codex' ? 'codex_disconnect' : 'connector_restore_tool';
      assert.equal((await commandCalls(page, command)).length, 0, 'nothing before the choice');
      await dialog.getByRole('button', { name: 'Back to the first state' }).click();
      await page.locator('.message.success').waitFor();
      assert.deepEqual((await commandCalls(page, command)).map((call) => call.args.keep), [false]);
    });
  }

  test('an empty or missing list of unreadable files keeps the one click', async () => {
    for (const value of [[], undefined, null]) {
      const page = await pageWith([status('claude', { installed: true, configured: true, can_restore: true })], {
        connector_preview_change: { value: { ...SAME, unreadable: value } },
      });
      await card(page, 'claude').locator('[data-role=restore]').click();
      await page.locator('.message.success').waitFor();
      assert.equal(await page.locator('[role=dialog]').count(), 0, String(value));
    }
  });

  test('Cancel in the choice restores nothing', async () => {
    const page = await pageWith([status('kilo', { installed: true, configured: true, can_restore: true })], {
      connector_preview_change: { value: DIFFERENT },
    });
    await card(page, 'kilo').locator('[data-role=restore]').click();
    await page.locator('[role=dialog] [data-role=cancel]').click();
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.equal((await commandCalls(page, 'connector_restore_tool')).length, 0);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.focusKey), 'restore-kilo');
  });

  test('a failing preview shows its error and restores nothing', async () => {
    const page = await pageWith([status('roo', { installed: true, configured: true, can_restore: true })], {
      connector_preview_change: { error: 'Permission denied: /home/u/.vscode' },
    });
    await card(page, 'roo').locator('[data-role=restore]').click();
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.error').textContent(), 'Permission denied: /home/u/.vscode');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.equal((await commandCalls(page, 'connector_restore_tool')).length, 0);
    assert.equal(await card(page, 'roo').locator('[data-role=restore]').isDisabled(), false);
  });

  test('the backend refusing stale files is shown as an error', async () => {
    const stale = 'The files changed since the preview; look at the changes again';
    const page = await pageWith([status('kilo', { installed: true, configured: true, can_restore: true })], {
      connector_preview_change: { value: DIFFERENT },
      connector_restore_tool: { error: stale },
    });
    await card(page, 'kilo').locator('[data-role=restore]').click();
    await page.getByRole('button', { name: 'Back to the first state' }).click();
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.error').textContent(), stale);
    assert.equal(await page.locator('.message.success').count(), 0);
  });
});
