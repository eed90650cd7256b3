// Asking for the clients again: the Refresh button and its keys probe every program anew, the
// window's return asks for the kept answers, and no answer from before an action is applied.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  launch, openPage, defaultResponses, status, commandCalls, release, waitForCards, card, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

const INSTALLED = [status('claude', { installed: true }), status('kilo')];
const CONNECTED = [status('claude', { installed: true, configured: true }), status('kilo')];
const LATER = [status('claude', { installed: true, configured: true }), status('kilo', { installed: true })];

async function pageWith(statusResponses, more = {}) {
  const page = await openPage(browser, {
    responses: defaultResponses({
      saved_korvel_api_key: { value: 'kvl-1' },
      connector_tools_status: statusResponses,
      ...more,
    }),
  });
  await waitForCards(page);
  // Each key press but a modifier is noted with whether the page kept it from the browser; the
  // page's own listeners run first.
  await page.evaluate(() => {
    window.stillHere = true;
    window.keys = [];
    window.addEventListener('keydown', (event) => {
      if (['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) return;
      window.keys.push({ key: event.key, prevented: event.defaultPrevented });
    });
  });
  page.loads = 0;
  page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) page.loads += 1; });
  return page;
}

const statusArgs = async (page) => (await commandCalls(page, 'connector_tools_status')).map((call) => call.args);
const stateOf = (page, id) => card(page, id).locator('.state').textContent();
const marks = (page) => page.locator('.checking').count();
const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));
// A keyboard whose R key gives another letter still asks: the key is found by its place.
const cyrillicControlR = (page) => page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', {
  key: 'к', code: 'KeyR', ctrlKey: true, bubbles: true, cancelable: true,
})));

const FRESH_ASKS = [
  { name: 'the Refresh button', ask: (page) => page.locator('#refresh').click() },
  { name: 'F5', ask: (page) => page.keyboard.press('F5'), key: 'F5' },
  { name: 'Ctrl+R', ask: (page) => page.keyboard.press('Control+r'), key: 'r' },
  { name: 'Ctrl+Shift+R', ask: (page) => page.keyboard.press('Control+Shift+R'), key: 'R' },
  { name: 'Cmd+R', ask: (page) => page.keyboard.press('Meta+r'), key: 'r' },
  { name: 'Ctrl+R on a Cyrillic layout', ask: cyrillicControlR, key: 'к' },
];

describe('asking again', () => {
  for (const c of FRESH_ASKS) {
    test(`${c.name} probes every program again and does not load the page anew`, async () => {
      const page = await pageWith([{ value: INSTALLED }, { value: CONNECTED }]);
      assert.equal(await stateOf(page, 'claude'), 'Installed');
      await c.ask(page);
      await page.waitForFunction(() => document.querySelector('.card[data-id=claude] .state').textContent === 'Connected');
      assert.deepEqual(await statusArgs(page), [{}, { fresh: true }]);
      assert.equal(await page.evaluate(() => window.stillHere), true);
      assert.equal(page.loads, 0);
      assert.deepEqual(await page.evaluate(() => window.keys), c.key ? [{ key: c.key, prevented: true }] : []);
      assert.deepEqual(page.failures, []);
    });
  }

  test('other keys are left to the browser, and a held F5 asks once', async () => {
    const page = await pageWith([{ value: INSTALLED }, { hold: true }]);
    await page.locator('#api-key').focus();
    for (const key of ['r', 'F4', 'Alt+r', 'Control+a']) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => window.keys.map((k) => k.prevented)), [false, false, false, false]);
    assert.deepEqual(await statusArgs(page), [{}]);
    await page.keyboard.down('F5');
    await page.keyboard.down('F5');
    await page.keyboard.up('F5');
    assert.deepEqual(await page.evaluate(() => window.keys.slice(4).map((k) => k.prevented)), [true, true]);
    assert.deepEqual(await statusArgs(page), [{}, { fresh: true }]);
  });

  const PLAIN_ASKS = [
    { name: 'the window gets focus back', ask: focusWindow },
    {
      name: 'the page is shown again',
      ask: (page) => page.evaluate(() => document.dispatchEvent(new Event('visibilitychange'))),
    },
  ];
  for (const c of PLAIN_ASKS) {
    test(`when ${c.name}, the kept answers are asked for; another such ask waits for the first`, async () => {
      const page = await pageWith([{ value: INSTALLED }, { hold: true }, { value: LATER }]);
      await c.ask(page);
      await c.ask(page);
      assert.deepEqual(await statusArgs(page), [{}, {}]);
      assert.equal(await marks(page), 0, 'a plain ask shows no mark');
      await release(page, 'connector_tools_status', { value: CONNECTED });
      await page.waitForFunction(() => document.querySelector('.card[data-id=claude] .state').textContent === 'Connected');
      await c.ask(page);
      await page.waitForFunction(() => document.querySelector('.card[data-id=kilo] .state').textContent === 'Installed');
      assert.deepEqual(await statusArgs(page), [{}, {}, {}]);
    });
  }

  test('before the start-up values are in, nothing is asked and the loading line stays', async () => {
    const page = await openPage(browser, { responses: defaultResponses({ saved_ui_language: { hold: true } }) });
    await page.waitForFunction(() => window.__fake.calls.length === 6);
    await focusWindow(page);
    await page.keyboard.press('F5');
    assert.equal((await commandCalls(page, 'connector_tools_status')).length, 0);
    assert.equal(await page.locator('.loading').count(), 1);
    await release(page, 'saved_ui_language', { value: 'en' });
    await waitForCards(page);
    assert.deepEqual(await statusArgs(page), [{}]);
  });

  test('a failed refresh says so and keeps the cards; the next one clears it', async () => {
    const page = await pageWith([{ value: INSTALLED }, { error: 'probe broke' }, { value: CONNECTED }]);
    await page.locator('#refresh').click();
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.error').textContent(), 'probe broke');
    assert.equal(await stateOf(page, 'claude'), 'Installed');
    assert.equal(await marks(page), 0);
    await page.locator('#refresh').click();
    await page.waitForFunction(() => !document.querySelector('.message.error'));
    await page.waitForFunction(() => document.querySelector('.card[data-id=claude] .state').textContent === 'Connected');
  });
});

describe('while every program is probed again', () => {
  test('the cards keep their state with a "checking…" mark, gone with the answer', async () => {
    const page = await pageWith([{ value: INSTALLED }, { hold: true }]);
    const cards = page.locator('.card');
    await page.locator('#refresh').click();
    await page.waitForFunction(() => window.__fake.heldCount('connector_tools_status') === 1);
    assert.deepEqual(await cards.locator('.state').allTextContents(), ['Installed', 'Not installed']);
    assert.deepEqual(await cards.locator('.checking').allTextContents(), ['checking…', 'checking…']);
    assert.deepEqual(await cards.evaluateAll((nodes) => nodes.map((n) => n.getAttribute('aria-busy'))), ['true', 'true']);
    // The mark is read with the card's state.
    assert.equal(await card(page, 'claude').locator('.state-line .checking').count(), 1);
    assert.equal(await page.locator('#refresh').isDisabled(), false);
    // Cards keep working meanwhile.
    assert.equal(await card(page, 'claude').locator('[data-role=primary]').isDisabled(), false);

    await release(page, 'connector_tools_status', { value: LATER });
    await page.waitForFunction(() => !document.querySelector('.checking'));
    assert.deepEqual(await cards.locator('.state').allTextContents(), ['Connected', 'Installed']);
    assert.deepEqual(await cards.evaluateAll((nodes) => nodes.map((n) => n.getAttribute('aria-busy'))), [null, null]);
  });

  test('the mark goes too when the probe fails', async () => {
    const page = await pageWith([{ value: INSTALLED }, { hold: true }]);
    await page.keyboard.press('F5');
    await page.locator('.checking').first().waitFor();
    await release(page, 'connector_tools_status', { error: 'probe broke' });
    await page.locator('.message.error').waitFor();
    assert.equal(await marks(page), 0);
    assert.equal(await stateOf(page, 'claude'), 'Installed');
  });

  test('the window\'s return asks nothing more; a second Refresh does, and only the newest answer counts', async () => {
    const page = await pageWith([{ value: INSTALLED }, { hold: true }]);
    await page.locator('#refresh').click();
    await focusWindow(page);
    await page.locator('#refresh').click();
    assert.deepEqual(await statusArgs(page), [{}, { fresh: true }, { fresh: true }]);
    await release(page, 'connector_tools_status', { value: CONNECTED }, 1);
    await page.waitForFunction(() => !document.querySelector('.checking'));
    assert.equal(await stateOf(page, 'claude'), 'Connected');
    await release(page, 'connector_tools_status', { value: [status('claude')] });
    assert.equal(await stateOf(page, 'claude'), 'Connected');
    assert.equal(await page.locator('.card').count(), 2);
  });
});

describe('around an action', () => {
  // The refresh after a connect that asked for an install probes every program again.
  const actions = [
    { name: 'a connect that installs', id: 'kilo', role: 'primary', fresh: true },
    { name: 'a connect whose install fails', id: 'kilo', role: 'primary', fresh: true,
      more: { connector_install_tool: { error: 'npm is missing' } } },
    { name: 'a connect of an installed client', id: 'claude', role: 'primary', fresh: false },
    { name: 'a restore', id: 'claude', role: 'restore', fresh: false },
  ];
  for (const c of actions) {
    test(`the refresh after ${c.name} ${c.fresh ? 'probes anew, with the mark' : 'asks for the kept answers'}`, async () => {
      const clients = [status('claude', { installed: true, can_restore: true }), status('kilo')];
      const page = await pageWith([{ value: clients }, { hold: true }], c.more);
      await card(page, c.id).locator(`[data-role=${c.role}]`).click();
      await page.waitForFunction(() => window.__fake.heldCount('connector_tools_status') === 1);
      assert.deepEqual(await statusArgs(page), [{}, c.fresh ? { fresh: true } : {}]);
      assert.equal(await marks(page), c.fresh ? 2 : 0);
      await release(page, 'connector_tools_status', { value: LATER });
      await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
      assert.equal(await marks(page), 0);
      assert.deepEqual(await page.locator('.card .state').allTextContents(), ['Connected', 'Installed']);
    });
  }

  test('no refresh starts while an action runs, and the keys still do not reload', async () => {
    const page = await pageWith([{ value: INSTALLED }, { value: CONNECTED }],
      { connector_configure_tool: { hold: true } });
    await card(page, 'claude').locator('[data-role=primary]').click();
    await page.waitForFunction(() => window.__fake.heldCount('connector_configure_tool') === 1);
    assert.equal(await page.locator('#refresh').isDisabled(), true);
    await focusWindow(page);
    await page.keyboard.press('F5');
    await page.keyboard.press('Control+r');
    await page.locator('#refresh').dispatchEvent('click');
    assert.deepEqual(await statusArgs(page), [{}]);
    assert.deepEqual(await page.evaluate(() => window.keys.map((k) => k.prevented)), [true, true]);
    assert.equal(await marks(page), 0);
    await release(page, 'connector_configure_tool', { value: defaultResponses().connector_configure_tool.value });
    await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
    assert.deepEqual(await statusArgs(page), [{}, {}], 'only the action\'s own refresh');
    assert.equal(await page.locator('#refresh').isDisabled(), false);
    assert.equal(await stateOf(page, 'claude'), 'Connected');
    assert.equal(page.loads, 0);
  });

  // The answer, or the failure, of an ask sent before the action started is not applied, even
  // when it comes before the action's own refresh goes out.
  const staleAnswers = [
    { name: 'a fresh answer', ask: (page) => page.locator('#refresh').click(), args: { fresh: true },
      answer: { value: [status('claude'), status('kilo', { installed: true, configured: true })] } },
    { name: 'a plain answer', ask: focusWindow, args: {},
      answer: { value: [status('claude'), status('kilo', { installed: true, configured: true })] } },
    { name: 'a failure', ask: focusWindow, args: {}, answer: { error: 'probe broke' } },
  ];
  for (const c of staleAnswers) {
    test(`${c.name} to an ask sent before an action started is dropped`, async () => {
      const page = await pageWith([{ value: INSTALLED }, { hold: true }, { value: CONNECTED }],
        { connector_configure_tool: { hold: true } });
      await c.ask(page);
      assert.deepEqual(await statusArgs(page), [{}, c.args]);
      await card(page, 'claude').locator('[data-role=primary]').click();
      await page.waitForFunction(() => window.__fake.heldCount('connector_configure_tool') === 1);
      assert.equal(await marks(page), 0, 'the dropped probe shows no mark');
      await release(page, 'connector_tools_status', c.answer);
      assert.deepEqual(await page.locator('.card .state').allTextContents(), ['Installed', 'Not installed']);
      assert.equal(await page.locator('.message.error').count(), 0);
      assert.equal(await marks(page), 0);
      await release(page, 'connector_configure_tool', { value: defaultResponses().connector_configure_tool.value });
      await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
      assert.deepEqual(await statusArgs(page), [{}, c.args, {}]);
      assert.deepEqual(await page.locator('.card .state').allTextContents(), ['Connected', 'Not installed']);
      assert.equal(await page.locator('.message.success').textContent(), 'Claude Code: Configured');
    });
  }

  test('a refresh asked after the action ended is applied as usual', async () => {
    const page = await pageWith([{ value: INSTALLED }, { value: INSTALLED }, { value: LATER }]);
    await card(page, 'claude').locator('[data-role=primary]').click();
    await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
    await focusWindow(page);
    await page.waitForFunction(() => document.querySelector('.card[data-id=kilo] .state').textContent === 'Installed');
    assert.deepEqual(await statusArgs(page), [{}, {}, {}]);
  });
});
