// korvel-connector --browser and the page it opens: the browser gets a one-time code, never the
// token; the page stops for good once its server is gone; the state folders must be the user's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium, exited, openPage, request, sleep, startServing } from './page-server.mjs';

const root = path.resolve(import.meta.dirname, '../..');
const binary = path.join(process.env.KORVEL_BUILD_DIR ?? path.join(root, 'build'), 'bin/korvel-connector');
const asRoot = process.getuid() === 0;
const STOPPED = 'Korvel Connector has stopped. Close this window and start it again.';

let home;
const launches = () => path.join(home, 'launches');

async function waitFor(what, check, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${timeoutMs / 1000} s`);
    await sleep(50);
  }
}

const environment = (extra = {}) => ({
  ...process.env,
  HOME: home,
  PATH: `${path.join(home, 'bin')}:/usr/bin:/bin`,
  XDG_CONFIG_HOME: undefined,
  XDG_CACHE_HOME: path.join(home, '.cache'),
  XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  KORVEL_BROWSER: undefined,
  ...extra,
});

const serve = () => startServing(binary, ['--serve'], environment());

before(() => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-browser-'));
  fs.mkdirSync(path.join(home, 'bin'));
  fs.mkdirSync(path.join(home, 'runtime'), { mode: 0o700 });
  fs.writeFileSync(path.join(home, 'bin', 'claude'), '#!/bin/sh\necho "2.1.0 (Claude Code)"\n', { mode: 0o755 });
  // Chromium as the program finds it: it notes its arguments and stays until it is killed.
  fs.writeFileSync(path.join(home, 'bin', 'chromium'),
    `#!/bin/sh\necho "$$ $*" >> '${launches()}'\nsleep 300\n`, { mode: 0o755 });
});

after(() => {
  if (fs.existsSync(launches())) {
    for (const line of fs.readFileSync(launches(), 'utf8').split('\n').filter(Boolean)) {
      // Its process group: the shell and its sleep.
      try { process.kill(-Number(line.split(' ')[0])); } catch { /* gone already */ }
    }
  }
  fs.rmSync(home, { recursive: true, force: true });
});

const openAddresses = () => (fs.existsSync(launches()) ? fs.readFileSync(launches(), 'utf8') : '')
  .split('\n').filter(Boolean).map((line) => line.match(/--app=(\S+)/)?.[1]);

// A GET of `address` by another user: its status, or the error that ended it.
function getAsNobody(address) {
  const script = `require('http').get(${JSON.stringify(address)},(r)=>{process.stdout.write(String(r.statusCode));` +
    'r.resume();}).on(\'error\',(e)=>process.stdout.write(e.code));';
  return spawnSync('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', process.execPath, '-e', script],
    { encoding: 'utf8', timeout: 20000 }).stdout;
}

test('--browser gives the browser a one-time code for the user, never the token', async () => {
  const program = spawn(binary, ['--browser'], { env: environment(), stdio: ['ignore', 'ignore', 'inherit'] });
  try {
    const [first] = await waitFor('the browser start', () => openAddresses().length >= 1 && openAddresses());
    assert.match(first, /^http:\/\/127\.0\.0\.1:\d+\/open\/[0-9a-f]{32}$/);
    const { port } = new URL(first);

    if (asRoot) {
      const seen = spawnSync('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', 'ps', '-eo', 'args'],
        { encoding: 'utf8' }).stdout;
      assert.ok(seen.includes(first), 'ps shows the browser');
      assert.ok(!seen.includes('token='), 'a token stands on a command line');
      assert.equal(getAsNobody(first), 'ECONNRESET', 'another user was answered');
    }

    // The user's browser follows the code to the page, with the token in the fragment.
    const { browser, page, failures } = await openPage(first);
    try {
      assert.match(page.url(), new RegExp(`^http://127\\.0\\.0\\.1:${port}/#token=[0-9a-f]{64}$`));
      await page.waitForSelector('.card[data-id="copilot"]');
      assert.deepEqual(failures, []);
    } finally {
      await browser.close();
    }
    const host = { Host: `127.0.0.1:${port}` };
    assert.equal((await request(first, { path: new URL(first).pathname, headers: host })).status, 404, 'used twice');

    // A second start asks the first to show itself: a new browser, a new code, good once.
    assert.equal(spawnSync(binary, ['--browser'], { env: environment(), timeout: 20000 }).status, 0);
    const second = (await waitFor('the second browser start', () => openAddresses().length >= 2 && openAddresses()))[1];
    assert.notEqual(second, first);
    const wrong = `/open/${'0'.repeat(32)}`;
    assert.equal((await request(second, { path: wrong, headers: host })).status, 404);
    const redirect = await request(second, { path: new URL(second).pathname, headers: host });
    assert.equal(redirect.status, 303);
    assert.match(redirect.headers.location, /^\/#token=[0-9a-f]{64}$/);
    assert.equal(redirect.headers['cache-control'], 'no-store');
    assert.equal((await request(second, { path: new URL(second).pathname, headers: host })).status, 404);
  } finally {
    program.kill('SIGTERM');
    await exited(program);
  }
});

// Chromium's own app window follows the code to the page and keeps the token's fragment.
test('--browser with the real Chromium: the app window fills its cards', {
  skip: !process.env.DISPLAY && 'needs a display (scripts/test runs this under Xvfb)',
}, async () => {
  const real = path.join(home, 'real-bin');
  fs.mkdirSync(real, { recursive: true });
  const chromiumPid = path.join(home, 'chromium.pid');
  fs.writeFileSync(path.join(real, 'chromium'), `#!/bin/sh\necho $$ > '${chromiumPid}'\n` +
    'exec /usr/bin/chromium --no-sandbox --disable-gpu --remote-debugging-port=0 ' +
    '--disable-background-networking --disable-component-update "$@"\n', { mode: 0o755 });
  fs.copyFileSync(path.join(home, 'bin', 'claude'), path.join(real, 'claude'));
  fs.chmodSync(path.join(real, 'claude'), 0o755);
  const program = spawn(binary, ['--browser'], {
    env: environment({ PATH: `${real}:/usr/bin:/bin` }), stdio: ['ignore', 'ignore', 'inherit'],
  });
  const profile = path.join(home, '.cache', 'korvel-connector', 'window');
  let browser;
  try {
    const active = path.join(profile, 'DevToolsActivePort');
    const port = (await waitFor('the app window', () => fs.existsSync(active) &&
      fs.readFileSync(active, 'utf8').split('\n')[0], 60000)).trim();
    if (asRoot) {
      const seen = spawnSync('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', 'ps', '-eo', 'args'],
        { encoding: 'utf8' }).stdout;
      assert.match(seen, /--app=http:\/\/127\.0\.0\.1:\d+\/open\/[0-9a-f]{32}/);
      assert.ok(!seen.includes('token='), 'a token stands on a command line');
    }
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    const page = await waitFor('the page', () => browser.contexts().flatMap((c) => c.pages())
      .find((p) => /#token=[0-9a-f]{64}$/.test(p.url())), 30000);
    await page.waitForSelector('.card[data-id="claude"] [data-role="primary"]', { timeout: 60000 });
    assert.equal(await page.locator('.card').count(), 10);
  } finally {
    await browser?.close().catch(() => {});
    program.kill('SIGTERM');
    await exited(program);
    // The app window outlives the program that opened it, as a browser does; its process group
    // goes, so no window of it is left on the display for the window tests.
    if (fs.existsSync(chromiumPid)) {
      const pid = Number(fs.readFileSync(chromiumPid, 'utf8'));
      try { process.kill(-pid, 'SIGKILL'); } catch { /* gone already */ }
      await waitFor('the end of Chromium', () => {
        try { process.kill(pid, 0); return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z'); } catch { return true; }
      }, 10000).catch(() => {});
    }
  }
});

// Whoever binds the freed port next would receive the token and every command: the page must
// not even try. The old server's sockets keep the port from others for a minute, so every request
// the page makes is watched instead of a listener.
test('the page sends nothing once its server is gone, and says so', async () => {
  const server = serve();
  const url = await server.first;
  const { browser, page, failures } = await openPage(url);
  try {
    await page.waitForSelector('.card[data-id="copilot"]');
    await page.click('#languages button:nth-child(2)');  // English
    await page.waitForTimeout(200);
    const sent = [];
    page.on('request', (r) => { if (new URL(r.url()).port === new URL(url).port) sent.push(new URL(r.url()).pathname); });
    server.child.kill('SIGKILL');
    await exited(server.child);
    await page.waitForSelector('#stopped:not([hidden])');
    assert.equal(await page.textContent('#stopped'), STOPPED);
    assert.equal(await page.evaluate(() => window.korvel.stopped), true);
    // The held /alive was the request that failed; after it, nothing, whatever the user does.
    const failedAlive = sent.length;
    assert.ok(failedAlive <= 1, `sent before the stop: ${sent}`);
    await page.click('#refresh');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.evaluate(() => window.korvel.invoke('connector_tools_status', {}).catch(() => {}));
    await sleep(5000);
    assert.deepEqual(sent.slice(failedAlive), [], 'the page sent requests after its server was gone');
    assert.deepEqual(failures, []);
  } finally {
    await browser.close();
    server.child.kill('SIGKILL');
  }
});

test('a page without its token asks once, then stops', async () => {
  const server = serve();
  const url = await server.first;
  const bare = url.replace(/#.*$/, '');
  const { browser, page } = await openPage('about:blank');
  const asked = [];
  page.on('request', (r) => { if (r.method() === 'POST') asked.push(new URL(r.url()).pathname); });
  try {
    await page.goto(bare);
    await page.waitForSelector('#stopped:not([hidden])');
    await sleep(1500);
    assert.deepEqual(asked, ['/alive']);
  } finally {
    await browser.close();
    server.child.kill('SIGTERM');
    await exited(server.child);
  }
});

test('a state folder that is a link, or another user\'s, keeps the window shut', async () => {
  const state = path.join(home, '.cache', 'korvel-connector');
  const cases = [['a link', true], ['another user\'s', false]];
  for (const [name, link] of cases) {
    if (!link && !asRoot) continue;
    fs.rmSync(state, { recursive: true, force: true });
    fs.mkdirSync(path.dirname(state), { recursive: true });
    if (link) {
      fs.mkdirSync(path.join(home, 'elsewhere'), { recursive: true });
      fs.symlinkSync(path.join(home, 'elsewhere'), state);
    } else {
      fs.mkdirSync(state);
      fs.chownSync(state, 65534, 65534);
    }
    const before = openAddresses().length;
    const run = spawnSync(binary, ['--browser'], { env: environment(), encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 1, name);
    const why = link ? 'is a link' : 'belongs to another user';
    assert.equal(run.stderr, `korvel-connector: Korvel Connector could not open its window: ${state} ${why}\n`, name);
    assert.equal(openAddresses().length, before, `${name}: a browser was started`);
  }
  fs.rmSync(state, { recursive: true, force: true });
});
