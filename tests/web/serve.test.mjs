// korvel-connector --serve: the page over loopback HTTP in Chromium, and every request the
// server must refuse, with a temporary HOME and a fake Claude Code on PATH.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  checkRefusals, commandCall, connectPreviewRestore, exited, openPage, request, startServing, tokenOf,
} from './page-server.mjs';

const root = path.resolve(import.meta.dirname, '../..');
const binary = path.join(process.env.KORVEL_BUILD_DIR ?? path.join(root, 'build'), 'bin/korvel-connector');
const original = '{\n  // mine\n  "theme": "dark",\n}\n';
let home;
let server;
let url;

const startServer = () => startServing(binary, ['--serve'], {
  ...process.env, HOME: home, PATH: `${path.join(home, 'bin')}:/usr/bin:/bin`, XDG_CONFIG_HOME: undefined,
});

before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-serve-'));
  fs.mkdirSync(path.join(home, 'bin'));
  fs.writeFileSync(path.join(home, 'bin', 'claude'), '#!/bin/sh\necho "2.1.0 (Claude Code)"\n', { mode: 0o755 });
  fs.mkdirSync(path.join(home, '.claude'));
  fs.writeFileSync(path.join(home, '.claude', 'settings.json'), original);
  server = startServer();
  url = await server.first;
});

after(async () => {
  server?.child.kill('SIGTERM');
  if (server) await exited(server.child);
  fs.rmSync(home, { recursive: true, force: true });
});

test('the address is printed alone on its line, with a 256-bit token in its fragment', () => {
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}$/);
});

test('ten cards, a preview, connect and restore through the page', async () => {
  const { browser, page, failures } = await openPage(url);
  try {
    await connectPreviewRestore(page, {
      settingsPath: path.join(home, '.claude', 'settings.json'), original,
    });
    // A reload keeps working: the token stays in the address.
    await page.reload();
    await page.waitForSelector('.card[data-id="claude"]');
    assert.match(page.url(), /#token=[0-9a-f]{64}$/);
    assert.deepEqual(failures, []);
  } finally {
    await browser.close();
  }
});

test('every refusal is a short 4xx that runs nothing', async () => {
  const settings = path.join(home, '.claude', 'settings.json');
  const args = { tool: 'claude', apiKey: 'kvl-refused-1234', model: 'claude-sonnet-5' };
  await checkRefusals(url, 'connector_configure_tool', args, (name) => {
    assert.equal(fs.readFileSync(settings, 'utf8'), original, `${name} changed the file`);
  });
  // The same call, unspoilt, is what the refusals kept from running.
  const done = await commandCall(url, 'connector_configure_tool', args);
  assert.equal(done.status, 200);
  assert.equal(JSON.parse(done.body).ok, true, done.body);
  assert.notEqual(fs.readFileSync(settings, 'utf8'), original);
  const restored = await commandCall(url, 'connector_restore_tool', { tool: 'claude' });
  assert.equal(JSON.parse(restored.body).ok, true, restored.body);
  assert.equal(fs.readFileSync(settings, 'utf8'), original);
});

test('answers carry the page policy and never a CORS header', async () => {
  const { host } = new URL(url);
  const page = await request(url, { headers: { Host: host } });
  assert.equal(page.status, 200);
  assert.match(page.headers['content-security-policy'], /connect-src 'self'.*; frame-ancestors 'none'$/);
  assert.equal(page.headers['x-content-type-options'], 'nosniff');
  assert.equal(page.headers['referrer-policy'], 'no-referrer');
  const bridge = await request(url, { path: '/web-bridge.js', headers: { Host: `localhost:${new URL(url).port}` } });
  assert.equal(bridge.headers['content-type'], 'text/javascript; charset=utf-8');
  assert.ok(bridge.body.includes('const defaultBaseUrl = "https://korvel.ai/v1";'), 'the base URL is not filled in');
  assert.ok(bridge.body.includes('const version = "0.1.3";'), 'the version is not filled in');
  assert.ok(!bridge.body.includes(tokenOf(url)), 'the token is in a served file');

  const answer = await commandCall(url, 'default_korvel_base_url', {});
  assert.equal(answer.body, '{"ok":true,"value":"https://korvel.ai/v1"}');
  assert.equal(answer.headers['cache-control'], 'no-store');
  const unknown = await commandCall(url, 'no_such_command', {});
  assert.equal(unknown.status, 200);
  assert.equal(JSON.parse(unknown.body).ok, false);
  for (const response of [page, bridge, answer]) {
    assert.ok(!Object.keys(response.headers).some((h) => h.startsWith('access-control-')));
  }
  assert.equal((await request(url, { path: '/../etc/passwd', headers: { Host: host } })).status, 404);
});

test('a connection from another user is closed unanswered', { skip: process.getuid() !== 0 && 'needs root to act as nobody' }, () => {
  const { port } = new URL(url);
  const script = `require('http').request({host:'127.0.0.1',port:${port},path:'/'},` +
    '(r)=>{process.stdout.write(String(r.statusCode));r.resume();}).on(\'error\',(e)=>process.stdout.write(e.code)).end();';
  const run = spawnSync('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', process.execPath, '-e', script],
    { encoding: 'utf8', timeout: 20000 });
  assert.match(run.stdout, /^(ECONNRESET|EPIPE)$/, run.stderr);
});

test('--serve ends on SIGTERM, and a taken port is a clear error', async () => {
  const { port } = new URL(url);
  const stderr = spawnSync(binary, ['--serve', '--port', port], { encoding: 'utf8', timeout: 20000 }).stderr;
  assert.match(stderr, new RegExp(`Cannot listen on 127\\.0\\.0\\.1:${port}: `));
  server.child.kill('SIGTERM');
  assert.equal(await exited(server.child), 0);
  server = null;
});
