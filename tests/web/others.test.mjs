// Nobody else gets in: the loopback server as a normal user's program, tried by another local
// user (nobody), all on 127.0.0.1. Acting as two users needs root, which CI is.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { commandCall, sleep, startServing, tokenOf } from './page-server.mjs';

const root = path.resolve(import.meta.dirname, '../..');
const built = path.join(process.env.KORVEL_BUILD_DIR ?? path.join(root, 'build'), 'bin/korvel-connector');
const USER = 4321;
const NOBODY = 65534;
const asRoot = process.getuid() === 0;
const skip = !asRoot && 'needs root to act as two users';

let dir;
let home;
let program;
let server;
let url;


// `argv` as `uid`, with nothing of this process's environment but what is given.
function asUser(uid, argv, env = {}) {
  return ['setpriv', [`--reuid=${uid}`, `--regid=${uid}`, '--clear-groups', '/usr/bin/env', '-i',
    'PATH=/usr/bin:/bin', ...Object.entries(env).map(([k, v]) => `${k}=${v}`), ...argv]];
}

// A small Node program run as `uid`; it gets `input` as JSON and prints one line of JSON.
function nodeAs(uid, source, input, { limit } = {}) {
  const [cmd, args] = asUser(uid, [process.execPath, '-e', source, JSON.stringify(input)]);
  const wrapped = limit ? ['prlimit', [`--nofile=${limit}:${limit}`, cmd, ...args]] : [cmd, args];
  const child = spawn(wrapped[0], wrapped[1], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const next = () => new Promise((resolve, reject) => {
    lines.once('line', (line) => resolve(JSON.parse(line)));
    child.once('exit', (code) => reject(new Error(`the helper as ${uid} ended (${code})`)));
  });
  return { child, next };
}

// One HTTP request over a raw socket from `from` (address and port); prints the status line's
// code, or "closed" when the server closed the connection without an answer.
const RAW_REQUEST = `
const net = require('net');
const { port, host, from, fromPort, request } = JSON.parse(process.argv[1]);
const socket = net.connect({ port, host, localAddress: from, localPort: fromPort || undefined });
let got = '';
socket.on('connect', () => socket.write(request.replace('\\r\\n\\r\\n', '\\r\\nConnection: close\\r\\n\\r\\n')));
socket.on('data', (d) => { got += d; });
const done = () => { console.log(JSON.stringify(got ? got.split(' ')[1] : 'closed')); process.exit(0); };
socket.on('close', done);
socket.on('error', done);
setTimeout(done, 5000);
`;

// Keeps one idle connection open and prints its port, as the page's held /alive does.
const HOLD = `
const net = require('net');
const { port } = JSON.parse(process.argv[1]);
const socket = net.connect({ port, host: '127.0.0.1' }, () => console.log(JSON.stringify(socket.localPort)));
socket.on('error', () => process.exit(1));
`;

// A command call as the user's page makes it, timed from inside the helper.
const USER_CALL = `
const http = require('http');
const { port, token, command, args } = JSON.parse(process.argv[1]);
const body = JSON.stringify(args);
const started = Date.now();
const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: '/invoke/' + command, headers: {
  Host: '127.0.0.1:' + port, 'Content-Type': 'application/json', 'X-Korvel-Token': token,
  'Content-Length': Buffer.byteLength(body) } }, (res) => {
  let text = '';
  res.on('data', (d) => { text += d; });
  res.on('end', () => console.log(JSON.stringify({ status: res.statusCode, body: text, ms: Date.now() - started })));
});
req.on('error', (e) => console.log(JSON.stringify({ status: 0, body: String(e), ms: Date.now() - started })));
req.end(body);
`;

function rawRequest(command, args) {
  const { port } = new URL(url);
  const body = JSON.stringify(args);
  return `POST /invoke/${command} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
    `X-Korvel-Token: ${tokenOf(url)}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

async function userCall(command, args) {
  const { port } = new URL(url);
  const helper = nodeAs(USER, USER_CALL, { port: Number(port), token: tokenOf(url), command, args });
  return helper.next();
}

// Processor time the server used, in seconds.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

before(async () => {
  if (!asRoot) return;
  // Not under the test run's private TMPDIR: the user and nobody must reach their files.
  dir = fs.mkdtempSync('/tmp/korvel-others-');
  fs.chmodSync(dir, 0o755);
  home = path.join(dir, 'home');
  fs.mkdirSync(path.join(home, 'bin'), { recursive: true });
  fs.writeFileSync(path.join(home, 'bin', 'claude'), '#!/bin/sh\necho "2.1.0 (Claude Code)"\n', { mode: 0o755 });
  for (const entry of [home, path.join(home, 'bin'), path.join(home, 'bin', 'claude')]) fs.chownSync(entry, USER, USER);
  // A copy the user can run wherever the checkout lies.
  program = path.join(dir, 'korvel-connector');
  fs.copyFileSync(built, program);
  fs.chmodSync(program, 0o755);

  const [cmd, args] = asUser(USER, [program, '--serve'], { HOME: home, PATH: `${path.join(home, 'bin')}:/usr/bin:/bin` });
  const started = startServing(cmd, args, {});
  server = started.child;
  url = await started.first;
});

after(() => {
  server?.kill('SIGTERM');
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('another user using the port of a live connection of the user, or any other, is closed unanswered', { skip }, async () => {
  const { port } = new URL(url);
  const holder = nodeAs(USER, HOLD, { port: Number(port) });
  const livePort = await holder.next();
  const settings = path.join(home, '.claude', 'settings.json');
  const request = rawRequest('connector_configure_tool',
    { tool: 'claude', apiKey: 'kvl-taken-over-1234', model: 'claude-sonnet-5' });
  const cases = [
    ['from 127.0.0.2 with the port of the user\'s connection', { host: '127.0.0.1', from: '127.0.0.2', fromPort: livePort }],
    ['the same, from a dual-stack socket', { host: '::ffff:127.0.0.1', from: '::ffff:127.0.0.2', fromPort: livePort }],
    ['from 127.0.0.1', { host: '127.0.0.1', from: '127.0.0.1' }],
    ['a dual-stack socket from 127.0.0.1', { host: '::ffff:127.0.0.1', from: '::ffff:127.0.0.1' }],
  ];
  try {
    for (const [name, where] of cases) {
      const answer = await nodeAs(NOBODY, RAW_REQUEST, { port: Number(port), request, ...where }).next();
      assert.equal(answer, 'closed', name);
      assert.ok(!fs.existsSync(settings), `${name}: a command ran`);
    }
    // The user's own calls still work, from both kinds of socket.
    for (const [name, where] of cases.slice(2)) {
      const raw = await nodeAs(USER, RAW_REQUEST, {
        port: Number(port), request: rawRequest('default_korvel_base_url', {}), ...where,
      }).next();
      assert.equal(raw, '200', name);
    }
    const answer = await userCall('default_korvel_base_url', {});
    assert.equal(answer.body, '{"ok":true,"value":"https://korvel.ai/v1"}');
  } finally {
    holder.child.kill();
  }
});

test('two Host, Origin or token headers are refused', { skip }, async () => {
  const { host } = new URL(url);
  const once = {
    Host: host, Origin: `http://${host}`, 'X-Korvel-Token': tokenOf(url),
  };
  for (const [name, value] of Object.entries(once)) {
    const plain = rawRequest('default_korvel_base_url', {}).replace(new RegExp(`${name}: [^\\r]*\\r\\n`), '');
    const twice = plain.replace('\r\n\r\n', `\r\n${name}: ${value}\r\n${name}: ${value}\r\n\r\n`);
    const answer = await nodeAs(USER, RAW_REQUEST, { port: Number(new URL(url).port), host: '127.0.0.1', request: twice }).next();
    assert.equal(answer, '400', name);
  }
});

// Another user connects over and over while holding 5,000 sockets of its own: the user is
// still answered at once, and refusing costs the server little.
const FLOOD = `
const net = require('net');
const { port, seconds } = JSON.parse(process.argv[1]);
const held = [];
const sink = net.createServer((s) => held.push(s)).listen(0, '127.0.0.3', async () => {
  const sinkPort = sink.address().port;
  for (let i = 0; i < 5000; i += 250) {
    await Promise.all(Array.from({ length: 250 }, () => new Promise((resolve) => {
      const s = net.connect({ port: sinkPort, host: '127.0.0.3' }, resolve);
      s.on('error', resolve);
      held.push(s);
    })));
  }
  let tries = 0;
  const end = Date.now() + seconds * 1000;
  const again = () => {
    if (Date.now() > end) return;
    tries += 1;
    const s = net.connect({ port, host: '127.0.0.1' });
    s.on('error', () => {});
    s.on('close', again);
  };
  console.log(JSON.stringify('flooding'));
  again();
  setTimeout(() => { console.log(JSON.stringify(tries)); process.exit(0); }, seconds * 1000 + 200);
});
`;

test('a flood from another user neither stalls the user nor spins the server', { skip }, async () => {
  const flood = nodeAs(NOBODY, FLOOD, { port: Number(new URL(url).port), seconds: 6 }, { limit: 20000 });
  assert.equal(await flood.next(), 'flooding');
  await sleep(1000);
  const before = cpuSeconds(server.pid);
  const answer = await userCall('default_korvel_base_url', {});
  assert.equal(answer.status, 200, answer.body);
  assert.ok(answer.ms < 1000, `the user waited ${answer.ms} ms`);
  await sleep(3000);
  const used = (cpuSeconds(server.pid) - before) / (3 + answer.ms / 1000);
  const tries = await flood.next();
  console.log(`another user's ${tries} connections cost the server ${(used * 100).toFixed(1)}% of a core`);
  assert.ok(tries > 100, `only ${tries} tries`);
  assert.ok(used < 0.1, `the server used ${(used * 100).toFixed(1)}% of a core`);
});

// A server of the test's own uid, whose connections this process makes itself.
async function ownServer() {
  const { child, first } = startServing(program, ['--serve'], { HOME: home, PATH: '/usr/bin:/bin' });
  return { child, address: await first };
}

const connectTo = (address) => new Promise((resolve, reject) => {
  const socket = net.connect({ port: Number(new URL(address).port), host: '127.0.0.1' }, () => resolve(socket));
  socket.on('error', reject);
});

// Resolves once the server closes the socket, or with false if it still stands after a while.
const closedByServer = (socket) => new Promise((resolve) => {
  const timer = setTimeout(() => resolve(false), 3000);
  socket.on('close', () => { clearTimeout(timer); resolve(true); });
});

test('at most 32 connections are served at once; the next one is closed', { skip }, async () => {
  const { child, address } = await ownServer();
  const held = [];
  try {
    for (let i = 0; i < 32; i += 1) held.push(await connectTo(address));
    await sleep(300);
    const extra = await connectTo(address);
    assert.equal(await closedByServer(extra), true, 'the 33rd connection was kept');
    for (const socket of held.slice(0, 31)) assert.equal(socket.destroyed, false);
    held.pop().destroy();
    await sleep(300);
    const answer = await commandCall(address, 'default_korvel_base_url', {});
    assert.equal(answer.status, 200, 'a freed place serves again');
  } finally {
    for (const socket of held) socket.destroy();
    child.kill('SIGKILL');
  }
});

// Only a process of one's own uid can have its limits changed here, so this server is the test's.
test('out of descriptors, the server waits before it accepts again', { skip }, async () => {
  const { child: own, address: ownUrl } = await ownServer();
  const held = [];
  try {
    // No descriptor left: the lowest free number is the limit.
    const fds = new Set(fs.readdirSync(`/proc/${own.pid}/fd`).map(Number));
    let limit = 0;
    while (fds.has(limit)) limit += 1;
    const limited = spawnSync('prlimit', ['--pid', String(own.pid), `--nofile=${limit}:`], { encoding: 'utf8' });
    assert.equal(limited.status, 0, limited.stderr);
    for (let i = 0; i < 20; i += 1) held.push(await connectTo(ownUrl));
    await sleep(500);
    const before = cpuSeconds(own.pid);
    await sleep(2000);
    const used = (cpuSeconds(own.pid) - before) / 2;
    assert.ok(used < 0.1, `the server used ${(used * 100).toFixed(1)}% of a core`);

    for (const socket of held) socket.destroy();
    assert.equal(spawnSync('prlimit', ['--pid', String(own.pid), '--nofile=1024:']).status, 0);
    const answer = await commandCall(ownUrl, 'default_korvel_base_url', {});
    assert.equal(answer.status, 200, 'the server accepts again once descriptors are free');
  } finally {
    for (const socket of held) socket.destroy();
    own.kill('SIGKILL');
  }
});

test('the user\'s own call still runs: the refusals kept nothing from working', { skip }, async () => {
  const settings = path.join(home, '.claude', 'settings.json');
  const done = await userCall('connector_configure_tool', { tool: 'claude', apiKey: 'kvl-own-call-1234', model: 'claude-sonnet-5' });
  assert.equal(JSON.parse(done.body).ok, true, done.body);
  assert.equal(JSON.parse(fs.readFileSync(settings, 'utf8')).env.ANTHROPIC_AUTH_TOKEN, 'kvl-own-call-1234');
  assert.equal(fs.statSync(settings).uid, USER);
});
