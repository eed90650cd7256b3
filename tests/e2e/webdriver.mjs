// A minimal W3C WebDriver client for WebKitWebDriver, which drives the real window.
import { spawn } from 'node:child_process';
import net from 'node:net';

async function freePort() {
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

  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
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
