// axe-core on the page in both colour schemes: the guide closed and open on both kinds of tab,
// each dialog about changes open, and the cards checking.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import {
  launch, openPage, defaultResponses, waitForCards, card, MIXED_CLIENTS, PREVIEW, fileChange, savedVersions, closePagesAfterEach,
} from './harness.mjs';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

// Every kind of file change, a line too long for the dialog, and two ways to restore.
const LONG_LINE = `+  "note": "${'long '.repeat(80)}"`;
const CHANGES = {
  ...PREVIEW,
  files: [...PREVIEW.files, fileChange('/home/u/.claude/long.json', {
    diff: `--- /home/u/.claude/long.json\n+++ /home/u/.claude/long.json\n@@ -1 +1,2 @@\n {}\n${LONG_LINE}\n`,
  })],
  keep_files: PREVIEW.files.slice(0, 1),
};

// Every kind of card, and both feedback lines: a connect whose refresh fails shows both.
async function pageWithFeedback(colorScheme) {
  const page = await openPage(browser, {
    colorScheme,
    responses: defaultResponses({
      saved_korvel_api_key: { value: 'kvl-saved' },
      connector_tools_status: [{ value: MIXED_CLIENTS }, { error: 'Status probe failed' }],
      connector_preview_change: { value: CHANGES },
      connector_history: { value: savedVersions(25) },
      connector_diff_version: [{ value: { action: 'diff', tool: 'claude', files: CHANGES.files } },
        { error: 'Backup missing' }],
    }),
  });
  await waitForCards(page);
  await card(page, 'claude').locator('[data-role=history]').waitFor();
  await card(page, 'claude').locator('[data-role=primary]').click();
  await page.locator('.message.error').waitFor();
  await page.locator('.message.success').waitFor();
  return page;
}

async function violations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document);
    return result.violations.map((v) => ({
      rule: v.id,
      targets: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary.split('\n').slice(1).join(' ')}`),
    }));
  });
}

const guides = [
  {
    name: 'guide closed, pointer on a primary button',
    open: async (page) => { await card(page, 'kilo').locator('[data-role=primary]').hover(); },
  },
  {
    name: 'every card checking while the programs are probed again',
    open: async (page) => {
      await page.evaluate(() => window.__fake.setResponse('connector_tools_status', { hold: true }));
      await page.locator('#refresh').click();
      await page.locator('.checking').first().waitFor();
    },
  },
  {
    name: 'guide on the overview',
    open: async (page) => {
      await page.locator('#guide-button').click();
      await page.locator('[role=dialog]').waitFor();
    },
  },
  {
    name: 'guide on a client tab',
    open: async (page) => {
      await card(page, 'codex').locator('.icon-button').click();
      await page.locator('.test-box').waitFor();
    },
  },
  {
    name: 'preview of a connect',
    open: async (page) => {
      await card(page, 'claude').locator('[data-role=preview]').click();
      await page.locator('pre.diff').first().waitFor();
    },
  },
  {
    name: 'the two ways to restore',
    open: async (page) => {
      await card(page, 'codex').locator('[data-role=restore]').click();
      await page.locator('.outcome').first().waitFor();
    },
  },
  {
    name: 'history with a version\'s changes and a failed one',
    open: async (page) => {
      await card(page, 'claude').locator('[data-role=history]').click();
      await page.locator('.version-item [data-role=show-changes]').nth(0).click();
      await page.locator('.version-changes').waitFor();
      await page.locator('.version-item [data-role=show-changes]').nth(1).click();
      await page.locator('.version-item .message.error').waitFor();
    },
  },
];

for (const colorScheme of ['light', 'dark']) {
  for (const guide of guides) {
    test(`no axe-core violation: ${colorScheme}, ${guide.name}`, async () => {
      const page = await pageWithFeedback(colorScheme);
      await guide.open(page);
      assert.deepEqual(await violations(page), []);
    });
  }
}
