// The real program in a real window under Xvfb, driven through WebKitWebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Driver } from './webdriver.mjs';

const root = path.resolve(import.meta.dirname, '../..');
const binary = path.join(root, 'build/bin/korvel-connector');
const shots = path.join(root, 'build/screenshots');
let home;
let driver;

before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-window-'));
  fs.mkdirSync(path.join(home, '.tolvarine'), { mode: 0o700 });
  fs.writeFileSync(path.join(home, '.tolvarine', 'ui-language.txt'), 'es\n');
  driver = await Driver.start({ binary, env: { HOME: home, KORVEL_ALLOW_AUTOMATION: '1' } });
});

after(async () => {
  if (driver) await driver.quit();
  // HOME stays until the display ends (the accessibility bus keeps pointing into it).
});

test('the window opens on the page and the bridge answers', async () => {
  const model = await driver.waitForText('#answer-default_korvel_model', (t) => t.length > 0);
  assert.equal(model, '"claude-sonnet-5"');
  const language = await driver.text('#answer-saved_ui_language');
  assert.equal(language, '"es"');
  assert.equal(await driver.cmd('GET', '/title'), 'Korvel Connector');
  const url = await driver.cmd('GET', '/url');
  assert.equal(url, 'korvel://app/index.html');
});

test('the window has its initial size', async () => {
  const rect = await driver.cmd('GET', '/window/rect');
  assert.equal(rect.width, 900);
  assert.equal(rect.height, 780);
  fs.mkdirSync(shots, { recursive: true });
  fs.writeFileSync(path.join(shots, 'window-start.png'), await driver.screenshot());
});
