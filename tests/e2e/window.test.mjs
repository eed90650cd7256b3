// The real program in a real window under Xvfb, driven through WebKitWebDriver, with a
// temporary HOME and fake client programs on its PATH.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Driver, RealInput, endProgram, writeLauncher } from './webdriver.mjs';
import { looksLikeAppIcon, windowClass, windowIcons, windowScreenshot } from './x11.mjs';

const root = path.resolve(import.meta.dirname, '../..');
// KORVEL_BUILD_DIR runs the program of another build tree.
const binary = path.join(process.env.KORVEL_BUILD_DIR ?? path.join(root, 'build'), 'bin/korvel-connector');
const shots = path.join(root, 'build/screenshots');
let home;
let bin;
let launcher;
let driver;
let input;

async function openWindow() {
  driver = await Driver.start({ binary: launcher, env: {} });
  input = await RealInput.attach(driver, 'Korvel Connector');
}

// Closes the window, waits for the program to end, and starts it again.
async function restartWindow() {
  const pid = input.pid();
  await driver.quit();
  await endProgram(pid);
  await openWindow();
  await driver.waitFor('.card[data-id="claude"]');
}

function program(name, body) {
  const file = path.join(bin, name);
  fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return file;
}

async function waitForFile(file, predicate, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    if (predicate(text)) return text;
    if (Date.now() > end) throw new Error(`${file} never matched; it holds: ${JSON.stringify(text)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-window-'));
  bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  fs.mkdirSync(path.join(home, '.tolvarine'), { mode: 0o700 });
  fs.writeFileSync(path.join(home, '.tolvarine', 'ui-language.txt'), 'en\n');
  fs.mkdirSync(path.join(home, '.claude'));
  fs.writeFileSync(path.join(home, '.claude', 'settings.json'), '{\n  // mine\n  "theme": "dark",\n}\n');
  // "npm install -g @anthropic-ai/claude-code" puts a claude launcher on PATH.
  program('npm', [
    'echo "$*" >> "$HOME/npm.log"',
    `printf '#!/bin/sh\\nexit 0\\n' > "${bin}/claude"`,
    `/bin/chmod 755 "${bin}/claude"`,
    'echo "added 1 package"',
  ].join('\n'));
  // The default browser is a fake that writes down what it was asked to open.
  const browser = program('fake-browser', `echo "$1" >> '${home}/browser.log'`);
  const applications = path.join(home, '.local', 'share', 'applications');
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(path.join(applications, 'korvel-test-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Test browser', `Exec=${browser} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', '',
  ].join('\n'));
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config', 'mimeapps.list'), [
    '[Default Applications]', 'x-scheme-handler/http=korvel-test-browser.desktop',
    'x-scheme-handler/https=korvel-test-browser.desktop', '',
  ].join('\n'));
  launcher = writeLauncher(path.join(home, 'launch-korvel'), { home, bin, program: binary });
  await openWindow();
});

after(async () => {
  const pid = input?.pid();
  if (driver) await driver.quit();
  if (pid) await endProgram(pid);
  // HOME stays until the display ends (the accessibility bus keeps pointing into it).
});

test('the window opens on the page and the bridge answers', async () => {
  assert.equal(await driver.cmd('GET', '/title'), 'Korvel Connector');
  assert.equal(await driver.cmd('GET', '/url'), 'korvel://app/index.html');
  // A window-thread answer and a worker answer both came back through the bridge.
  assert.equal(await driver.waitForText('#base-url', (t) => t !== ''), 'https://korvel.ai/v1');
  await driver.waitFor('.card[data-id="claude"]');
  assert.equal(await driver.text('.card[data-id="claude"] .state'), 'Not installed');
  const rect = await driver.cmd('GET', '/window/rect');
  assert.equal(rect.width, 900);
  assert.equal(rect.height, 780);
});

test('the window carries the app icon and the app id as its class', () => {
  // The desktop entry's StartupWMClass names this class.
  assert.deepEqual(windowClass(input.windowId), ['ai.korvel.Connector', 'ai.korvel.Connector']);
  const icons = windowIcons(input.windowId);
  assert.ok(icons.length > 0, 'no _NET_WM_ICON');
  for (const icon of icons) assert.ok(looksLikeAppIcon(icon), `the ${icon.width}px icon is not the app icon`);
});

test('a user installs and connects Claude Code, then restores it', async () => {
  await input.type('#api-key', 'kvl-window-test');
  await input.click('.card[data-id="claude"] [data-role="primary"]');
  const message = await driver.waitForText('.message.success', (t) => t !== '', 30000)
    .catch(async (error) => {
      const feedback = await driver.execute('return document.getElementById("feedback").textContent');
      throw new Error(`${error.message}; the page says: ${feedback}`);
    });
  // Both steps ran: the line says so.
  assert.equal(message, 'Claude Code installed and configured');
  assert.equal(await driver.waitForText('.card[data-id="claude"] .state', (t) => t === 'Connected'), 'Connected');
  // The installer asks npm for its global prefix, then allows Claude Code's install script.
  assert.equal(fs.readFileSync(path.join(home, 'npm.log'), 'utf8'),
    'prefix -g\ninstall -g @anthropic-ai/claude-code --allow-scripts=@anthropic-ai/claude-code\n');
  const settings = JSON.parse(fs.readFileSync(path.join(home, '.claude', 'settings.json'), 'utf8'));
  assert.equal(settings.env.ANTHROPIC_AUTH_TOKEN, 'kvl-window-test');
  assert.equal(settings.theme, 'dark');

  await input.click('.card[data-id="claude"] [data-role="restore"]');
  assert.equal(
    await driver.waitForText('.message.success', (t) => t.includes('restored'), 30000),
    'Claude Code: Original configuration restored');
  assert.equal(fs.readFileSync(path.join(home, '.claude', 'settings.json'), 'utf8'),
    '{\n  // mine\n  "theme": "dark",\n}\n');
  assert.equal(await driver.waitForText('.card[data-id="claude"] .state', (t) => t === 'Installed'), 'Installed');
});

test('Preview on a card shows the diff of what connect would write, key masked', async () => {
  const settingsPath = path.join(home, '.claude', 'settings.json');
  const before = fs.readFileSync(settingsPath, 'utf8');
  await input.click('.card[data-id="claude"] [data-role="preview"]');
  await driver.waitFor('.preview-dialog .diff-line');
  const diff = await driver.execute(
    'return Array.from(document.querySelectorAll(".preview-dialog .diff-line")).map((n) => n.textContent).join("")');
  assert.match(diff, /^--- .*settings\.json\n\+\+\+ .*settings\.json\n@@ /);
  assert.match(diff, /\+    "ANTHROPIC_AUTH_TOKEN": "kvl-\u2026test",\n/);
  assert.match(diff, /-  \/\/ mine\n/);
  assert.ok(!diff.includes('kvl-window-test'), 'the key shows in the preview');
  await input.click('.preview-dialog [data-role="cancel"]');
  assert.equal(await driver.execute('return document.querySelectorAll("[role=dialog]").length'), 0);
  assert.equal(fs.readFileSync(settingsPath, 'utf8'), before, 'a preview wrote the file');
});

test('links open in the default browser and the page stays', async () => {
  await driver.execute('window.scrollTo(0, 0)');
  await input.click('#dashboard-link');
  const log = path.join(home, 'browser.log');
  await waitForFile(log, (text) => text.includes('https://korvel.ai/dashboard\n'));
  assert.equal(await driver.cmd('GET', '/url'), 'korvel://app/index.html');
  await input.click('#guide-button');
  await driver.waitFor('[role="dialog"]');
  // The bridge object brought the version; the style shows it in capitals, so the text is read.
  assert.equal(await driver.execute('return document.querySelector(".guide-dialog .version").textContent'),
    'Korvel Connector 0.1.3');
  await input.click('.guide-footer .primary-button');
  await waitForFile(log, (text) => text.includes('https://korvel.ai/dashboard#api-keys\n'));
  assert.equal(await driver.cmd('GET', '/url'), 'korvel://app/index.html');
  assert.equal(await driver.execute('return document.querySelectorAll("[role=dialog]").length'), 1);
  await input.click('.guide-close');
});

test('screenshots in the four languages', async () => {
  fs.mkdirSync(shots, { recursive: true });
  const titles = { ru: 'Выберите клиент', en: 'Choose a client', es: 'Elige un cliente', zh: '选择客户端' };
  await driver.execute('window.scrollTo(0, 0)');
  for (const [index, code] of ['ru', 'en', 'es', 'zh'].entries()) {
    await input.click(`#languages button:nth-child(${index + 1})`);
    assert.equal(await driver.waitForText('#clients-title', (t) => t === titles[code]), titles[code]);
    await driver.execute('window.scrollTo(0, 0)');
    await new Promise((resolve) => setTimeout(resolve, 300));  // let the window paint
    fs.writeFileSync(path.join(shots, `window-${code}.png`), windowScreenshot(input.windowId));
  }
  assert.equal(fs.readFileSync(path.join(home, '.tolvarine', 'ui-language.txt'), 'utf8'), 'zh');
  await input.click('#guide-button');
  await driver.waitFor('[role="dialog"]');
  fs.writeFileSync(path.join(shots, 'window-guide-zh.png'), windowScreenshot(input.windowId));
});

test('the key of the last connect is in the field when the window opens again, until it is forgotten', async () => {
  const keyField = () => driver.execute('return document.getElementById("api-key").value');
  if (await driver.execute('return document.querySelectorAll("[role=dialog]").length') > 0) {
    await input.click('.guide-close');
  }
  await input.type('#api-key', 'kvl-remembered-2');
  await input.click('.card[data-id="claude"] [data-role="primary"]');
  await driver.waitForText('.card[data-id="claude"] .card-result', (t) => t !== '', 30000);
  const failed = await driver.execute('return document.querySelector(".card[data-id=claude] .card-result.failed")?.textContent ?? null');
  assert.equal(failed, null);

  await restartWindow();
  assert.equal(await keyField(), 'kvl-remembered-2');

  await input.click('#forget-key');
  await driver.waitForText('.message.success', (t) => t !== '');
  assert.equal(await keyField(), '');
  await restartWindow();
  assert.equal(await keyField(), '');
});

// The key outlives a Codex restore, and the window's model is its own: Codex's model file, which
// the watchdog reconnects with, keeps Codex's model.
test('the key and the chosen model stay through a Codex restore and a restart', async () => {
  const data = path.join(home, '.tolvarine');
  const keyField = () => driver.execute('return document.getElementById("api-key").value');
  const modelField = () => driver.execute('return document.getElementById("model").value');
  const choose = (model) => driver.execute(
    `const s = document.getElementById("model"); s.value = ${JSON.stringify(model)};
     s.dispatchEvent(new Event("change", { bubbles: true }));`);
  const result = (id) => driver.waitForText(`.card[data-id="${id}"] .card-result`, (t) => t !== '', 30000);
  program('codex', 'exit 0');
  // The screenshots left the page in another language.
  fs.writeFileSync(path.join(data, 'ui-language.txt'), 'en\n');
  await restartWindow();
  await driver.waitFor('.card[data-id="codex"]');

  await input.type('#api-key', 'kvl-kept-through-restore');
  await choose('gpt-5-5');
  await input.click('.card[data-id="codex"] [data-role="primary"]');
  assert.equal(await driver.waitForText('.message.success', (t) => t !== '', 30000), 'Codex connected (model GPT-5.5)');
  await result('codex');
  assert.equal(fs.readFileSync(path.join(data, 'ui-model.txt'), 'utf8'), 'gpt-5-5');

  await input.click('.card[data-id="codex"] [data-role="restore"]');
  // Both ways of restoring may differ here; either leaves the key alone.
  if (await driver.execute('return document.querySelectorAll("[role=dialog]").length') > 0) {
    await input.click('[role="dialog"] .primary-button');
  }
  await driver.waitForText('.card[data-id="codex"] .card-result', (t) => !t.startsWith('Codex connected'), 30000);
  const said = await driver.execute('return document.getElementById("feedback").textContent');
  assert.doesNotMatch(said, /forgotten/);

  await choose('claude-opus-4-8');
  await input.click('.card[data-id="claude"] [data-role="primary"]');
  await driver.waitForText('.message.success', (t) => t.startsWith('Claude Code'), 30000);
  assert.equal(fs.readFileSync(path.join(data, 'ui-model.txt'), 'utf8'), 'claude-opus-4-8');
  assert.equal(fs.readFileSync(path.join(data, 'last-model.txt'), 'utf8'), 'gpt-5-5');

  await restartWindow();
  assert.equal(await keyField(), 'kvl-kept-through-restore');
  assert.equal(await modelField(), 'claude-opus-4-8');
  assert.match(await driver.text('.card[data-id="claude"]'), /Claude Opus 4.8/);
});
