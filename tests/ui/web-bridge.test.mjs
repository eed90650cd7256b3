// The bridge a browser gets over loopback: the start-up questions go out as the document starts,
// each once, and the page's first asks are answered from them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { STARTUP_COMMANDS } from '../../ui/lists.js';
import { launch, ORIGIN, defaultResponses, waitForCards } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const uiDir = path.resolve(import.meta.dirname, '../../ui');

// The bridge as the server fills it in.
function filledBridge() {
  return fs.readFileSync(path.join(uiDir, 'web-bridge.js'), 'utf8')
    .replace('"@BASE_URL@"', JSON.stringify('https://korvel.ai/v1'))
    .replace('"@VERSION@"', JSON.stringify('0.1.3'))
    .replace('["@STARTUP_COMMANDS@"]', JSON.stringify(STARTUP_COMMANDS));
}

test('every start-up question, the page\'s model among them, is asked once and early', async () => {
  const responses = defaultResponses({ saved_ui_model: { value: 'gpt-5-4' }, saved_korvel_model: { value: 'gpt-5-5' } });
  const context = await browser.newContext();
  const page = await context.newPage();
  const asked = [];
  await page.route(`${ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.startsWith('/invoke/')) {
      const name = decodeURIComponent(url.pathname.slice('/invoke/'.length));
      asked.push(name);
      const response = responses[name];
      const body = response && 'value' in response ? { ok: true, value: response.value } : { ok: false, error: `Unknown command: ${name}` };
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
    }
    // The program's keep-alive is answered only much later.
    if (url.pathname === '/alive') return undefined;
    if (url.pathname === '/web-bridge.js') {
      return route.fulfill({ status: 200, contentType: 'text/javascript; charset=utf-8', body: filledBridge() });
    }
    const file = path.join(uiDir, url.pathname === '/' ? 'index.html' : url.pathname);
    if (!file.startsWith(uiDir) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(file)] ?? 'application/octet-stream';
    return route.fulfill({ status: 200, contentType: type, body: fs.readFileSync(file) });
  });
  await page.goto(`${ORIGIN}/index.html#token=${"ab".repeat(32)}`);
  await waitForCards(page);
  assert.ok(STARTUP_COMMANDS.includes('saved_ui_model'));
  const early = ['connector_tools_status', ...STARTUP_COMMANDS];
  assert.deepEqual(asked.slice(0, early.length).sort(), [...early].sort(), 'asked before anything else');
  for (const name of early) assert.equal(asked.filter((n) => n === name).length, 1, `${name} asked once`);
  assert.equal(await page.locator('#model').inputValue(), 'gpt-5-4', 'the early answer is the one used');
  await context.close();
});
