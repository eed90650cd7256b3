// The installed Debian package, as a user meets it: the menu entry, its metadata and icons, the
// command-line program, and the window opened with the menu entry's Exec line under Xvfb.
// Run by scripts/test-package after it installed the package; never on its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Driver, RealInput, endProgram, writeLauncher } from '../e2e/webdriver.mjs';
import { looksLikeAppIcon, windowClass, windowIcons } from '../e2e/x11.mjs';

const share = '/usr/share';
const entryFile = `${share}/applications/ai.korvel.Connector.desktop`;
const version = fs.readFileSync(path.resolve(import.meta.dirname, '../../CMakeLists.txt'), 'utf8')
  .match(/project\(korvel-connector VERSION ([0-9.]+)/)[1];

function desktopEntry() {
  const entry = {};
  for (const line of fs.readFileSync(entryFile, 'utf8').split('\n')) {
    const match = line.match(/^([A-Za-z]+)=(.*)$/);
    if (match) entry[match[1]] = match[2];
  }
  return entry;
}

// The Exec line's program as the desktop would start it: field codes dropped, found on PATH.
function execProgram(exec) {
  const [program, ...rest] = exec.split(' ').filter((word) => !/^%[a-zA-Z]$/.test(word));
  assert.deepEqual(rest, [], `the Exec line takes no arguments: ${exec}`);
  return execFileSync('sh', ['-c', 'command -v "$1"', 'sh', program], { encoding: 'utf8' }).trim();
}

let home;
let driver;
let input;

before(() => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-installed-'));
});

after(async () => {
  const pid = input?.pid();
  if (driver) await driver.quit();
  if (pid) await endProgram(pid);
  // HOME stays until the display ends (the accessibility bus keeps pointing into it).
});

test('the menu entry, its metadata and the icons are installed and valid', () => {
  const entry = desktopEntry();
  assert.equal(entry.Name, 'Korvel Connector');
  assert.equal(entry.Icon, 'ai.korvel.Connector');
  assert.equal(entry.StartupWMClass, 'ai.korvel.Connector');
  assert.equal(execProgram(entry.Exec), '/usr/bin/korvel-connector');
  execFileSync('desktop-file-validate', [entryFile]);
  execFileSync('appstreamcli', ['validate', '--no-net', `${share}/metainfo/ai.korvel.Connector.metainfo.xml`]);
  for (const size of ['32x32', '128x128', '256x256']) {
    assert.ok(fs.existsSync(`${share}/icons/hicolor/${size}/apps/ai.korvel.Connector.png`), size);
  }
  assert.ok(fs.existsSync(`${share}/icons/hicolor/scalable/apps/ai.korvel.Connector.svg`));
  for (const doc of ['copyright', 'changelog.gz']) {
    assert.ok(fs.existsSync(`${share}/doc/korvel-connector/${doc}`), doc);
  }
});

test('the installed command-line program answers', () => {
  const env = { ...process.env, HOME: home };
  assert.equal(execFileSync('korvel-connector-cli', ['--version'], { encoding: 'utf8', env }).trim(),
    `korvel-connector-cli ${version}`);
  assert.equal(execFileSync('/usr/bin/korvel-connector-cli', ['invoke', 'default_korvel_model'],
    { encoding: 'utf8', env }), '"claude-sonnet-5"\n');
});

test("the menu entry's Exec line opens the window with the page and its icon", async () => {
  const program = execProgram(desktopEntry().Exec);
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  const launcher = writeLauncher(path.join(home, 'launch'), { home, bin, program });
  driver = await Driver.start({ binary: launcher, env: {} });
  input = await RealInput.attach(driver, 'Korvel Connector');
  assert.equal(await driver.cmd('GET', '/url'), 'korvel://app/index.html');
  assert.equal(await driver.waitForText('#base-url', (t) => t !== ''), 'https://korvel.ai/v1');
  await driver.waitFor('.card[data-id="codex"]');
  assert.equal(await driver.execute('return document.querySelectorAll(".card").length'), 10);

  assert.deepEqual(windowClass(input.windowId), ['ai.korvel.Connector', 'ai.korvel.Connector']);
  const icons = windowIcons(input.windowId);
  assert.ok(icons.length > 0, 'no _NET_WM_ICON');
  for (const icon of icons) assert.ok(looksLikeAppIcon(icon), `the ${icon.width}px icon is not the app icon`);
});
