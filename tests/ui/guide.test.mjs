// The guide dialog in headless Chromium.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { GUIDE_TEXTS } from '../../ui/texts.js';
import { launch, openPage, defaultResponses, commandCalls, waitForCards, card, CLIENT_IDS, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

async function openedGuide(responses, options = {}) {
  const page = await openPage(browser, { responses, ...options });
  await waitForCards(page);
  await page.locator('#guide-button').click();
  await page.locator('[role=dialog]').waitFor();
  return page;
}

describe('guide dialog', () => {
  test('opens on the overview, modal and named by its title, with focus inside', async () => {
    const page = await openedGuide();
    const dialog = page.locator('[role=dialog]');
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    assert.equal(await page.getByRole('dialog', { name: 'Step-by-step setup' }).count(), 1);
    assert.equal(await page.locator('.version').textContent(), 'Korvel Connector 0.1.3');
    assert.equal(await page.locator('.version').evaluate((n) => getComputedStyle(n).textTransform), 'uppercase');
    assert.deepEqual(await page.locator('.tab').allTextContents(),
      ['Start here', 'Codex', 'Claude Code', 'Kilo Code', 'Roo Code', 'Cline', 'Other OpenAI apps',
        'OpenCode', 'Qwen Code', 'pi', 'GitHub Copilot CLI']);
    assert.equal(await page.locator('.guide-tabs').getAttribute('aria-label'), 'Client guide');
    assert.deepEqual(await page.locator('.steps li').allTextContents(), [
      '1Create a separate API key for this computer or project.',
      '2Fully quit the client you want to configure.',
      '3Paste the key, choose a model, and click Install & connect.',
      '4Restart the client; test a short reply first, then read a file without editing it.',
    ]);
    assert.ok(await dialog.evaluate((n) => n.contains(document.activeElement)));
    assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');
  });

  test('the version line names the version the bridge hands over, and only the product without one', async () => {
    for (const [version, line] of [['2.0.0-rc.1', 'Korvel Connector 2.0.0-rc.1'], [null, 'Korvel Connector']]) {
      const page = await openedGuide(undefined, { version });
      assert.equal(await page.locator('.version').textContent(), line);
      await page.context().close();
    }
  });

  test('client tabs: steps with the base URL, test prompt, install page', async () => {
    const page = await openedGuide();
    await page.locator('.tab[data-tab=cline]').click();
    assert.equal(await page.locator('.tab.active').textContent(), 'Cline');
    const steps = await page.locator('.steps li').allTextContents();
    assert.equal(steps[2], '3Enter Base URL https://korvel.ai/v1, the API key, and your model, then click Continue or Done.');
    assert.equal(await page.locator('.test-box code').textContent(), 'Reply only KORVEL_OK');
    assert.equal(await page.locator('.test-box strong').textContent(), 'Test after restart');
    await page.locator('.text-button').click();
    const opened = await commandCalls(page, 'openUrl');
    assert.deepEqual(opened.map((c) => c.args.url),
      ['https://marketplace.visualstudio.com/items?itemName=saoudrizwan.claude-dev']);

    await page.locator('.tab[data-tab=openai]').click();
    assert.equal(await page.locator('.steps li').count(), 3);
    assert.equal(await page.locator('.test-box').count(), 1);
    assert.equal(await page.locator('.text-button').count(), 0, 'no install page');

    await page.locator('.tab[data-tab=codex]').click();
    await page.locator('.text-button').click();
    await page.getByRole('button', { name: 'Full documentation' }).click();
    await page.getByRole('button', { name: 'Create API key' }).click();
    assert.deepEqual((await commandCalls(page, 'openUrl')).slice(1).map((c) => c.args.url), [
      'https://www.npmjs.com/package/@openai/codex',
      'https://korvel.ai/knowledge#connector',
      'https://korvel.ai/dashboard#api-keys',
    ]);
    assert.equal(await page.locator('[role=dialog]').count(), 1, 'links never close the dialog');
  });

  // The terminal clients are tried with one prompt on the command line.
  const terminalClients = [
    { id: 'opencode', command: 'opencode run "Reply only KORVEL_OK"', install: 'https://www.npmjs.com/package/@opencode/cli' },
    { id: 'qwen', command: 'qwen -p "Reply only KORVEL_OK"', install: 'https://www.npmjs.com/package/@qwen-code/qwen-code' },
    { id: 'pi', command: 'pi -p "Reply only KORVEL_OK"', install: 'https://www.npmjs.com/package/@mariozechner/pi-coding-agent' },
    { id: 'copilot', command: 'copilot -p "Reply only KORVEL_OK"', install: 'https://www.npmjs.com/package/@github/copilot' },
  ];
  for (const language of ['ru', 'en', 'es', 'zh']) {
    test(`terminal clients' tabs in ${language}: their steps, their one-prompt command, their install page`, async () => {
      const page = await openedGuide(defaultResponses({ saved_ui_language: { value: language } }));
      for (const { id, command, install } of terminalClients) {
        await page.locator(`.tab[data-tab=${id}]`).click();
        assert.deepEqual(await page.locator('.steps li').allTextContents(),
          GUIDE_TEXTS[language].tools[id].map((step, index) => `${index + 1}${step}`), id);
        assert.equal(await page.locator('.test-box code').textContent(), command);
        await page.locator('.text-button').click();
        assert.equal((await commandCalls(page, 'openUrl')).at(-1).args.url, install);
      }
      // The clients before them keep the bare prompt.
      await page.locator('.tab[data-tab=claude]').click();
      assert.equal(await page.locator('.test-box code').textContent(), 'Reply only KORVEL_OK');
    });
  }

  test('a failing link shows the error and leaves the dialog open', async () => {
    const page = await openedGuide(defaultResponses({ openUrl: { error: 'No browser is set up' } }));
    await page.getByRole('button', { name: 'Create API key' }).click();
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.error').textContent(), 'No browser is set up');
    assert.equal(await page.locator('[role=dialog]').count(), 1);
  });

  test('switching the language keeps the tab and changes every text', async () => {
    const page = await openedGuide();
    await page.locator('.tab[data-tab=roo]').click();
    await page.evaluate(() => document.querySelector('.language:nth-child(1)').click());
    assert.equal(await page.locator('.tab.active').textContent(), 'Roo Code');
    assert.equal(await page.locator('#guide-title').textContent(), 'Пошаговое подключение');
    assert.equal(await page.locator('.test-box strong').textContent(), 'Проверка после перезапуска');
    assert.equal(await page.locator('.guide-close').getAttribute('aria-label'), 'Закрыть инструкцию');
  });

  test('Escape, the close button and the backdrop close it; a click inside does not', async () => {
    const page = await openedGuide();
    await page.locator('.guide-body').click();
    assert.equal(await page.locator('[role=dialog]').count(), 1);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    assert.equal(await page.evaluate(() => document.body.style.overflow), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'guide-button', 'focus goes back');

    await card(page, 'kilo').locator('.icon-button').click();
    assert.equal(await page.locator('.tab.active').textContent(), 'Kilo Code');
    await page.locator('.guide-close').click();
    assert.equal(await page.locator('[role=dialog]').count(), 0);

    await page.locator('#guide-button').click();
    await page.mouse.click(5, 5);
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    // Escape does nothing once the dialog is closed.
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role=dialog]').count(), 0);
  });

  test('the body overflow that was set before is put back', async () => {
    const page = await openPage(browser);
    await waitForCards(page);
    await page.evaluate(() => { document.body.style.overflow = 'scroll'; });
    await page.locator('#guide-button').click();
    assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.body.style.overflow), 'scroll');
  });

  // The tabs differ in height; the dialog must not move under the pointer as they change.
  const sizes = [
    { viewport: { width: 900, height: 780 }, language: 'ru' },
    { viewport: { width: 900, height: 780 }, language: 'en' },
    { viewport: { width: 900, height: 780 }, language: 'es' },
    { viewport: { width: 900, height: 780 }, language: 'zh' },
    { viewport: { width: 600, height: 520 }, language: 'ru' },
    { viewport: { width: 460, height: 800 }, language: 'en' },
  ];
  for (const { viewport, language } of sizes) {
    test(`keeps its place and size on every tab (${viewport.width}x${viewport.height}, ${language})`, async () => {
      const page = await openPage(browser, { viewport, responses: defaultResponses({ saved_ui_language: { value: language } }) });
      await waitForCards(page);
      await page.locator('#guide-button').click();
      const box = () => page.locator('[role=dialog]').boundingBox();
      const first = await box();
      for (const tab of [...CLIENT_IDS, 'overview']) {
        await page.locator(`.tab[data-tab=${tab}]`).click();
        assert.deepEqual(await box(), first, tab);
      }
      assert.ok(first.y >= 0 && first.y + first.height <= viewport.height, 'inside the window');
    });
  }

  test('the tab row wraps when the tabs do not fit', async () => {
    const page = await openPage(browser, { viewport: { width: 460, height: 800 } });
    await waitForCards(page);
    await page.locator('#guide-button').click();
    const tabs = await page.locator('.tab').evaluateAll((nodes) => nodes.map((n) => {
      const r = n.getBoundingClientRect();
      return { top: Math.round(r.top), right: r.right, height: Math.round(r.height) };
    }));
    const row = await page.locator('.guide-tabs').evaluate((n) => ({ right: n.getBoundingClientRect().right, scroll: n.scrollWidth - n.clientWidth }));
    assert.ok(new Set(tabs.map((tab) => tab.top)).size > 1, 'one line only');
    assert.equal(row.scroll, 0);
    // No tab breaks its own label onto two lines: they all keep one height.
    for (const tab of tabs) assert.ok(tab.right <= row.right && tab.height === tabs[0].height, JSON.stringify(tab));
  });

  test('Tab keeps focus inside the dialog', async () => {
    const page = await openedGuide();
    for (let i = 0; i < 14; i++) await page.keyboard.press('Tab');
    assert.ok(await page.locator('[role=dialog]').evaluate((n) => n.contains(document.activeElement)));
  });
});
