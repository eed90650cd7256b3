// Pictures of the page for people to look at: the dark scheme, a narrow window, and the dialogs
// about changes.
// The four languages are taken in the real window (tests/e2e).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launch, openPage, defaultResponses, waitForCards, screenshotPath, card, status, MIXED_CLIENTS, PREVIEW, savedVersions, closePagesAfterEach,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
closePagesAfterEach();

test('dark scheme', async () => {
  const page = await openPage(browser, {
    colorScheme: 'dark',
    responses: defaultResponses({ connector_tools_status: { value: MIXED_CLIENTS } }),
  });
  await waitForCards(page);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(25, 24, 22)');
  await page.screenshot({ path: screenshotPath('page-dark.png'), fullPage: true });
});

test('narrow window: one column, stacked top bar, full-width buttons, full-window guide', async () => {
  const page = await openPage(browser, {
    viewport: { width: 460, height: 800 },
    responses: defaultResponses({ connector_tools_status: { value: MIXED_CLIENTS } }),
  });
  await waitForCards(page);
  assert.equal(await page.locator('.subtitle').isVisible(), false);
  const columns = await page.locator('.grid').evaluate((n) => getComputedStyle(n).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 1);
  await page.screenshot({ path: screenshotPath('page-460.png'), fullPage: true });
  await page.locator('#guide-button').click();
  const box = await page.locator('[role=dialog]').boundingBox();
  assert.equal(Math.round(box.width), 460);
  await page.screenshot({ path: screenshotPath('guide-460.png') });
});

for (const colorScheme of ['light', 'dark']) {
  test(`the preview and history dialogs, ${colorScheme}`, async () => {
    const page = await openPage(browser, {
      colorScheme,
      responses: defaultResponses({
        saved_korvel_api_key: { value: 'kvl-1' },
        connector_tools_status: { value: [status('claude', { installed: true, configured: true, can_restore: true }), status('codex')] },
        connector_preview_change: { value: PREVIEW },
        connector_history: { value: savedVersions(25) },
        connector_diff_version: { value: { action: 'diff', tool: 'claude', files: PREVIEW.files.slice(0, 2) } },
      }),
    });
    await waitForCards(page);
    await card(page, 'claude').locator('[data-role=history]').waitFor();
    await card(page, 'claude').locator('[data-role=preview]').click();
    await page.locator('pre.diff').first().waitFor();
    await page.screenshot({ path: screenshotPath(`preview-${colorScheme}.png`) });
    await page.keyboard.press('Escape');
    await card(page, 'claude').locator('[data-role=history]').click();
    await page.locator('.version-item [data-role=show-changes]').first().click();
    await page.locator('.version-changes').waitFor();
    await page.screenshot({ path: screenshotPath(`history-${colorScheme}.png`) });
    assert.deepEqual(page.failures, []);
  });
}
