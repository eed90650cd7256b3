// For bench/startup --cards: starts the window through WebKitWebDriver (its automation mode, which
// the launcher turns on with KORVEL_ALLOW_AUTOMATION=1), watches the page from outside and prints
// the wall-clock time, in nanoseconds since the epoch, of the first frame after the page drew its
// client cards. The window is left running; the benchmark ends it.
//
//   node bench/cards-drawn.mjs LAUNCHER
//
// The session does not wait for the page to load, so the watcher is in the page before the
// status answers; a run where the cards were there before the watcher fails rather than guess.
import { spawn } from 'node:child_process';
import { freePort } from '../tests/e2e/webdriver.mjs';

const launcher = process.argv[2];
if (!launcher) {
  console.error('usage: node bench/cards-drawn.mjs LAUNCHER');
  process.exit(2);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    // A window that never comes up would keep the driver waiting for good.
    signal: AbortSignal.timeout(90_000),
    headers: body ? { 'content-type': 'application/json' } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const data = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(data.value)}`);
  return data.value;
}

// Runs in the page. null: not the page yet (the view may still hold its first, empty document);
// 'late': the cards were drawn before the watcher came; otherwise the time of the frame after
// the cards went in, from the page's clock (the system's wall clock, with sub-millisecond parts).
const WATCH = `
  const done = arguments[arguments.length - 1];
  const holder = location.href === 'korvel://app/index.html' ? document.getElementById('clients') : null;
  if (!holder) { done(null); return; }
  const drawn = () => holder.querySelector(':scope > .grid > .card') !== null;
  if (drawn()) { done('late'); return; }
  const watcher = new MutationObserver(() => {
    if (!drawn()) return;
    watcher.disconnect();
    requestAnimationFrame(() => setTimeout(() => done(performance.timeOrigin + performance.now()), 0));
  });
  watcher.observe(holder, { childList: true, subtree: true });
`;

const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'ignore', 'inherit'] });
let status = 1;
try {
  for (let i = 0; ; i++) {
    try {
      await request(base, 'GET', '/status');
      break;
    } catch (error) {
      if (i === 100) throw error;
      await sleep(50);
    }
  }
  const session = await request(base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: {
        pageLoadStrategy: 'none',
        'webkitgtk:browserOptions': { binary: launcher, args: [] },
      },
    },
  });
  const path = `/session/${session.sessionId}/execute/async`;
  await request(base, 'POST', `/session/${session.sessionId}/timeouts`, { script: 60_000 });
  for (let i = 0; ; i++) {
    // A watcher that went into the view's first, empty document goes with it.
    const answer = await request(base, 'POST', path, { script: WATCH, args: [] })
      .catch((error) => { if (/unload|no such frame/.test(error.message)) return null; throw error; });
    if (answer === 'late') throw new Error('the cards were drawn before the watcher was in the page');
    if (typeof answer === 'number') {
      console.log((BigInt(Math.round(answer * 1000)) * 1000n).toString());
      status = 0;
      break;
    }
    if (i === 1000) throw new Error('the page never came');
    await sleep(5);
  }
} catch (error) {
  console.error(error.message);
} finally {
  driver.kill();
}
process.exit(status);
