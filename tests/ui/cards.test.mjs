// What each card says about its client: the model and address its files name now, the cut
// configuration path, the result of its last action, and the values to copy for a manual client.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  launch, openPage, defaultResponses, status, commandCalls, waitForCards, card, WINDOWS_USER_AGENT, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

async function cardsOf(clients, more = {}) {
  const page = await openPage(browser, {
    responses: defaultResponses({ saved_korvel_api_key: { value: 'kvl-1' }, connector_tools_status: { value: clients }, ...more }),
  });
  await waitForCards(page);
  return page;
}

const textOrNull = async (locator) => ((await locator.count()) === 0 ? null : locator.textContent());

describe('what a client uses now', () => {
  // The page's model is claude-sonnet-5 throughout.
  const cases = [
    { name: 'a known model, connected', model: 'claude-opus-4-8', configured: true,
      line: 'Model: Claude Opus 4.8', sets: 'Connect sets Claude Sonnet 5 (default)' },
    { name: 'an unknown model, connected', model: 'my-own-model', configured: true,
      line: 'Model: my-own-model', sets: 'Connect sets Claude Sonnet 5 (default)' },
    { name: 'the page\'s model, connected', model: 'claude-sonnet-5', configured: true,
      line: 'Model: Claude Sonnet 5 (default)', sets: null },
    { name: 'another model, not connected', model: 'gpt-5-5', configured: false, line: 'Model: GPT-5.5', sets: null },
    { name: 'no model, connected', model: null, configured: true, line: null, sets: null },
  ];
  for (const c of cases) {
    test(`model line and "Connect sets": ${c.name}`, async () => {
      const page = await cardsOf([status('claude', { installed: true, configured: c.configured, model: c.model })]);
      const claude = card(page, 'claude');
      assert.equal(await textOrNull(claude.locator('[data-uses=model]')), c.line);
      assert.equal(await textOrNull(claude.locator('.connect-sets')), c.sets);
      // The button is described by what connect would set, then by the whole path.
      const describedBy = (await claude.locator('[data-role=primary]').getAttribute('aria-describedby')).split(' ');
      const descriptions = await Promise.all(describedBy.map((id) => page.locator(`#${id}`).textContent()));
      assert.deepEqual(descriptions, [...(c.sets ? [c.sets] : []), '/home/u/claude.json']);
    });
  }

  test('"Connect sets" follows the model chosen on the page', async () => {
    const page = await cardsOf([status('claude', { installed: true, configured: true, model: 'gpt-5-5' })]);
    const sets = card(page, 'claude').locator('.connect-sets');
    await page.selectOption('#model', 'gpt-5-6-luna');
    assert.equal(await sets.textContent(), 'Connect sets GPT-5.6 Luna');
    await page.selectOption('#model', 'gpt-5-5');
    assert.equal(await sets.count(), 0);
  });

  test('manual clients say nothing about a model or address', async () => {
    const page = await cardsOf([status('openai', { installed: true, configured: true })]);
    assert.equal(await card(page, 'openai').locator('.uses, .connect-sets').count(), 0);
  });

  test('the base URL shows only when it is not the gateway\'s', async () => {
    // The gateway is https://korvel.ai/v1; its origin counts too.
    const addresses = [
      { url: 'https://korvel.ai', shown: false },
      { url: 'https://korvel.ai/', shown: false },
      { url: 'https://korvel.ai/v1', shown: false },
      { url: 'https://korvel.ai/v1/', shown: false },
      { url: 'HTTPS://Korvel.AI/v1', shown: false },
      { url: 'https://api.anthropic.com', shown: true },
      { url: 'https://korvel.ai/v2', shown: true },
      { url: 'http://korvel.ai/v1', shown: true },
      { url: 'https://korvel.ai.example.com/v1', shown: true },
      { url: 'not a url/', shown: true },
      { url: null, shown: false },
    ];
    const page = await cardsOf(addresses.map(({ url }, index) =>
      status(`c${index}`, { label: `Client ${index}`, installed: true, base_url: url })));
    for (const [index, { url, shown }] of addresses.entries()) {
      assert.equal(await textOrNull(card(page, `c${index}`).locator('[data-uses=base-url]')),
        shown ? `Base URL: ${url}` : null, String(url));
    }
  });
});

describe('configuration paths', () => {
  const paths = [
    { full: '/home/alex/.codex/config.toml', shown: '/home/…/.codex/config.toml' },
    { full: '/home/alex/.config/Code/User/settings.json', shown: '/home/…/Code/User/settings.json' },
    { full: '/home/alex/.config/kilo/kilo.jsonc', shown: '/home/…/.config/kilo/kilo.jsonc' },
    { full: `/home/alex/${'d'.repeat(40)}/settings.json`, shown: '/home/…/settings.json' },
    { full: 'C:\\Users\\alex\\.codex\\config.toml', shown: 'C:\\…\\alex\\.codex\\config.toml' },
    { full: '/home/u/claude.json', shown: '/home/u/claude.json' },
  ];

  test('are cut in the middle; the whole path is in the tooltip and describes the primary button', async () => {
    const page = await cardsOf(paths.map(({ full }, index) =>
      status(`c${index}`, { label: `Client ${index}`, config_path: full })));
    for (const [index, { full, shown }] of paths.entries()) {
      const line = card(page, `c${index}`).locator('.config-line');
      const path = line.locator('.path');
      assert.equal(await path.textContent(), shown, full);
      assert.equal(await line.getAttribute('title'), full);
      assert.equal(await path.getAttribute('title'), full);
      const primary = card(page, `c${index}`).locator('[data-role=primary]');
      assert.equal(await page.locator(`#${await primary.getAttribute('aria-describedby')}`).textContent(), full);
      assert.ok(await line.evaluate((n) => n.scrollWidth <= n.clientWidth), `${shown} does not fit`);
    }
    // Not a tab stop of its own: Tab from the card's guide button lands on the primary button.
    await card(page, 'c0').locator('.icon-button').focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.role), 'primary');
    assert.equal(await page.locator('.config-line [tabindex]').count(), 0);
  });
});

describe('results on the card', () => {
  const BROKEN = '/home/u/kilo.jsonc: expected value at line 1 column 1';
  const WAYS_OUT = 'Fix the file, or open History to go back to a saved version.';
  const cases = [
    { name: 'a detail that names the client', id: 'claude', action: 'primary',
      responses: { connector_configure_tool: { value: { ok: true, tool: 'claude', detail: 'Claude Code configured', config_path: '/p', backup_path: '/b' } } },
      line: 'Claude Code: Claude Code configured', result: 'Claude Code configured' },
    { name: 'a detail that does not', id: 'kilo', action: 'primary',
      responses: { connector_configure_tool: { value: { ok: true, tool: 'kilo', detail: 'Provider merged into kilo.jsonc.', config_path: '/p', backup_path: '/b' } } },
      line: 'Kilo Code: Provider merged into kilo.jsonc.', result: 'Kilo Code: Provider merged into kilo.jsonc.' },
    { name: 'a detail that only starts like the name', id: 'claude', action: 'primary',
      responses: { connector_configure_tool: { value: { ok: true, tool: 'claude', detail: 'Claude Codes are set', config_path: '/p', backup_path: '/b' } } },
      line: 'Claude Code: Claude Codes are set', result: 'Claude Code: Claude Codes are set' },
    { name: 'Codex connect', id: 'codex', action: 'primary', responses: {},
      line: 'Codex connected (model Claude Sonnet 5 (default))', result: 'Codex connected (model Claude Sonnet 5 (default))' },
    { name: 'Codex disconnect', id: 'codex', action: 'restore', responses: { codex_disconnect: { value: '/p' } },
      line: 'Original settings restored.',
      result: 'Codex: Original settings restored.' },
    { name: 'a restore', id: 'roo', action: 'restore', responses: {},
      line: 'Roo Code: Original configuration restored', result: 'Roo Code: Original configuration restored' },
    { name: 'a failure', id: 'kilo', action: 'primary', responses: { connector_configure_tool: { error: 'Permission denied' } },
      error: 'Permission denied', result: 'Kilo Code: Permission denied' },
    { name: 'a failure that names the client', id: 'claude', action: 'restore',
      responses: { connector_restore_tool: { error: 'Claude Code settings are not valid JSON' } },
      error: 'Claude Code settings are not valid JSON', result: 'Claude Code settings are not valid JSON' },
    { name: 'a failed restore preview', id: 'roo', action: 'restore',
      responses: { connector_preview_change: { error: 'Cannot read settings.json' } },
      error: 'Cannot read settings.json', result: 'Roo Code: Cannot read settings.json' },
    // A file that does not read as JSON: the error says the ways out.
    { name: 'a file that is not valid JSON', id: 'kilo', action: 'primary',
      responses: { connector_configure_tool: { error: `Refusing to replace invalid config ${BROKEN}` } },
      error: `Refusing to replace invalid config ${BROKEN}. ${WAYS_OUT}`,
      result: `Kilo Code: Refusing to replace invalid config ${BROKEN}. ${WAYS_OUT}` },
    { name: 'a preview of a file that is not valid JSON', id: 'roo', action: 'restore',
      responses: { connector_preview_change: { error: `Refusing to replace invalid config ${BROKEN}` } },
      error: `Refusing to replace invalid config ${BROKEN}. ${WAYS_OUT}`,
      result: `Roo Code: Refusing to replace invalid config ${BROKEN}. ${WAYS_OUT}` },
    { name: 'a file with a comment never closed', id: 'kilo', action: 'primary',
      responses: { connector_configure_tool: { error: '/home/u/kilo.jsonc: unterminated block comment' } },
      error: `/home/u/kilo.jsonc: unterminated block comment. ${WAYS_OUT}`,
      result: `Kilo Code: /home/u/kilo.jsonc: unterminated block comment. ${WAYS_OUT}` },
    { name: 'an error that only mentions invalid config later', id: 'kilo', action: 'primary',
      responses: { connector_configure_tool: { error: `Cannot write: Refusing to replace invalid config ${BROKEN}` } },
      error: `Cannot write: Refusing to replace invalid config ${BROKEN}`,
      result: `Kilo Code: Cannot write: Refusing to replace invalid config ${BROKEN}` },
  ];
  for (const c of cases) {
    test(`${c.name}: the card shows it as a live region, the bottom line as before, the list is asked again`, async () => {
      const clients = ['codex', 'claude', 'kilo', 'roo'].map((id) => status(id, { installed: true, configured: true, can_restore: true }));
      const page = await cardsOf(clients, c.responses);
      const result = card(page, c.id).locator('.card-result');
      // The live region must be the same element before and after the action to be heard.
      await result.evaluate((n) => { n.dataset.before = 'yes'; });
      const statusCalls = (await commandCalls(page, 'connector_tools_status')).length;
      await card(page, c.id).locator(`[data-role=${c.action}]`).click();
      await page.locator(c.error ? '.message.error' : '.message.success').waitFor();
      assert.equal(await textOrNull(page.locator('.message.success')), c.line ?? null);
      assert.equal(await textOrNull(page.locator('.message.error')), c.error ?? null);
      assert.equal(await result.textContent(), c.result);
      assert.equal(await result.getAttribute('aria-live'), 'polite');
      assert.equal(await result.getAttribute('data-before'), 'yes');
      assert.equal(await result.evaluate((n) => n.classList.contains('failed')), Boolean(c.error));
      await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
      assert.equal((await commandCalls(page, 'connector_tools_status')).length, statusCalls + 1);
      for (const other of clients.filter((client) => client.id !== c.id)) {
        assert.equal(await card(page, other.id).locator('.card-result').textContent(), '');
      }
    });
  }

  test('a card keeps its result while another acts, and loses it when it acts again', async () => {
    const page = await cardsOf([status('kilo', { installed: true }), status('roo', { installed: true })], {
      connector_configure_tool: [{ error: 'Kilo broke' },
        { value: { ok: true, tool: 'roo', detail: 'Roo configured', config_path: '/p', backup_path: '/b' } },
        { hold: true }],
    });
    await card(page, 'kilo').locator('[data-role=primary]').click();
    await card(page, 'kilo').locator('.card-result.failed:not(:empty)').waitFor();
    await card(page, 'roo').locator('[data-role=primary]').click();
    await card(page, 'roo').locator('.card-result:not(:empty)').waitFor();
    assert.equal(await card(page, 'kilo').locator('.card-result').textContent(), 'Kilo Code: Kilo broke');
    assert.equal(await card(page, 'roo').locator('.card-result').textContent(), 'Roo Code: Roo configured');
    await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
    await card(page, 'kilo').locator('[data-role=primary]').click();
    await page.waitForFunction(() => window.__fake.heldCount('connector_configure_tool') === 1);
    assert.equal(await card(page, 'kilo').locator('.card-result').textContent(), '');
  });

  test('an install that worked before a configure that failed: the card says Installed', async () => {
    const page = await cardsOf([status('claude')], {
      connector_tools_status: [{ value: [status('claude')] }, { value: [status('claude', { installed: true })] }],
      connector_configure_tool: { error: 'Refusing to replace invalid config' },
    });
    await card(page, 'claude').locator('[data-role=primary]').click();
    await page.locator('.message.error').waitFor();
    await page.waitForFunction(() => document.querySelector('.card[data-id=claude] .state').textContent === 'Installed');
    assert.equal(await page.locator('.message.error').textContent(), 'Refusing to replace invalid config');
    assert.equal(await card(page, 'claude').locator('.card-result').textContent(), 'Claude Code: Refusing to replace invalid config');
  });
});

describe('a client set up by hand', () => {
  // Ways the clipboard can behave: the API, the older copy command, or neither.
  const clipboards = [
    { name: 'the clipboard API', api: 'works', command: 'fails', copied: true, through: 'api' },
    { name: 'no clipboard API', api: 'missing', command: 'works', copied: true, through: 'command' },
    { name: 'a refused clipboard API', api: 'refuses', command: 'works', copied: true, through: 'command' },
    { name: 'no way to copy', api: 'refuses', command: 'fails', copied: false, through: null },
  ];
  for (const c of clipboards) {
    test(`copy buttons with ${c.name}`, async () => {
      const page = await cardsOf([status('openai', { installed: true })]);
      await page.evaluate(({ api, command }) => {
        window.__copies = [];
        const clipboard = {
          writeText: async (text) => {
            if (api === 'refuses') throw new Error('denied');
            window.__copies.push({ through: 'api', text });
          },
        };
        Object.defineProperty(navigator, 'clipboard', { value: api === 'missing' ? undefined : clipboard, configurable: true });
        document.execCommand = (name) => {
          if (command === 'fails' || name !== 'copy') return false;
          window.__copies.push({ through: 'command', text: document.activeElement.value });
          return true;
        };
      }, c);
      const openai = card(page, 'openai');
      assert.deepEqual(await openai.locator('.copy-row dt').allTextContents(), ['Base URL', 'Model']);
      assert.deepEqual(await openai.locator('.copy-value').allTextContents(), ['https://korvel.ai/v1', 'claude-sonnet-5']);
      await page.selectOption('#model', 'gpt-5-6-terra');
      const baseButton = openai.locator('[data-copy=base-url]');
      const modelButton = openai.locator('[data-copy=model]');
      await baseButton.click();
      await modelButton.click();
      const copies = await page.evaluate(() => window.__copies);
      if (!c.copied) {
        assert.deepEqual(copies, []);
        assert.deepEqual([await baseButton.textContent(), await modelButton.textContent()], ['Copy', 'Copy']);
        return;
      }
      assert.deepEqual(copies, [
        { through: c.through, text: 'https://korvel.ai/v1' },
        { through: c.through, text: 'gpt-5-6-terra' },
      ]);
      // The latest copy says so; the one before is back to Copy.
      assert.deepEqual([await baseButton.textContent(), await modelButton.textContent()], ['Copy', 'Copied']);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.copy), 'model', 'focus stays on the button');
      assert.equal(await page.locator('textarea').count(), 0, 'nothing left behind');
      await page.waitForFunction(() => document.querySelector('[data-copy=model]').textContent === 'Copy');
    });
  }

  test('the steps and the copy buttons speak the page\'s language', async () => {
    const page = await openPage(browser, {
      responses: defaultResponses({
        saved_ui_language: { value: 'es' },
        connector_tools_status: { value: [status('openai', { installed: true })] },
      }),
    });
    await waitForCards(page);
    const openai = card(page, 'openai');
    assert.deepEqual(await openai.locator('.card-steps li').allTextContents(), [
      '1Elige OpenAI Compatible o Custom OpenAI.',
      '2Indica https://korvel.ai/v1, la clave y el model id exacto.',
      '3Guarda el perfil y prueba respuesta normal y streaming.',
    ]);
    assert.deepEqual(await openai.locator('.copy-button').allTextContents(), ['Copiar', 'Copiar']);
    assert.deepEqual(await openai.locator('.copy-row dt').allTextContents(), ['Base URL', 'Modelo']);
  });
});

describe("GitHub Copilot CLI's lines for the shell profile", () => {
  const SHOWN = {
    posix: {
      label: 'Add to your shell profile',
      lines: [
        'export COPILOT_PROVIDER_BASE_URL=https://korvel.ai/v1',
        'export COPILOT_MODEL=claude-sonnet-5',
        'export COPILOT_PROVIDER_API_KEY=<your key>',
      ],
    },
    windows: {
      label: 'Add to your PowerShell profile',
      lines: [
        '$env:COPILOT_PROVIDER_BASE_URL = "https://korvel.ai/v1"',
        '$env:COPILOT_MODEL = "claude-sonnet-5"',
        '$env:COPILOT_PROVIDER_API_KEY = "<your key>"',
      ],
    },
  };

  async function copilotCard({ windows = false, key = 'kvl-4f9c2a7e81d3', more = {} } = {}) {
    const page = await openPage(browser, {
      userAgent: windows ? WINDOWS_USER_AGENT : undefined,
      responses: defaultResponses({
        saved_korvel_api_key: { value: key },
        connector_tools_status: { value: [status('cline', { installed: true }), status('copilot', { installed: true })] },
        ...more,
      }),
    });
    await waitForCards(page);
    await page.evaluate(() => {
      window.__copies = [];
      Object.defineProperty(navigator, 'clipboard', {
        value: { writeText: async (text) => { window.__copies.push(text); } },
        configurable: true,
      });
    });
    return page;
  }

  for (const form of ['posix', 'windows']) {
    test(`shows the three ${form} lines without the key, in place of Cline's two values`, async () => {
      const page = await copilotCard({ windows: form === 'windows' });
      const copilot = card(page, 'copilot');
      assert.deepEqual(await copilot.locator('.profile-line').allTextContents(), SHOWN[form].lines);
      assert.equal(await copilot.locator('.profile-label').textContent(), SHOWN[form].label);
      assert.deepEqual(await copilot.locator('.copy-button').allTextContents(), ['Copy']);
      const button = copilot.locator('[data-copy=profile]');
      assert.equal(await page.locator(`#${await button.getAttribute('aria-describedby')}`).textContent(), SHOWN[form].label);
      assert.equal(await copilot.locator('.copy-row').count(), 0);
      assert.deepEqual(await card(page, 'cline').locator('.copy-row dt').allTextContents(), ['Base URL', 'Model']);
      await button.click();
      await page.waitForFunction(() => document.querySelector('[data-copy=profile]').textContent === 'Copied');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.copy), 'profile');
      const html = await page.evaluate(() => document.documentElement.outerHTML);
      assert.ok(!html.includes('4f9c2a7e81d3'), 'the key is in the page');
    });
  }

  // The copied lines carry the key, quoted so that no value can end its string and run something.
  const keys = [
    { name: 'a plain key', key: 'kvl-4f9c2a7e81d3',
      posix: 'kvl-4f9c2a7e81d3', windows: '"kvl-4f9c2a7e81d3"' },
    { name: 'every plain character', key: 'kvl_A9.b:c/d+e=f@g-h',
      posix: 'kvl_A9.b:c/d+e=f@g-h', windows: '"kvl_A9.b:c/d+e=f@g-h"' },
    { name: 'single quotes', key: "'; touch pwned; '",
      posix: "''\\''; touch pwned; '\\'''", windows: `"'; touch pwned; '"` },
    { name: 'a command substitution', key: '$(touch pwned)',
      posix: "'$(touch pwned)'", windows: '"`$(touch pwned)"' },
    { name: 'backticks and a double quote', key: 'a`touch pwned`"b',
      posix: "'a`touch pwned`\"b'", windows: '"a``touch pwned```"b"' },
    { name: 'typographic double quotes', key: 'k\u201D; touch pwned; \u201C',
      posix: "'k\u201D; touch pwned; \u201C'", windows: '"k`\u201D; touch pwned; `\u201C"' },
    { name: 'a tilde, spaces and a line break', key: ' kvl:~/x \n; touch pwned',
      posix: "' kvl:~/x \n; touch pwned'", windows: '" kvl:~/x \n; touch pwned"' },
    { name: 'an empty key field', key: '', copiedKey: '<your key>',
      posix: "'<your key>'", windows: '"<your key>"' },
    { name: 'a base URL that needs quotes', key: 'kvl-1', baseUrl: 'https://gw.example/v1?a=$HOME',
      posix: 'kvl-1', windows: '"kvl-1"', posixUrl: "'https://gw.example/v1?a=$HOME'", windowsUrl: '"https://gw.example/v1?a=`$HOME"' },
  ];

  // Runs the copied lines in a real shell in a folder of its own; the variables as it sets them.
  function runInShell(shell, lines) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-profile-'));
    try {
      const script = `${lines}\nprintf '%s\\0' "$COPILOT_PROVIDER_BASE_URL" "$COPILOT_MODEL" "$COPILOT_PROVIDER_API_KEY"`;
      const run = spawnSync(shell, ['-c', script], { cwd: folder, encoding: 'utf8', env: { PATH: process.env.PATH, HOME: folder } });
      return { ...run, values: run.stdout.split('\0').slice(0, 3), files: fs.readdirSync(folder) };
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }

  for (const c of keys) {
    test(`Copy puts the key in the lines: ${c.name}`, async () => {
      const baseUrl = c.baseUrl ?? 'https://korvel.ai/v1';
      const more = c.baseUrl ? { default_korvel_base_url: { value: c.baseUrl } } : {};
      const copied = {};
      for (const form of ['posix', 'windows']) {
        const page = await copilotCard({ windows: form === 'windows', key: c.key, more });
        await page.selectOption('#model', 'gpt-5-6-terra');
        await card(page, 'copilot').locator('[data-copy=profile]').click();
        [copied[form]] = await page.evaluate(() => window.__copies);
        if (c.key !== '') {
          const html = await page.evaluate(() => document.documentElement.outerHTML);
          assert.ok(!html.includes(c.key), `${form}: the key is in the page`);
        }
      }
      assert.equal(copied.posix, [
        `export COPILOT_PROVIDER_BASE_URL=${c.posixUrl ?? baseUrl}`,
        'export COPILOT_MODEL=gpt-5-6-terra',
        `export COPILOT_PROVIDER_API_KEY=${c.posix}`,
      ].join('\n'));
      assert.equal(copied.windows, [
        `$env:COPILOT_PROVIDER_BASE_URL = ${c.windowsUrl ?? `"${baseUrl}"`}`,
        '$env:COPILOT_MODEL = "gpt-5-6-terra"',
        `$env:COPILOT_PROVIDER_API_KEY = ${c.windows}`,
      ].join('\n'));
      for (const shell of ['dash', 'bash']) {
        const run = runInShell(shell, copied.posix);
        assert.equal(run.status, 0, `${shell}: ${run.stderr}`);
        assert.deepEqual(run.values, [baseUrl, 'gpt-5-6-terra', c.copiedKey ?? c.key], shell);
        assert.deepEqual(run.files, [], `${shell} ran a command from a value`);
      }
    });
  }

  test('connecting shows the lines, not the backend\'s text, and the model chosen', async () => {
    const detail = 'Add to your shell profile: export COPILOT_PROVIDER_BASE_URL=https://korvel.ai/v1\n'
      + 'export COPILOT_MODEL=gpt-5-5\nexport COPILOT_PROVIDER_API_KEY=<your key>';
    const page = await openPage(browser, {
      responses: defaultResponses({
        connector_tools_status: { value: [status('copilot')] },
        connector_configure_tool: { value: { ok: true, tool: 'copilot', detail, config_path: 'shell environment', backup_path: null } },
      }),
    });
    await waitForCards(page);
    const copilot = card(page, 'copilot');
    assert.equal(await copilot.locator('.profile-lines').count(), 0, 'no lines before it is installed');
    assert.equal(await copilot.locator('[data-role=preview], [data-role=history], .config-line').count(), 0);
    await page.fill('#api-key', 'kvl-typed-secret');
    await page.selectOption('#model', 'gpt-5-5');
    await copilot.locator('[data-role=primary]').click();
    await page.locator('.message.success').waitFor();
    assert.equal(await page.locator('.message.success').textContent(), 'GitHub Copilot CLI: follow the steps on its card.');
    assert.deepEqual((await commandCalls(page, 'connector_configure_tool')).map((call) => call.args),
      [{ tool: 'copilot', apiKey: 'kvl-typed-secret', model: 'gpt-5-5' }]);
    assert.deepEqual(await copilot.locator('.profile-line').allTextContents(), [
      'export COPILOT_PROVIDER_BASE_URL=https://korvel.ai/v1',
      'export COPILOT_MODEL=gpt-5-5',
      'export COPILOT_PROVIDER_API_KEY=<your key>',
    ]);
    assert.equal(await copilot.locator('.card-steps li').count(), 3);
    const body = await page.locator('body').textContent();
    assert.ok(!body.includes('Add to your shell profile: '), 'the backend\'s text is shown');
    assert.ok(!(await page.evaluate(() => document.documentElement.outerHTML)).includes('kvl-typed-secret'));
  });
});
