// A minimal W3C WebDriver client for WebKitWebDriver, which drives the real window.
import fs from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Driver {
  static async start({ binary, env }) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    const driver = new Driver(proc, `http://127.0.0.1:${port}`);
    for (let i = 0; i < 100; i++) {
      try {
        await driver.request('GET', '/status');
        break;
      } catch {
        await sleep(100);
      }
    }
    const session = await driver.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
    });
    driver.session = session.sessionId;
    return driver;
  }

  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body ? { 'content-type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const data = await response.json();
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${JSON.stringify(data.value)}`);
    }
    return data.value;
  }

  cmd(method, path, body) {
    return this.request(method, `/session/${this.session}${path}`, body);
  }

  async find(css) {
    const found = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return Object.values(found)[0];
  }

  async waitFor(css, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      try {
        return await this.find(css);
      } catch (error) {
        if (Date.now() > end) throw error;
        await sleep(100);
      }
    }
  }

  async text(css) {
    const id = await this.waitFor(css);
    return this.cmd('GET', `/element/${id}/text`);
  }

  async waitForText(css, predicate, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await this.text(css);
        if (predicate(last)) return last;
      } catch {
        // not there yet
      }
      if (Date.now() > end) throw new Error(`timed out waiting on ${css}; last text: ${last}`);
      await sleep(100);
    }
  }

  async click(css) {
    const id = await this.waitFor(css);
    return this.cmd('POST', `/element/${id}/click`, {});
  }

  async type(css, text) {
    const id = await this.waitFor(css);
    await this.cmd('POST', `/element/${id}/clear`, {});
    return this.cmd('POST', `/element/${id}/value`, { text });
  }

  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  async quit() {
    try {
      if (this.session) await this.request('DELETE', `/session/${this.session}`);
    } catch {
      // closing the session also closes the program's only window
    } finally {
      this.proc.kill();
    }
  }
}

// Real pointer and keyboard input into the program's X window (XTest through xdotool): the
// GTK 4 WebKit build answers WebDriver queries but does not simulate input itself.
export class RealInput {
  static async attach(driver, title) {
    const id = execFileSync('xdotool', ['search', '--sync', '--name', `^${title}$`], { encoding: 'utf8' })
      .trim().split('\n')[0];
    return new RealInput(driver, id);
  }

  constructor(driver, windowId) {
    this.driver = driver;
    this.windowId = windowId;
  }

  // The program behind the window (_NET_WM_PID).
  pid() {
    return Number(execFileSync('xdotool', ['getwindowpid', this.windowId], { encoding: 'utf8' }).trim());
  }

  geometry() {
    const text = execFileSync('xdotool', ['getwindowgeometry', '--shell', this.windowId], { encoding: 'utf8' });
    return Object.fromEntries(text.trim().split('\n').map((line) => line.split('=')).map(([k, v]) => [k, Number(v)]));
  }

  // The centre of an element, in screen coordinates.
  async centre(css) {
    await this.driver.waitFor(css);
    const box = await this.driver.execute(`
      const node = document.querySelector(arguments[0]);
      node.scrollIntoView({ block: 'center' });
      const r = node.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: innerWidth, h: innerHeight };`, [css]);
    const g = this.geometry();
    // The page fills the window below anything the window draws itself.
    return { x: Math.round(g.X + (g.WIDTH - box.w) + box.x), y: Math.round(g.Y + (g.HEIGHT - box.h) + box.y) };
  }

  async click(css) {
    const { x, y } = await this.centre(css);
    execFileSync('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1']);
  }

  async type(css, text) {
    // No window manager runs under Xvfb: the window never becomes the active one, so a click
    // does not always move the page's focus. Give the window the keyboard and the field the
    // focus that the click would have given it; the keys themselves are real.
    execFileSync('xdotool', ['windowfocus', '--sync', this.windowId]);
    await this.click(css);
    await this.driver.execute('document.querySelector(arguments[0]).focus()', [css]);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a', 'BackSpace']);
    execFileSync('xdotool', ['type', '--delay', '15', text]);
    // xdotool is done once the X server has the keys; the page may still be taking them in.
    const read = () => this.driver.execute('return document.querySelector(arguments[0]).value', [css]);
    let value = await read();
    for (const end = Date.now() + 5000; value !== text && Date.now() < end; value = await read()) await sleep(50);
    if (value !== text) throw new Error(`typed "${text}" into ${css} but it holds "${value}"`);
  }
}

// Ends the program after its session: closing the session usually closes its only window, but
// a program left running would keep the test runner's output open and the run would never end.
export async function endProgram(pid, graceMs = 3000) {
  const alive = () => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  const end = Date.now() + graceMs;
  while (alive() && Date.now() < end) await sleep(100);
  if (alive()) process.kill(pid, 'SIGKILL');
}

// A launcher for WebKitWebDriver: the program gets a private HOME, `bin` as its whole PATH (the
// fake clients), and automation allowed; the driver itself keeps the usual environment.
export function writeLauncher(file, { home, bin, program }) {
  fs.writeFileSync(file, [
    '#!/bin/sh',
    `export HOME='${home}' PATH='${bin}' KORVEL_ALLOW_AUTOMATION=1`,
    `export XDG_CONFIG_HOME='${home}/.config' XDG_DATA_HOME='${home}/.local/share'`,
    `exec '${program}' "$@"`,
  ].join('\n') + '\n', { mode: 0o755 });
  return file;
}
