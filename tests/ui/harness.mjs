// Loads the page into headless Chromium with a fake window.korvel in place of the window shell.
import fs from 'node:fs';
import path from 'node:path';
import { afterEach } from 'node:test';
import { chromium } from 'playwright-core';

const root = path.resolve(import.meta.dirname, '../..');
const uiDir = path.join(root, 'ui');
export const ORIGIN = 'http://korvel.test';
export const shotsDir = path.join(root, 'build', 'screenshots');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

// Each test's pages are closed after it: a page left open keeps its timers and spinners running,
// and each of them slows the tests that follow in its file.
const openContexts = new Set();

export function closePagesAfterEach() {
  afterEach(async () => {
    const contexts = [...openContexts];
    openContexts.clear();
    await Promise.all(contexts.map((context) => context.close().catch(() => {})));
  });
}

export async function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export function status(id, overrides = {}) {
  const labels = {
    codex: 'Codex', claude: 'Claude Code', kilo: 'Kilo Code', roo: 'Roo Code', cline: 'Cline',
    openai: 'Other OpenAI apps', opencode: 'OpenCode', qwen: 'Qwen Code', pi: 'pi', copilot: 'GitHub Copilot CLI',
  };
  // Where the backend says a client set up by hand keeps its settings.
  const kept = { cline: 'VS Code encrypted storage', copilot: 'shell environment' };
  return {
    id,
    label: labels[id] ?? id,
    installed: false,
    configured: false,
    config_path: kept[id] ?? `/home/u/${id}.json`,
    can_restore: false,
    manual: id === 'cline' || id === 'openai' || id === 'copilot',
    detail: `detail of ${id}`,
    model: null,
    base_url: null,
    ...overrides,
  };
}

// Every kind of card: connected, restorable, missing, installed, manual, and Copilot CLI's lines.
// Codex names another model than the page's, Kilo Code another gateway.
export const MIXED_CLIENTS = [
  status('codex', { installed: true, configured: true, can_restore: true, model: 'gpt-5-5', base_url: 'https://korvel.ai/v1' }),
  status('claude', { installed: true, can_restore: true }),
  status('kilo', { model: 'gpt-4o', base_url: 'https://api.openai.com/v1' }),
  status('roo', { installed: true }),
  status('cline', { installed: true }),
  status('openai', { installed: true, config_path: 'https://korvel.ai/v1' }),
  status('opencode', { installed: true, configured: true, can_restore: true, model: 'claude-sonnet-5', base_url: 'https://korvel.ai/v1' }),
  status('qwen', { installed: true }),
  status('pi'),
  status('copilot', { installed: true }),
];

// The backend's rows, in its order.
export const CLIENT_IDS = ['codex', 'claude', 'kilo', 'roo', 'cline', 'openai', 'opencode', 'qwen', 'pi', 'copilot'];
export const ALL_CLIENTS = CLIENT_IDS.map((id) => status(id));

// One changed file as the backend describes it in a preview or a version's diff.
export function fileChange(path, overrides = {}) {
  return {
    path,
    change: 'modify',
    before_sha256: `sha-of-${path}`,
    before_size: 12,
    after_size: 40,
    diff: `--- ${path}\n+++ ${path}\n@@ -1,3 +1,3 @@\n {\n-  "a": 1\n+  "a": 2\n }\n`,
    ...overrides,
  };
}

// A restore preview whose two ways come to the same files: restoring takes one click.
export const SAME_RESTORE = {
  action: 'restore',
  tool: 'x',
  files: [fileChange('/home/u/settings.json')],
  keep_files: [fileChange('/home/u/settings.json')],
};

// What configuring Claude Code would change: one file of each kind. The backend has already
// masked the key in the diff; the page shows it as given.
export const MASKED_TOKEN = 'kvl-********a1b2';
export const PREVIEW = {
  action: 'configure',
  tool: 'claude',
  files: [
    fileChange('/home/u/.claude/settings.json', {
      diff: '--- /home/u/.claude/settings.json\n+++ /home/u/.claude/settings.json\n@@ -1,3 +1,6 @@\n {\n'
        + '-  "theme": "dark"\n+  "theme": "dark",\n+  "env": {\n'
        + `+    "ANTHROPIC_AUTH_TOKEN": "${MASKED_TOKEN}"\n+  }\n }\n`,
    }),
    fileChange('/home/u/.claude/korvel.json', {
      change: 'create', before_sha256: null, before_size: null,
      diff: '--- /home/u/.claude/korvel.json\n+++ /home/u/.claude/korvel.json\n@@ -0,0 +1 @@\n+{"model": "claude-sonnet-5"}\n',
    }),
    fileChange('/home/u/.claude/old.json', {
      change: 'delete', after_size: null,
      diff: '--- /home/u/.claude/old.json\n+++ /home/u/.claude/old.json\n@@ -1 +0,0 @@\n-{}\n',
    }),
    fileChange('/home/u/.claude/cache.bin', { diff: null }),
    fileChange('/home/u/.claude/keys.json', { change: 'none', diff: null, after_size: 12 }),
  ],
};

// `count` saved versions, newest first, a minute apart; the oldest is the first state.
const HISTORY_ACTIONS = ['configure', 'restore', 'restore_keep', 'restore_version', 'codex_connect',
  'codex_disconnect', 'watchdog_repair', null, 'something_new'];
export function savedVersions(count, newest = 1765700000) {
  return Array.from({ length: count }, (_, index) => {
    const seconds = newest - index * 60;
    const first = index === count - 1;
    return {
      version: first ? 'first' : String(seconds),
      time: new Date(seconds * 1000).toISOString().replace('.000Z', 'Z'),
      action: first ? null : HISTORY_ACTIONS[index % HISTORY_ACTIONS.length],
      files: [{
        path: '/home/u/.claude/settings.json',
        kept_as: `/home/u/.tolvarine/tool-backups/claude/settings.backup-${seconds}.json`,
        exists: !first,
        size: first ? null : 40,
        same_as_current: index === 0,
      }],
    };
  });
}

// The responses of the fake backend, by command: {value}, {error} or {hold: true} (answered
// later with release(), in any order); a list gives one answer per call, the last one repeating.
export function defaultResponses(overrides = {}) {
  return {
    default_korvel_base_url: { value: 'https://korvel.ai/v1' },
    default_korvel_model: { value: 'claude-sonnet-5' },
    saved_korvel_api_key: { value: null },
    saved_korvel_model: { value: null },
    saved_ui_language: { value: 'en' },
    saved_ui_model: { value: null },
    remember_korvel_model: { value: null },
    connector_tools_status: { value: ALL_CLIENTS },
    set_ui_language: { value: null },
    connector_install_tool: { value: { ok: true, tool: 'x', detail: 'Installed', config_path: '', backup_path: null } },
    connector_configure_tool: { value: { ok: true, tool: 'x', detail: 'Configured', config_path: '/p', backup_path: '/b' } },
    connector_restore_tool: { value: { ok: true, tool: 'x', detail: 'Original configuration restored', config_path: '', backup_path: '/p' } },
    codex_connect: { value: { ok: true, config_path: '/home/u/.codex/config.toml', backup_path: '/b', catalog_path: '/c', model: 'm' } },
    codex_disconnect: { value: '/home/u/.tolvarine/codex-backups/config.toml.tolvarine-pristine.toml' },
    connector_preview_change: { value: SAME_RESTORE },
    connector_history: { value: [] },
    connector_diff_version: { value: { action: 'diff', tool: 'x', files: [] } },
    connector_restore_version: { value: { ok: true, tool: 'x', detail: 'Version 1 restored', config_path: '/p', backup_path: '/b' } },
    openUrl: { value: null },
    ...overrides,
  };
}

// The address and the version the window shell hands over with its bridge object.
export const DEFAULT_BASE_URL = 'https://korvel.ai/v1';
export const VERSION = '0.1.3';

function fakeBackend({ responses, defaultBaseUrl, version }) {
  const calls = [];
  const held = {};
  const answer = (name, args) => {
    calls.push({ cmd: name, args: JSON.parse(JSON.stringify(args ?? {})) });
    let response = responses[name];
    if (Array.isArray(response)) response = response.length > 1 ? response.shift() : response[0];
    if (!response) return Promise.reject(`Unknown command: ${name}`);
    if (response.hold) {
      return new Promise((resolve, reject) => { (held[name] ??= []).push({ resolve, reject }); });
    }
    if ('error' in response) return Promise.reject(response.error);
    return Promise.resolve(JSON.parse(JSON.stringify(response.value)));
  };
  window.__fake = {
    calls,
    setResponse(name, response) { responses[name] = response; },
    release(name, response, index = 0) {
      const [waiting] = held[name].splice(index, 1);
      if ('error' in response) waiting.reject(response.error);
      else waiting.resolve(response.value);
    },
    heldCount(name) { return (held[name] ?? []).length; },
  };
  // Defined the way the window shell defines it: fixed, not configurable.
  Object.defineProperty(window, 'korvel', {
    value: Object.freeze({
      invoke: (cmd, args) => answer(cmd, args),
      openUrl: (url) => answer('openUrl', { url }),
      defaultBaseUrl,
      version,
    }),
    writable: false,
    configurable: false,
  });
}

// What the page sees when WebView2 runs it on Windows.
export const WINDOWS_USER_AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) '
  + 'Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0';

// `locale` is what navigator.language says, `userAgent` what navigator.userAgent says;
// `beforeLoad(page)` runs before the page loads (to install a fake clock, say).
export async function openPage(browser, {
  responses = defaultResponses(), viewport, colorScheme, defaultBaseUrl = DEFAULT_BASE_URL, version = VERSION, locale,
  userAgent, beforeLoad, timezoneId = 'UTC',
} = {}) {
  const context = await browser.newContext({
    viewport: viewport ?? { width: 900, height: 780 },
    colorScheme: colorScheme ?? 'light',
    locale,
    userAgent,
    // Saved versions show their time in the computer's zone; one zone keeps tests repeatable.
    timezoneId,
  });
  openContexts.add(context);
  const page = await context.newPage();
  const failures = [];
  page.on('pageerror', (error) => failures.push(error));
  await page.route(`${ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    const file = path.join(uiDir, url.pathname === '/' ? 'index.html' : url.pathname);
    if (!file.startsWith(uiDir) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({
      status: 200,
      contentType: TYPES[path.extname(file)] ?? 'application/octet-stream',
      body: fs.readFileSync(file),
    });
  });
  await page.addInitScript(fakeBackend, { responses, defaultBaseUrl, version });
  if (beforeLoad) await beforeLoad(page);
  await page.goto(`${ORIGIN}/index.html`);
  page.failures = failures;
  return page;
}

export const calls = (page) => page.evaluate(() => window.__fake.calls);
export const commandCalls = async (page, name) => (await calls(page)).filter((c) => c.cmd === name);
// Answers the oldest held call of a command, or the one at `index` among those still held.
export const release = (page, name, response, index = 0) =>
  page.evaluate(([n, r, i]) => window.__fake.release(n, r, i), [name, response, index]);
export const setResponse = (page, name, response) =>
  page.evaluate(([n, r]) => window.__fake.setResponse(n, r), [name, response]);

export async function waitForCards(page) {
  await page.locator('.card').first().waitFor();
}

export function card(page, id) {
  return page.locator(`.card[data-id="${id}"]`);
}

export function screenshotPath(name) {
  fs.mkdirSync(shotsDir, { recursive: true });
  return path.join(shotsDir, name);
}
