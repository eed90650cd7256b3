// Long work says what runs now: a connect's steps with their seconds on the busy card, the other
// cards waiting; and a Codex kept connected is asked after now and then.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  launch, openPage, defaultResponses, status, commandCalls, release, setResponse, waitForCards, card, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

// A page whose clock moves only when the test moves it.
async function pageWith(clients, more = {}) {
  const page = await openPage(browser, {
    // install alone lets time flow as it does outside; a slow load would then fire a timer early.
    // The pause lies a minute ahead: time runs on between the two calls, and no pause may lie
    // in the past. No page is loaded yet, so no timer of it fires on the way.
    beforeLoad: async (p) => {
      const start = new Date('2026-12-16T20:00:00Z');
      await p.clock.install({ time: start });
      await p.clock.pauseAt(new Date(start.getTime() + 60_000));
    },
    responses: defaultResponses({
      saved_korvel_api_key: { value: 'kvl-1' },
      connector_tools_status: { value: clients },
      ...more,
    }),
  });
  await waitForCards(page);
  return page;
}

const progressOf = (page, id) => card(page, id).locator('.progress');
const heldFor = (page, name) => page.waitForFunction((n) => window.__fake.heldCount(n) === 1, name);

describe('progress of a connect', () => {
  const CONFIGURED = { ok: true, tool: 'x', detail: 'Configured', config_path: '/p', backup_path: '/b' };
  const cases = [
    { name: 'a client installed with npm', id: 'claude', other: 'kilo', installing: 'Installing Claude Code with npm…',
      command: 'connector_configure_tool', answer: CONFIGURED, line: 'Claude Code installed and configured' },
    { name: 'a VS Code extension', id: 'roo', other: 'claude', installing: 'Installing Roo Code in VS Code…',
      command: 'connector_configure_tool', answer: CONFIGURED, line: 'Roo Code installed and configured' },
    { name: 'Codex, installed with npm', id: 'codex', other: 'claude', installing: 'Installing Codex with npm…',
      command: 'codex_connect', answer: defaultResponses().codex_connect.value, line: 'Codex installed and configured' },
    { name: 'an installed client', id: 'kilo', other: 'roo', installed: true, installing: null,
      command: 'connector_configure_tool', answer: CONFIGURED, line: 'Kilo Code: Configured' },
  ];
  for (const c of cases) {
    test(`each step with its seconds, the others waiting: ${c.name}`, async () => {
      const clients = [status(c.id, { installed: Boolean(c.installed) }), status(c.other, { installed: true })];
      const page = await pageWith(clients, { connector_install_tool: { hold: true }, [c.command]: { hold: true } });
      assert.equal(await page.locator('.progress').count(), 0, 'nothing runs yet');
      await card(page, c.id).locator('[data-role=primary]').click();
      if (c.installing) {
        await heldFor(page, 'connector_install_tool');
        assert.equal(await progressOf(page, c.id).textContent(), `${c.installing} · 0 s`);
        await page.clock.runFor(12000);
        assert.equal(await progressOf(page, c.id).textContent(), `${c.installing} · 12 s`);
        assert.equal(await progressOf(page, c.other).textContent(), `Waiting for ${clients[0].label}`);
        await release(page, 'connector_install_tool', { value: { ok: true, tool: c.id, detail: 'Installed', config_path: '', backup_path: null } });
      }
      await heldFor(page, c.command);
      await page.waitForFunction((id) => document.querySelector(`.card[data-id=${id}] .progress`).textContent === 'Connecting… · 0 s', c.id);
      await page.clock.runFor(3000);
      assert.equal(await progressOf(page, c.id).textContent(), 'Connecting… · 3 s');
      assert.equal(await progressOf(page, c.other).textContent(), `Waiting for ${clients[0].label}`);
      await release(page, c.command, { value: c.answer });
      await page.locator('.message.success').waitFor();
      assert.equal(await page.locator('.message.success').textContent(), c.line);
      assert.equal(await card(page, c.id).locator('.card-result').textContent(), c.line);
      await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
      assert.equal(await page.locator('.progress').count(), 0, 'gone once done');
    });
  }

  test('a failed install ends the progress and shows its error', async () => {
    const page = await pageWith([status('claude'), status('kilo', { installed: true })], { connector_install_tool: { hold: true } });
    await card(page, 'claude').locator('[data-role=primary]').click();
    await heldFor(page, 'connector_install_tool');
    await page.clock.runFor(2000);
    await release(page, 'connector_install_tool', { error: 'npm is missing' });
    await page.locator('.message.error').waitFor();
    await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
    assert.equal(await page.locator('.progress').count(), 0);
    await page.clock.runFor(5000);
    assert.equal(await page.locator('.progress').count(), 0, 'the seconds stop too');
    assert.equal((await commandCalls(page, 'connector_configure_tool')).length, 0);
  });
});

describe('Codex kept connected', () => {
  const KEPT = "Kept connected: Korvel's settings are put back while Codex is connected. Restore settings to stop.";
  const codex = (kept) => status('codex', { installed: true, configured: true, can_restore: true, kept_connected: kept });
  const cases = [
    { name: 'kept connected', clients: [codex(true), status('claude')], state: KEPT, asks: true },
    { name: 'connected only', clients: [codex(false), status('claude')], state: 'Connected', asks: false },
    { name: 'an older backend that does not say', clients: [status('codex', { installed: true, configured: true })], state: 'Connected', asks: false },
  ];
  for (const c of cases) {
    test(`the card says so, and the status is asked every 20 s while idle: ${c.name}`, async () => {
      const page = await pageWith(c.clients);
      const codexState = card(page, 'codex').locator('.state');
      assert.equal(await codexState.textContent(), c.state);
      assert.equal(await card(page, 'codex').locator('.state.connected').count(), 1);
      const asked = async () => (await commandCalls(page, 'connector_tools_status')).map((call) => call.args);
      await page.clock.runFor(19000);
      assert.deepEqual(await asked(), [{}]);
      await page.clock.runFor(1000);
      await page.clock.runFor(20000);
      assert.deepEqual(await asked(), c.asks ? [{}, {}, {}] : [{}], 'plain asks, not fresh ones');
    });
  }

  test('a repair by the watchdog shows; nothing is asked while hidden or while a card is busy', async () => {
    const page = await pageWith([codex(true), status('claude', { installed: true })], { connector_configure_tool: { hold: true } });
    const asks = async () => (await commandCalls(page, 'connector_tools_status')).length;
    await setResponse(page, 'connector_tools_status', { value: [codex(true), status('claude', { installed: true, model: 'gpt-5-5' })] });
    await page.clock.runFor(20000);
    await card(page, 'claude').locator('[data-uses=model]').waitFor();
    assert.equal(await asks(), 2);

    await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true }));
    await page.clock.runFor(60000);
    assert.equal(await asks(), 2, 'a hidden window asks nothing');
    await page.evaluate(() => { delete document.visibilityState; });

    await card(page, 'claude').locator('[data-role=primary]').click();
    await heldFor(page, 'connector_configure_tool');
    await page.clock.runFor(60000);
    assert.equal(await asks(), 2, 'nothing while a card is busy');
    await release(page, 'connector_configure_tool', { value: { ok: true, tool: 'claude', detail: 'Configured', config_path: '/p', backup_path: '/b' } });
    await page.locator('.message.success').waitFor();
    await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
    assert.equal(await asks(), 3, 'the refresh after the action');
    await page.clock.runFor(20000);
    assert.equal(await asks(), 4);
  });
});
