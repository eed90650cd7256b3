// "Does it work?": Check on a card sends one prompt through the client and says how it went;
// Check key asks the gateway about the key. Neither runs by itself.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  launch, openPage, defaultResponses, status, commandCalls, release, waitForCards, card, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

const CLIENTS = [
  status('claude', { installed: true, configured: true, can_restore: true, can_check: true }),
  status('kilo', { installed: true }),
  status('roo', { installed: true, configured: true, can_check: true }),
  status('openai', { installed: true }),
  status('copilot', { installed: true, can_check: true }),
  status('pi'),
];

async function pageWith(more = {}, clock = false) {
  const page = await openPage(browser, {
    // A clock that moves only when the test moves it (see progress.test.mjs for the minute ahead).
    beforeLoad: clock ? async (p) => {
      const start = new Date('2026-12-18T09:00:00Z');
      await p.clock.install({ time: start });
      await p.clock.pauseAt(new Date(start.getTime() + 60_000));
    } : undefined,
    responses: defaultResponses({ connector_tools_status: { value: CLIENTS }, ...more }),
  });
  await waitForCards(page);
  return page;
}

const checkButton = (page, id) => card(page, id).locator('[data-role=check]');
const heldFor = (page, name) => page.waitForFunction((n) => window.__fake.heldCount(n) === 1, name);
const accepted = { ok: true, status: 200, models: ['gpt-5-5', 'claude-sonnet-5'], reason: null };

describe('check', () => {
  test('only cards with something to check have the button, with what it sends as its tooltip', async () => {
    const page = await pageWith();
    for (const id of ['claude', 'roo', 'copilot']) assert.equal(await checkButton(page, id).count(), 1, id);
    for (const id of ['kilo', 'openai', 'pi']) assert.equal(await checkButton(page, id).count(), 0, id);
    assert.equal(await checkButton(page, 'claude').textContent(), 'Check');
    assert.equal(await checkButton(page, 'claude').getAttribute('title'), 'Sends one short prompt to Korvel through Claude Code');
    assert.deepEqual(await commandCalls(page, 'connector_check_tool'), [], 'never by itself');
    assert.deepEqual(await commandCalls(page, 'check_korvel_api_key'), [], 'never by itself');
  });

  test('a running check counts its seconds on its card, the others waiting', async () => {
    const page = await pageWith({ connector_check_tool: { hold: true } }, true);
    await checkButton(page, 'claude').click();
    await heldFor(page, 'connector_check_tool');
    const progress = card(page, 'claude').locator('.progress');
    assert.equal(await progress.textContent(), 'Checking Claude Code… · 0 s');
    await page.clock.runFor(7000);
    assert.equal(await progress.textContent(), 'Checking Claude Code… · 7 s');
    assert.equal(await card(page, 'roo').locator('.progress').textContent(), 'Waiting for Claude Code');
    assert.equal(await checkButton(page, 'roo').isDisabled(), true);
    // The saved key is used when none is pasted; the model is the page's (Copilot CLI's, for one).
    assert.deepEqual((await commandCalls(page, 'connector_check_tool'))[0].args, { tool: 'claude', model: 'claude-sonnet-5' });
    await release(page, 'connector_check_tool', { value: { tool: 'claude', ok: true, seconds: 7, reason: 'answered', text: 'ready', key: accepted } });
    await page.waitForFunction(() => !document.querySelector('.progress'));
    assert.equal(await card(page, 'claude').locator('.card-result').textContent(), 'Claude Code answered through Korvel in 7 s');
    assert.deepEqual(await commandCalls(page, 'connector_tools_status').then((c) => c.length), 1, 'a check changes no file');
  });

  const answers = [
    { name: 'answered', id: 'claude', answer: { ok: true, seconds: 4, reason: 'answered', text: 'ready' },
      shown: 'Claude Code answered through Korvel in 4 s', failed: false },
    { name: 'a refused key', id: 'claude', answer: { ok: false, seconds: 0, reason: 'refused', text: '', key: { ok: false, status: 401, models: [], reason: null } },
      shown: 'Claude Code: Korvel refused the key (401): paste it again or create a new one', failed: true },
    { name: 'a gateway out of reach', id: 'claude', answer: { ok: false, seconds: 0, reason: 'unreachable', text: '', key: { ok: false, status: null, models: [], reason: 'Connection refused' } },
      shown: 'Claude Code: Could not reach Korvel: Connection refused', failed: true },
    { name: 'a gateway that answers 502', id: 'claude', answer: { ok: false, seconds: 0, reason: 'unreachable', text: '', key: { ok: false, status: 502, models: [], reason: null } },
      shown: 'Claude Code: Could not reach Korvel: it answered 502', failed: true },
    { name: 'a time-out', id: 'claude', answer: { ok: false, seconds: 120, reason: 'timeout', text: 'Thinking…' },
      shown: 'Claude Code did not answer within 120 s', failed: true },
    { name: 'a failed run: its last line', id: 'claude', answer: { ok: false, seconds: 2, reason: 'failed', text: 'Retrying\nAPI Error: 400 model not found\n' },
      shown: 'Claude Code failed: API Error: 400 model not found', failed: true },
    { name: 'a failed run without output', id: 'claude', answer: { ok: false, seconds: 1, reason: 'failed', text: '' },
      shown: 'Claude Code failed', failed: true },
    { name: 'no answer', id: 'claude', answer: { ok: false, seconds: 3, reason: 'no_answer', text: '' },
      shown: 'Claude Code gave no answer', failed: true },
    { name: 'a VS Code extension: the key alone', id: 'roo', answer: { ok: true, seconds: 0, reason: 'key_only', text: '', key: accepted },
      shown: 'Roo Code runs inside VS Code: the key works; send a message there to finish', failed: false },
    { name: 'not installed any more', id: 'copilot', answer: { ok: false, seconds: 0, reason: 'not_installed', text: '' },
      shown: 'GitHub Copilot CLI is not installed', failed: true },
  ];
  test('each answer in words on its card', async () => {
    const page = await pageWith({ connector_check_tool: { hold: true } });
    for (const c of answers) {
      await checkButton(page, c.id).click();
      await heldFor(page, 'connector_check_tool');
      await release(page, 'connector_check_tool', { value: { tool: c.id, key: accepted, ...c.answer } });
      const result = card(page, c.id).locator('.card-result');
      await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
      assert.equal(await result.textContent(), c.shown, c.name);
      assert.equal(await result.evaluate((node) => node.classList.contains('failed')), c.failed, c.name);
    }
  });

  test('the pasted key goes with the check; an error from the backend shows on the card', async () => {
    const page = await pageWith({ connector_check_tool: { error: 'No Korvel API key is saved' } });
    await page.fill('#api-key', 'kvl-pasted-1');
    await checkButton(page, 'copilot').click();
    const result = card(page, 'copilot').locator('.card-result.failed');
    await result.waitFor();
    assert.equal(await result.textContent(), 'GitHub Copilot CLI: No Korvel API key is saved');
    assert.deepEqual((await commandCalls(page, 'connector_check_tool'))[0].args,
      { tool: 'copilot', apiKey: 'kvl-pasted-1', model: 'claude-sonnet-5' });
  });

  test('the texts in every language', async () => {
    const page = await pageWith({
      saved_ui_language: { value: 'es' },
      connector_check_tool: { value: { tool: 'claude', ok: true, seconds: 5, reason: 'answered', text: 'ready', key: accepted } },
    });
    assert.equal(await checkButton(page, 'claude').textContent(), 'Comprobar');
    await checkButton(page, 'claude').click();
    await card(page, 'claude').locator('.card-result').filter({ hasText: 'Korvel' }).waitFor();
    assert.equal(await card(page, 'claude').locator('.card-result').textContent(), 'Claude Code respondió a través de Korvel en 5 s');
  });
});

describe('check key', () => {
  const cases = [
    { name: 'accepted, with the pasted key', paste: 'kvl-pasted-2', answer: { value: accepted },
      args: { apiKey: 'kvl-pasted-2' }, line: '.message.success', shown: 'Korvel accepts the key (2 models)' },
    { name: 'refused, with the saved key', paste: '', answer: { value: { ok: false, status: 403, models: [], reason: null } },
      args: {}, line: '.message.error', shown: 'Korvel refused the key (403): paste it again or create a new one' },
    { name: 'nothing reached', paste: '', answer: { value: { ok: false, status: null, models: [], reason: 'Could not resolve host' } },
      args: {}, line: '.message.error', shown: 'Could not reach Korvel: Could not resolve host' },
    { name: 'no key at all', paste: '', answer: { error: 'No Korvel API key is saved' },
      args: {}, line: '.message.error', shown: 'No Korvel API key is saved' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await pageWith({ check_korvel_api_key: c.answer });
      assert.equal(await page.locator('#check-key').textContent(), 'Check key');
      if (c.paste) await page.fill('#api-key', c.paste);
      await page.locator('#check-key').click();
      await page.locator(c.line).waitFor();
      assert.equal(await page.locator(c.line).textContent(), c.shown);
      assert.deepEqual((await commandCalls(page, 'check_korvel_api_key')).map((call) => call.args), [c.args]);
      assert.equal(await page.locator('#check-key').isDisabled(), false, 'ready again');
    });
  }
});
