// The main page in headless Chromium, with a fake backend in place of the window shell.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { TEXTS } from '../../ui/texts.js';
import {
  launch, openPage, defaultResponses, status, ALL_CLIENTS, CLIENT_IDS, calls, commandCalls, release, setResponse,
  waitForCards, card, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

const STARTUP = ['default_korvel_base_url', 'default_korvel_model', 'saved_korvel_api_key',
  'saved_korvel_model', 'saved_ui_language', 'saved_ui_model'];

describe('start-up', () => {
  test('asks for six values at once, applies them, then lists the clients', async () => {
    const held = Object.fromEntries(STARTUP.map((name) => [name, { hold: true }]));
    const page = await openPage(browser, { responses: defaultResponses(held) });
    await page.waitForFunction(() => window.__fake.calls.length === 6);
    assert.deepEqual((await calls(page)).map((c) => c.cmd).sort(), [...STARTUP].sort());
    assert.equal(await page.locator('.loading').textContent(), 'Проверяем клиенты...');
    await release(page, 'default_korvel_base_url', { value: 'https://gw.example/v1' });
    await release(page, 'default_korvel_model', { value: 'claude-sonnet-5' });
    await release(page, 'saved_korvel_api_key', { value: 'kvl-saved' });
    await release(page, 'saved_korvel_model', { value: 'gpt-5-5' });
    await release(page, 'saved_ui_model', { value: null });
    assert.equal((await commandCalls(page, 'connector_tools_status')).length, 0, 'waits for all six');
    await release(page, 'saved_ui_language', { value: 'es' });
    await waitForCards(page);
    assert.equal(await page.locator('#base-url').textContent(), 'https://gw.example/v1');
    assert.equal(await page.locator('#api-key').inputValue(), 'kvl-saved');
    assert.equal(await page.locator('#model').inputValue(), 'gpt-5-5');
    assert.equal(await page.locator('#form-title').textContent(), 'Configuración de conexión');
    assert.equal(await page.locator('#dashboard-link').textContent(), 'gw.example');
    assert.equal(await page.locator('#dashboard-link').getAttribute('href'), 'https://gw.example/dashboard');
    assert.equal(await page.locator('#dashboard-link').getAttribute('target'), '_blank');
    assert.equal(await page.locator('.card').count(), 10);
    assert.deepEqual(page.failures, []);
  });

  test('any failure shows its text and applies nothing', async () => {
    const page = await openPage(browser, {
      defaultBaseUrl: 'https://shell.example/v1',
      responses: defaultResponses({
        saved_korvel_model: { error: 'disk on fire' },
        saved_korvel_api_key: { value: 'kvl-saved' },
      }),
    });
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.error').textContent(), 'disk on fire');
    assert.equal(await page.locator('.loading').textContent(), 'Проверяем клиенты...');
    assert.equal(await page.locator('#api-key').inputValue(), '');
    // The address handed over by the window shell stays; the answered one is not applied.
    assert.equal(await page.locator('#base-url').textContent(), 'https://shell.example/v1');
    assert.equal((await commandCalls(page, 'connector_tools_status')).length, 0);
  });

  test('shows the address from the window shell everywhere until start-up answers', async () => {
    const page = await openPage(browser, {
      defaultBaseUrl: 'https://shell.example/v1',
      responses: defaultResponses({
        saved_korvel_api_key: { hold: true },
        default_korvel_base_url: { value: 'https://gw.example/v1' },
      }),
    });
    await page.waitForFunction(() => window.__fake.calls.length === 6);
    assert.equal(await page.locator('#base-url').textContent(), 'https://shell.example/v1');
    assert.equal(await page.locator('#dashboard-link').textContent(), 'shell.example');
    assert.equal(await page.locator('#dashboard-link').getAttribute('href'), 'https://shell.example/dashboard');
    await page.locator('#guide-button').click();
    await page.locator('.tab[data-tab=openai]').click();
    assert.equal((await page.locator('.steps li').allTextContents())[1],
      '2Укажите Base URL https://shell.example/v1, API-ключ и точный model id.');
    await page.locator('.guide-footer .secondary-button').click();
    assert.deepEqual((await commandCalls(page, 'openUrl')).map((c) => c.args.url),
      ['https://shell.example/knowledge#connector']);
    await page.keyboard.press('Escape');

    await release(page, 'saved_korvel_api_key', { value: null });
    await waitForCards(page);
    assert.equal(await page.locator('#base-url').textContent(), 'https://gw.example/v1');
    assert.equal(await page.locator('#dashboard-link').getAttribute('href'), 'https://gw.example/dashboard');
  });

  test('a language the page does not offer is ignored; an unknown saved model is still used', async () => {
    const page = await openPage(browser, {
      responses: defaultResponses({
        saved_ui_language: { value: 'de' },
        saved_korvel_model: { value: 'my-model' },
        saved_korvel_api_key: { value: '' },
      }),
    });
    await waitForCards(page);
    assert.equal(await page.locator('#clients-title').textContent(), 'Выберите клиент');
    assert.equal(await page.locator('#model').inputValue(), '');
    assert.equal(await page.locator('#api-key').inputValue(), '');
    await page.fill('#api-key', 'k');
    await card(page, 'claude').locator('[data-role=primary]').click();
    await page.locator('.message.success').waitFor();
    const [configure] = await commandCalls(page, 'connector_configure_tool');
    assert.equal(configure.args.model, 'my-model');
  });

  // The page's own last model first, then the one the command line keeps, then the default.
  const STARTING_MODELS = [
    { name: 'the page kept one', pageModel: 'gpt-5-4', savedModel: 'gpt-5-5', shown: 'gpt-5-4' },
    { name: 'only the page kept one', pageModel: 'claude-opus-4-8', savedModel: null, shown: 'claude-opus-4-8' },
    { name: 'the page kept an empty one', pageModel: '', savedModel: 'gpt-5-5', shown: 'gpt-5-5' },
    { name: 'the page kept none', pageModel: null, savedModel: 'gpt-5-5', shown: 'gpt-5-5' },
    { name: 'the page answered no string', pageModel: 42, savedModel: 'gpt-5-5', shown: 'gpt-5-5' },
    { name: 'nothing kept', pageModel: null, savedModel: null, shown: 'claude-opus-4-6' },
  ];
  for (const c of STARTING_MODELS) {
    test(`the starting model: ${c.name}`, async () => {
      const page = await openPage(browser, {
        responses: defaultResponses({
          default_korvel_model: { value: 'claude-opus-4-6' },
          saved_korvel_model: { value: c.savedModel },
          saved_ui_model: { value: c.pageModel },
        }),
      });
      await waitForCards(page);
      assert.equal(await page.locator('#model').inputValue(), c.shown);
    });
  }

  test('the model list is in the page order with its own labels', async () => {
    const page = await openPage(browser);
    await waitForCards(page);
    const options = await page.locator('#model option').evaluateAll((nodes) => nodes.map((n) => [n.value, n.textContent]));
    assert.equal(options.length, 14);
    assert.deepEqual(options[0], ['claude-sonnet-5', 'Claude Sonnet 5 (default)']);
    assert.deepEqual(options[1], ['claude-fable-5', 'Claude Fable 5']);
    assert.deepEqual(options[13], ['gpt-5-4', 'GPT-5.4']);
    assert.equal(await page.locator('#api-key').getAttribute('type'), 'password');
    assert.equal(await page.locator('#api-key').getAttribute('autocomplete'), 'off');
    assert.equal(await page.locator('#api-key').getAttribute('placeholder'), 'kvl-...');
  });
});

describe('cards', () => {
  // Product names stay as they are in every language; the description is the page's own.
  const LABELS = ['Codex', 'Claude Code', 'Kilo Code', 'Roo Code', 'Cline', 'Other OpenAI apps',
    'OpenCode', 'Qwen Code', 'pi', 'GitHub Copilot CLI'];
  for (const language of ['ru', 'en', 'es', 'zh']) {
    test(`the ten clients in the backend's order, named and described in ${language}`, async () => {
      const page = await openPage(browser, {
        responses: defaultResponses({
          saved_ui_language: { value: language },
          connector_tools_status: { value: ALL_CLIENTS.map((row) => ({ ...row, detail: 'words of the backend' })) },
        }),
      });
      await waitForCards(page);
      const cards = page.locator('.card');
      assert.deepEqual(await cards.evaluateAll((nodes) => nodes.map((n) => n.dataset.id)), CLIENT_IDS);
      assert.deepEqual(await cards.locator('h3').allTextContents(), LABELS);
      assert.deepEqual(await cards.locator('.description').allTextContents(),
        CLIENT_IDS.map((id) => TEXTS[language][`tool_${id}`]));
      assert.deepEqual(await cards.locator('.icon-button').evaluateAll((nodes) => nodes.map((n) => n.getAttribute('aria-label'))),
        LABELS.map((label) => `${TEXTS[language].guide}: ${label}`));
    });
  }

  const cases = [
    { name: 'configured', status: status('claude', { installed: true, configured: true, can_restore: true }),
      state: 'Connected', connected: true, primary: 'Update connection', restore: true },
    { name: 'manual and installed', status: status('cline', { installed: true, can_restore: true }),
      state: '1 step left', primary: 'Show settings', restore: false, note: true },
    { name: 'manual, not installed', status: status('cline'),
      state: 'Not installed', primary: 'Install & connect', restore: false, note: true },
    { name: 'installed only', status: status('kilo', { installed: true }),
      state: 'Installed', primary: 'Connect', restore: false },
    { name: 'missing but restorable', status: status('roo', { can_restore: true }),
      state: 'Not installed', primary: 'Install & connect', restore: true },
  ];
  for (const c of cases) {
    test(`state text and buttons: ${c.name}`, async () => {
      const page = await openPage(browser, {
        responses: defaultResponses({ connector_tools_status: { value: [c.status] } }),
      });
      await waitForCards(page);
      const node = card(page, c.status.id);
      assert.equal(await node.locator('.state').textContent(), c.state);
      assert.equal(await node.locator('.state.connected').count(), c.connected ? 1 : 0);
      assert.equal(await node.locator('[data-role=primary]').textContent(), c.primary);
      assert.equal(await node.locator('[data-role=restore]').count(), c.restore ? 1 : 0);
      assert.equal(await node.locator('.note').count(), c.note ? 1 : 0);
      assert.equal(await node.locator('.config-line').count(), c.status.manual ? 0 : 1);
    });
  }

  test('config line, description fallback and the guide button', async () => {
    const long = `/home/user/${'long'.repeat(40)}.json`;
    const page = await openPage(browser, {
      responses: defaultResponses({
        connector_tools_status: {
          value: [status('claude', { config_path: long }), status('zeta', { label: 'Zeta', detail: 'Backend words' }),
            status('kilo', { config_path: '' })],
        },
      }),
    });
    await waitForCards(page);
    const line = card(page, 'claude').locator('.config-line');
    // Nothing to cut from a short path with a long file name: the line ends in an ellipsis.
    const shown = await line.evaluate((n) => {
      const copy = n.cloneNode(true);
      copy.querySelector('.visually-hidden').remove();
      return copy.textContent;
    });
    assert.equal(shown, `Configuration file: ${long}`);
    assert.equal(await line.getAttribute('title'), long);
    assert.ok(await line.evaluate((n) => n.scrollWidth > n.clientWidth && getComputedStyle(n).textOverflow === 'ellipsis'));
    assert.equal(await card(page, 'claude').locator('.description').textContent(),
      'Installs Claude Code and configures the Anthropic-compatible gateway with your selected model.');
    assert.equal(await card(page, 'zeta').locator('.description').textContent(), 'Backend words');
    assert.equal(await card(page, 'zeta').locator('.mark').textContent(), 'Z');
    assert.equal(await card(page, 'kilo').locator('.config-line').count(), 0);
    const guide = card(page, 'claude').locator('.icon-button');
    assert.equal(await guide.getAttribute('aria-label'), 'Guide: Claude Code');
    assert.equal(await guide.getAttribute('title'), 'Guide: Claude Code');
    await card(page, 'zeta').locator('.icon-button').click();
    assert.equal(await page.locator('.tab.active').textContent(), 'Start here');
  });
});

describe('connect', () => {
  for (const role of ['primary', 'preview']) {
    test(`a blank key shows errNoKey, calls nothing and sends focus to the marked key field (${role})`, async () => {
      const page = await openPage(browser);
      await waitForCards(page);
      const before = (await calls(page)).length;
      const key = page.locator('#api-key');
      await key.fill('   ');
      assert.equal(await key.getAttribute('aria-invalid'), null);
      await card(page, 'codex').locator(`[data-role=${role}]`).click();
      assert.equal(await page.locator('.message.error').textContent(), 'Enter your Korvel API key to continue.');
      assert.equal((await calls(page)).length, before);
      assert.equal(await card(page, 'codex').locator('[data-role=primary]').isDisabled(), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'api-key');
      assert.equal(await key.getAttribute('aria-invalid'), 'true');
      // Drawing the page again keeps the mark; typing takes it away.
      await page.getByRole('radio', { name: 'ES', exact: true }).click();
      assert.equal(await key.getAttribute('aria-invalid'), 'true');
      await key.pressSequentially('k');
      assert.equal(await key.getAttribute('aria-invalid'), null);
    });
  }

  test('installs first, configures with the key as typed, shows the detail, refreshes; busy meanwhile', async () => {
    const page = await openPage(browser, {
      responses: defaultResponses({
        connector_tools_status: { value: [status('claude', { can_restore: true }), status('kilo')] },
        connector_install_tool: { hold: true },
        connector_configure_tool: { value: { ok: true, tool: 'claude', detail: 'Claude Code configured', config_path: '/p', backup_path: '/b' } },
      }),
    });
    await waitForCards(page);
    await page.fill('#api-key', '  kvl-123  ');
    await page.selectOption('#model', 'gpt-5-6-luna');
    await card(page, 'claude').locator('[data-role=primary]').click();
    await page.waitForFunction(() => window.__fake.heldCount('connector_install_tool') === 1);
    const primary = card(page, 'claude').locator('[data-role=primary]');
    assert.equal(await primary.textContent(), 'Setting up...');
    assert.equal(await primary.locator('.spinner').count(), 1);
    for (const button of await page.locator('.card-actions button').all()) {
      assert.equal(await button.isDisabled(), true);
    }
    assert.equal(await page.locator('#api-key').isDisabled(), false, 'the form stays usable');
    assert.equal(await page.locator('.primary-button:disabled').evaluateAll((n) => getComputedStyle(n[0]).cursor), 'wait');
    // Changes made now do not reach the running action.
    await page.fill('#api-key', 'changed');
    setResponse(page, 'connector_tools_status', { value: [status('claude', { installed: true, configured: true })] });
    await release(page, 'connector_install_tool', { value: { ok: true, tool: 'claude', detail: 'Installed', config_path: '', backup_path: null } });
    await page.locator('.message.success').waitFor();
    assert.equal(await page.locator('.message.success').textContent(), 'Claude Code installed and configured');
    assert.equal(await card(page, 'claude').locator('.card-result').textContent(), 'Claude Code installed and configured');
    // The saved versions asked after each refresh come and go on their own.
    const names = (await calls(page)).map((c) => c.cmd).slice(STARTUP.length + 1)
      .filter((name) => name !== 'connector_history');
    assert.deepEqual(names, ['connector_install_tool', 'connector_configure_tool', 'remember_korvel_api_key',
      'remember_korvel_model', 'connector_tools_status']);
    assert.deepEqual((await commandCalls(page, 'connector_install_tool'))[0].args, { tool: 'claude' });
    assert.deepEqual((await commandCalls(page, 'connector_configure_tool'))[0].args,
      { tool: 'claude', apiKey: '  kvl-123  ', model: 'gpt-5-6-luna' });
    await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
    assert.equal(await card(page, 'claude').locator('.state').textContent(), 'Connected');
  });

  // The model as the model list names it, else its id.
  const CODEX_MODELS = [
    { model: 'claude-sonnet-5', line: 'Codex connected (model Claude Sonnet 5 (default))' },
    { model: 'gpt-5-6-terra', line: 'Codex connected (model GPT-5.6 Terra)' },
    { model: 'my-model', line: 'Codex connected (model my-model)' },
  ];
  for (const c of CODEX_MODELS) {
    test(`codex connects through codex_connect and names the model: ${c.model}`, async () => {
      const page = await openPage(browser, {
        responses: defaultResponses({
          connector_tools_status: { value: [status('codex', { installed: true })] },
          saved_ui_model: { value: c.model },
        }),
      });
      await waitForCards(page);
      await page.fill('#api-key', 'kvl-1');
      await card(page, 'codex').locator('[data-role=primary]').click();
      await page.locator('.message.success').waitFor();
      assert.equal(await page.locator('.message.success').textContent(), c.line);
      assert.equal(await card(page, 'codex').locator('.card-result').textContent(), c.line);
      assert.deepEqual((await commandCalls(page, 'codex_connect'))[0].args,
        { openaiBaseUrl: 'https://korvel.ai/v1', model: c.model, apiKey: 'kvl-1' });
      assert.equal((await commandCalls(page, 'connector_install_tool')).length, 0);
    });
  }

  // The backend's instructions are English only: the page shows its own steps instead.
  for (const installedAfter of [true, false]) {
    test(`a manual client runs the same flow and shows the page's steps (installed after: ${installedAfter})`, async () => {
      const detail = 'Open Cline settings, choose OpenAI Compatible, use https://korvel.ai/v1, model claude-sonnet-5, and paste the key from this app.';
      const page = await openPage(browser, {
        responses: defaultResponses({
          saved_ui_language: { value: 'zh' },
          connector_tools_status: [{ value: [status('cline')] }, { value: [status('cline', { installed: installedAfter })] }],
          connector_configure_tool: { value: { ok: true, tool: 'cline', detail, config_path: 'VS Code encrypted storage', backup_path: null } },
        }),
      });
      await waitForCards(page);
      const cline = card(page, 'cline');
      assert.equal(await cline.locator('.card-steps').count(), 0, 'no steps before it is installed');
      await page.fill('#api-key', 'k');
      await cline.locator('[data-role=primary]').click();
      await page.locator('.message.success').waitFor();
      assert.equal(await page.locator('.message.success').textContent(), 'Cline: 请按照其卡片上的步骤操作。');
      await cline.locator('.card-result:not(:empty)').waitFor();
      assert.equal(await cline.locator('.card-result').textContent(), 'Cline: 请按照上面的步骤操作。');
      assert.deepEqual(await cline.locator('.card-steps li').allTextContents(), [
        '1Connector 会安装 Cline，但不会写入其加密密钥存储。',
        '2在第一个页面选择 Bring my own API key，然后选择 OpenAI Compatible。',
        '3输入 https://korvel.ai/v1、API 密钥和模型，然后点击 Continue 或 Done。',
      ]);
      assert.ok(!(await page.locator('body').textContent()).includes(detail));
    });
  }

  test('errors are shown verbatim; a failed refresh keeps the success line', async () => {
    const page = await openPage(browser, {
      responses: defaultResponses({
        connector_tools_status: [{ value: [status('kilo', { installed: true }), status('roo', { installed: true })] },
          { error: 'status broke' }],
        connector_configure_tool: [
          { value: { ok: true, tool: 'kilo', detail: 'Kilo Code configured', config_path: '/p', backup_path: '/b' } },
          { error: 'Refusing to replace invalid config /x: expected value at line 1 column 1' }],
      }),
    });
    await waitForCards(page);
    await page.fill('#api-key', 'k');
    await card(page, 'kilo').locator('[data-role=primary]').click();
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.success').textContent(), 'Kilo Code: Kilo Code configured');
    assert.equal(await page.locator('.message.error').textContent(), 'status broke');
    await card(page, 'roo').locator('[data-role=primary]').click();
    await page.waitForFunction(() => !document.querySelector('.message.success'));
    assert.equal(await page.locator('.message.error').textContent(),
      'Refusing to replace invalid config /x: expected value at line 1 column 1. '
      + 'Fix the file, or open History to go back to a saved version.');
    assert.equal(await card(page, 'roo').locator('[data-role=primary]').isDisabled(), false);
    assert.equal(await page.locator('#feedback').getAttribute('aria-live'), 'polite');
  });
});

describe('the saved key and model', () => {
  const connects = [
    { name: 'a client configured', id: 'claude', command: 'connector_configure_tool' },
    { name: 'a client installed, then configured', id: 'kilo', installed: false, command: 'connector_configure_tool' },
    { name: 'Codex', id: 'codex', command: 'codex_connect' },
    { name: 'a client set up by hand', id: 'cline', command: 'connector_configure_tool' },
  ];
  for (const c of connects) {
    test(`are remembered after connecting ${c.name}, not after a failure`, async () => {
      const page = await openPage(browser, {
        responses: defaultResponses({
          connector_tools_status: { value: [status(c.id, { installed: c.installed ?? true })] },
          [c.command]: [{ error: 'it broke' }, { value: defaultResponses()[c.command].value }],
        }),
      });
      await waitForCards(page);
      await page.fill('#api-key', 'kvl-typed');
      await page.selectOption('#model', 'claude-haiku-4-5');
      const primary = card(page, c.id).locator('[data-role=primary]');
      await primary.click();
      await page.locator('.message.error').waitFor();
      await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
      assert.deepEqual(await commandCalls(page, 'remember_korvel_api_key'), []);
      assert.deepEqual(await commandCalls(page, 'remember_korvel_model'), []);
      await primary.click();
      await page.locator('.message.success').waitFor();
      assert.deepEqual((await commandCalls(page, 'remember_korvel_api_key')).map((call) => call.args), [{ apiKey: 'kvl-typed' }]);
      assert.deepEqual((await commandCalls(page, 'remember_korvel_model')).map((call) => call.args), [{ model: 'claude-haiku-4-5' }]);
    });
  }

  test('a failed install remembers nothing; a failing keyring or folder is not the connect\'s failure', async () => {
    const page = await openPage(browser, {
      responses: defaultResponses({
        connector_install_tool: [{ error: 'npm is missing' }, { value: { ok: true, tool: 'kilo', detail: 'Installed', config_path: '', backup_path: null } }],
        remember_korvel_api_key: { error: 'no keyring' },
        remember_korvel_model: { error: 'read-only folder' },
      }),
    });
    await waitForCards(page);
    await page.fill('#api-key', 'kvl-typed');
    await card(page, 'kilo').locator('[data-role=primary]').click();
    await page.locator('.message.error').waitFor();
    assert.deepEqual(await commandCalls(page, 'remember_korvel_api_key'), []);
    await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
    await card(page, 'kilo').locator('[data-role=primary]').click();
    await page.locator('.message.success').waitFor();
    await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
    assert.equal((await commandCalls(page, 'remember_korvel_api_key')).length, 1);
    assert.equal((await commandCalls(page, 'remember_korvel_model')).length, 1);
    assert.equal(await page.locator('.message.error').count(), 0);
    assert.equal(await page.locator('.message.success').textContent(), 'Kilo Code installed and configured');
  });

  test('Forget key is a button the keyboard reaches; it forgets the key and empties the field', async () => {
    const page = await openPage(browser, {
      responses: defaultResponses({ saved_korvel_api_key: { value: 'kvl-saved' }, forget_korvel_api_key: { value: null } }),
    });
    await waitForCards(page);
    assert.equal(await page.locator('#api-key').inputValue(), 'kvl-saved');
    await page.locator('#api-key').focus();
    // The dashboard link comes first, then Check key, then Forget key.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Check key');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Forget key');
    assert.equal(await page.getByRole('button', { name: 'Forget key' }).count(), 1);
    await page.keyboard.press('Enter');
    await page.locator('.message.success').waitFor();
    assert.deepEqual((await commandCalls(page, 'forget_korvel_api_key')).map((call) => call.args), [{}]);
    assert.equal(await page.locator('#api-key').inputValue(), '');
    assert.equal(await page.locator('.message.success').textContent(), 'The saved key was forgotten.');
    await card(page, 'claude').locator('[data-role=primary]').click();
    assert.equal(await page.locator('.message.error').textContent(), 'Enter your Korvel API key to continue.');
  });

  test('a failure to forget is shown', async () => {
    const page = await openPage(browser, {
      responses: defaultResponses({ saved_ui_language: { value: 'ru' }, forget_korvel_api_key: { error: 'Keyring locked' } }),
    });
    await waitForCards(page);
    await page.getByRole('button', { name: 'Забыть ключ' }).click();
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.error').textContent(), 'Keyring locked');
    assert.equal(await page.locator('.message.success').count(), 0);
  });
});

describe('restore', () => {
  const cases = [
    { name: 'codex with a path', id: 'codex', response: { codex_disconnect: { value: '/p' } },
      message: 'Original settings restored.' },
    { name: 'codex with null', id: 'codex', response: { codex_disconnect: { value: null } },
      message: 'No original configuration was found.' },
    { name: 'codex with an empty string', id: 'codex', response: { codex_disconnect: { value: '' } },
      message: 'No original configuration was found.' },
    { name: 'codex in Chinese', id: 'codex', response: { codex_disconnect: { value: '/p' }, saved_ui_language: { value: 'zh' } },
      message: '已恢复原始设置。' },
    { name: 'another client', id: 'kilo', response: {}, message: 'Kilo Code: Original configuration restored' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await openPage(browser, {
        responses: defaultResponses({
          connector_tools_status: { value: [status(c.id, { installed: true, configured: true, can_restore: true })] },
          ...c.response,
        }),
      });
      await waitForCards(page);
      await card(page, c.id).locator('[data-role=restore]').click();
      await page.locator('.message.success').waitFor();
      assert.equal(await page.locator('.message.success').textContent(), c.message);
      const names = (await calls(page)).map((call) => call.cmd);
      const restoreCommand = c.id === 'codex' ? 'codex_disconnect' : 'connector_restore_tool';
      assert.ok(names.lastIndexOf('connector_tools_status') > names.indexOf(restoreCommand), 'refreshed after');
      assert.deepEqual((await commandCalls(page, restoreCommand))[0].args,
        { ...(c.id === 'codex' ? {} : { tool: c.id }), keep: false, expect: { '/home/u/settings.json': 'sha-of-/home/u/settings.json' } });
    });
  }

  test('needs no key, and a failure is shown and frees the buttons', async () => {
    const page = await openPage(browser, {
      responses: defaultResponses({
        connector_tools_status: { value: [status('claude', { can_restore: true })] },
        connector_restore_tool: { error: 'Permission denied' },
      }),
    });
    await waitForCards(page);
    await card(page, 'claude').locator('[data-role=restore]').click();
    await page.locator('.message.error').waitFor();
    assert.equal(await page.locator('.message.error').textContent(), 'Permission denied');
    assert.equal(await card(page, 'claude').locator('[data-role=restore]').isDisabled(), false);
  });
});

describe('languages', () => {
  test('switching changes every text at once and stores the choice', async () => {
    const page = await openPage(browser, {
      locale: 'de-DE',
      responses: defaultResponses({ saved_ui_language: { value: null } }),
    });
    await waitForCards(page);
    assert.equal(await page.locator('.language.active').textContent(), 'RU');
    assert.deepEqual(await page.locator('.language').allTextContents(), ['RU', 'EN', 'ES', '中文']);
    assert.equal(await page.getByRole('radiogroup', { name: 'Язык' }).count(), 1);
    await page.getByRole('radio', { name: '中文' }).click();
    assert.equal(await page.locator('#form-title').textContent(), '连接设置');
    assert.equal(await card(page, 'codex').locator('[data-role=primary]').textContent(), '安装并连接');
    assert.deepEqual((await commandCalls(page, 'set_ui_language')).map((c) => c.args), [{ lang: 'zh' }]);
  });

  // The saved language wins; without one the system's is taken when the page has it, and that
  // guess is not saved.
  const starts = [
    { locale: 'zh-TW', saved: null, shown: 'zh', title: '选择客户端' },
    { locale: 'es-MX', saved: null, shown: 'es', title: 'Elige un cliente' },
    { locale: 'en-US', saved: null, shown: 'en', title: 'Choose a client' },
    { locale: 'ru-RU', saved: null, shown: 'ru', title: 'Выберите клиент' },
    { locale: 'de-DE', saved: null, shown: 'ru', title: 'Выберите клиент' },
    { locale: 'en-US', saved: 'fr', shown: 'ru', title: 'Выберите клиент' },
    { locale: 'zh-CN', saved: 'en', shown: 'en', title: 'Choose a client' },
    { locale: 'en-US', saved: 'es', shown: 'es', title: 'Elige un cliente' },
  ];
  for (const c of starts) {
    test(`starts in ${c.shown} with the system in ${c.locale} and ${c.saved ?? 'nothing'} saved`, async () => {
      const page = await openPage(browser, { locale: c.locale, responses: defaultResponses({ saved_ui_language: { value: c.saved } }) });
      await waitForCards(page);
      assert.equal(await page.locator('#clients-title').textContent(), c.title);
      assert.equal(await page.locator('#app').getAttribute('lang'), c.shown);
      assert.equal(await page.locator('.language.active').getAttribute('data-focus-key'), `lang-${c.shown}`);
      assert.deepEqual(await commandCalls(page, 'set_ui_language'), []);
    });
  }

  test('a failing store is silent', async () => {
    const page = await openPage(browser, { responses: defaultResponses({ set_ui_language: { error: 'read-only' } }) });
    await waitForCards(page);
    await page.getByRole('radio', { name: 'ES', exact: true }).click();
    assert.equal(await page.locator('#clients-title').textContent(), 'Elige un cliente');
    assert.equal(await page.locator('.message').count(), 0);
  });
});
