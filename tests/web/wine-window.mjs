// The installed korvel-connector.exe under Wine: the page it serves driven by Chromium on Linux,
// the refusals, its end with the browser, and the watchdog started as login starts it.
// scripts/test-windows-installer runs this after installing into a fresh prefix; it names the
// prefix (WINEPREFIX), the install folder, the prefix's profile folder and the test browser.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { checkRefusals, commandCall, connectPreviewRestore, openPage, request } from './page-server.mjs';

const installDir = process.env.KORVEL_WINE_INSTALL_DIR;
const profile = process.env.KORVEL_WINE_PROFILE;
const testBrowser = process.env.KORVEL_TEST_BROWSER;
const scratch = process.env.KORVEL_WINE_SCRATCH;
const original = '{\n  // mine\n  "theme": "dark",\n}\n';
const windowsPath = (unixPath) => `Z:${unixPath.replaceAll('/', '\\')}`;
const settingsPath = () => path.join(profile, '.claude', 'settings.json');
// Wine hands the Linux environment to Windows programs; the key must come from where login
// would find it, the Credential Manager.
const { KORVEL_API_KEY: _unused, ...wineEnv } = process.env;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(what, check, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${timeoutMs / 1000} s`);
    await sleep(100);
  }
}
const wine = (args, options = {}) => spawnSync('wine', args, { encoding: 'utf8', env: wineEnv, timeout: 120000, ...options });
const cli = (args, options) => wine([path.join(installDir, 'korvel-connector-cli.exe'), ...args], options);

before(() => {
  for (const name of ['KORVEL_WINE_INSTALL_DIR', 'KORVEL_WINE_PROFILE', 'KORVEL_TEST_BROWSER', 'KORVEL_WINE_SCRATCH']) {
    assert.ok(process.env[name], `${name} is not set: run scripts/test-windows-installer`);
  }
  // npm's launcher of Claude Code, where a global npm install puts it.
  const npm = path.join(profile, 'AppData', 'Roaming', 'npm');
  fs.mkdirSync(npm, { recursive: true });
  fs.writeFileSync(path.join(npm, 'claude.cmd'), '@echo 2.1.0 (Claude Code)\r\n');
  fs.mkdirSync(path.dirname(settingsPath()), { recursive: true });
  fs.writeFileSync(settingsPath(), original);
});

test('the installed window program serves the page to the browser it opens, and ends with it', async () => {
  const log = path.join(scratch, 'browser-args.txt');
  const program = spawn('wine', [path.join(installDir, 'korvel-connector.exe')], {
    env: { ...wineEnv, KORVEL_BROWSER: windowsPath(testBrowser), KORVEL_TEST_BROWSER_LOG: windowsPath(log) },
    stdio: 'ignore',
  });
  let ended = null;
  program.on('exit', () => { ended = Date.now(); });
  try {
    const args = await waitFor('the browser start', () => fs.existsSync(log) && fs.readFileSync(log, 'utf8'), 90000);
    const browserStarted = Date.now();
    const lines = args.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, `the browser got ${JSON.stringify(lines)}`);
    // The browser gets a one-time code that leads to the page; the token is on no command line.
    const opening = lines[0];
    assert.match(opening, /^http:\/\/127\.0\.0\.1:\d+\/open\/[0-9a-f]{32}$/);

    const { browser, page, failures } = await openPage(opening);
    let url;
    try {
      url = page.url();
      assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}$/);
      await connectPreviewRestore(page, { settingsPath: settingsPath(), original, timeout: 120000 });
      assert.deepEqual(failures, []);
    } finally {
      await browser.close();
    }
    const { host } = new URL(opening);
    assert.equal((await request(opening, { path: new URL(opening).pathname, headers: { Host: host } })).status, 404,
      'the code opened the page twice');
    const refused = { tool: 'claude', apiKey: 'kvl-refused-1234', model: 'claude-sonnet-5' };
    await checkRefusals(url, 'connector_configure_tool', refused, (name) => {
      assert.equal(fs.readFileSync(settingsPath(), 'utf8'), original, `${name} changed the file`);
    });
    assert.equal(JSON.parse((await commandCall(url, 'default_korvel_base_url', {})).body).ok, true);

    // A browser that exits within 5 s handed the page to another one; this one lives longer,
    // so its exit ends the program.
    await sleep(Math.max(0, browserStarted + 6000 - Date.now()));
    const told = Date.now();
    fs.writeFileSync(`${log}.exit`, '');
    await waitFor('the end of korvel-connector.exe', () => ended !== null, 10000);
    const seconds = (ended - told) / 1000;
    console.log(`korvel-connector.exe ended ${seconds.toFixed(2)} s after its browser was told to exit`);
    assert.ok(seconds <= 2.5, `it took ${seconds} s to end`);
  } finally {
    if (ended === null) program.kill('SIGKILL');
  }
});

test('the Run value, started as login starts it, puts back a removed Codex block and logs it', async () => {
  const codex = path.join(profile, '.codex', 'config.toml');
  const mine = '# my settings\nmodel = "o3"\n';
  fs.mkdirSync(path.dirname(codex), { recursive: true });
  fs.writeFileSync(codex, mine);
  const saved = cli(['key', 'set'], { input: 'kvl-watch-under-wine-42\n' });
  assert.equal(saved.status, 0, saved.stderr);
  const connected = cli(['codex', 'connect', '--model', 'gpt-5-5']);
  assert.equal(connected.status, 0, connected.stderr);
  assert.notEqual(fs.readFileSync(codex, 'utf8'), mine);
  // The user (or another program) takes the block out.
  fs.writeFileSync(codex, mine);

  const query = wine(['reg', 'query', 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run', '/v', 'Korvel Connector']);
  const line = query.stdout.split(/\r?\n/).find((l) => l.includes('REG_SZ'));
  assert.ok(line, query.stdout);
  const commandLine = line.replace(/^.*REG_SZ\s+/, '');
  assert.match(commandLine, /^"C:\\.*\\korvel-connector\.exe" --watch$/);
  // The watchdog outlives this call: it must not hold this test's pipes.
  const started = wine([testBrowser, '--run', commandLine], { stdio: 'ignore' });
  assert.equal(started.status, 0, started.stderr);

  const repaired = await waitFor('the repair', () => fs.readFileSync(codex, 'utf8') !== mine, 25000);
  assert.ok(repaired);
  const watchLog = path.join(profile, 'AppData', 'Local', 'Korvel Connector', 'watch.log');
  const text = await waitFor('the log line', () => fs.existsSync(watchLog)
    && fs.readFileSync(watchLog, 'utf8').includes('Codex was disconnected; connected it again'), 10000);
  assert.ok(text);
  assert.ok(!fs.readFileSync(watchLog, 'utf8').includes('kvl-watch-under-wine-42'), 'the key is in the log');
});
