// Checks shared by every run of the loopback page server: on Linux (korvel-connector --serve)
// and under Wine (korvel-connector.exe in a browser's place).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import readline from 'node:readline';

const require = createRequire(import.meta.url);
// The page tests' copy: Debian's Chromium driven without a browser download.
export const { chromium } = require('../ui/node_modules/playwright-core');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const exited = (child) => new Promise((resolve) => {
  if (child.exitCode !== null || child.signalCode !== null) resolve(child.exitCode ?? child.signalCode);
  else child.once('exit', (code, signal) => resolve(code ?? signal));
});

// Starts a page server (`command` is korvel-connector --serve, or a program that runs it) and
// gives it with the address it prints first: `first` resolves with that line.
export function startServing(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const first = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`korvel-connector --serve ended (${code})`)));
  });
  return { child, first };
}

// One raw request, so the Host, Origin and every other header are exactly the test's.
export function request(url, { method = 'GET', path = '/', headers = {}, body } = {}) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: hostname, port, method, path, headers, setHost: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

export const tokenOf = (url) => new URL(url).hash.replace(/^#token=/, '');

// A command call as the page makes it; `change` lets a case spoil one part.
export function commandCall(url, command, args, change = {}) {
  const { host } = new URL(url);
  const headers = {
    Host: host,
    Origin: `http://${host}`,
    'Content-Type': 'application/json',
    'X-Korvel-Token': tokenOf(url),
    ...change.headers,
  };
  for (const [name, value] of Object.entries(headers)) if (value === undefined) delete headers[name];
  const body = change.body ?? JSON.stringify(args);
  headers['Content-Length'] = Buffer.byteLength(body);
  return request(url, { method: change.method ?? 'POST', path: change.path ?? `/invoke/${command}`, headers, body });
}

// Requests the server must refuse: each is a 4xx with a short text, and runs nothing.
export function refusals(url) {
  const { port } = new URL(url);
  const wrong = tokenOf(url).replace(/^./, (c) => (c === '0' ? '1' : '0'));
  return [
    ['no token', { headers: { 'X-Korvel-Token': undefined } }, 403],
    ['a wrong token', { headers: { 'X-Korvel-Token': wrong } }, 403],
    ['a token one digit short', { headers: { 'X-Korvel-Token': tokenOf(url).slice(1) } }, 403],
    ['another Host', { headers: { Host: `evil.example:${port}`, Origin: undefined } }, 403],
    ['a foreign Origin', { headers: { Origin: 'http://evil.example' } }, 403],
    ['an Origin on another port', { headers: { Origin: `http://127.0.0.1:${Number(port) + 1}` } }, 403],
    ['a text/plain body', { headers: { 'Content-Type': 'text/plain' } }, 415],
    ['a 2 MiB body', { body: JSON.stringify({ tool: 'claude', pad: 'x'.repeat(2 * 1024 * 1024) }) }, 413],
    ['GET', { method: 'GET', body: '' }, 405],
  ];
}

export async function checkRefusals(url, command, args, unchanged) {
  for (const [name, change, status] of refusals(url)) {
    const answer = await commandCall(url, command, args, change);
    assert.equal(answer.status, status, `${name}: ${answer.status} ${answer.body}`);
    assert.ok(answer.body.length > 0 && answer.body.length < 200, `${name}: ${answer.body}`);
    assert.ok(!Object.keys(answer.headers).some((h) => h.startsWith('access-control-')), `${name}: CORS header`);
    unchanged(name);
  }
}

export async function openPage(url) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 900, height: 780 } });
  const failures = [];
  page.on('pageerror', (error) => failures.push(error));
  await page.goto(url);
  return { browser, page, failures };
}

// A person's first minutes: ten cards, Claude Code connected, its preview, and the restore.
export async function connectPreviewRestore(page, { settingsPath, original, timeout = 60000 }) {
  await page.waitForSelector('.card[data-id="copilot"]', { timeout });
  assert.equal(await page.locator('.card').count(), 10);
  await page.click('#languages button:nth-child(2)');  // English
  await page.fill('#api-key', 'kvl-page-server-test');

  // The bridge script brought the version.
  await page.click('#guide-button');
  assert.equal(await page.textContent('.guide-dialog .version'), 'Korvel Connector 0.1.3');
  await page.click('.guide-close');

  await page.click('.card[data-id="claude"] [data-role="preview"]');
  await page.waitForSelector('.preview-dialog .diff-line', { timeout });
  const diff = (await page.locator('.preview-dialog .diff-line').allTextContents()).join('');
  assert.match(diff, /\+    "ANTHROPIC_AUTH_TOKEN": "kvl-\u2026test",\n/);
  assert.ok(!diff.includes('kvl-page-server-test'), 'the key shows in the preview');
  await page.click('.preview-dialog [data-role="cancel"]');
  assert.equal(fs.readFileSync(settingsPath, 'utf8'), original, 'a preview wrote the file');

  await page.click('.card[data-id="claude"] [data-role="primary"]');
  await page.waitForSelector('.message.success', { timeout });
  assert.equal(await page.textContent('.message.success'), 'Claude Code: Claude Code configured');
  const settings = JSON.parse(fs.readFileSync(settingsPath, 'utf8').replace(/\r\n/g, '\n'));
  assert.equal(settings.env.ANTHROPIC_AUTH_TOKEN, 'kvl-page-server-test');

  await page.click('.card[data-id="claude"] [data-role="restore"]');
  await page.waitForFunction(
    () => document.querySelector('.message.success')?.textContent.includes('restored'), null, { timeout });
  assert.equal(fs.readFileSync(settingsPath, 'utf8'), original);
}
