// Draws docs/window-en.png, the README's picture of the window: the page in English at the
// window's size, with a fake backend in the state of someone's computer a while after setup.
// Run it by hand (node tests/ui/readme-picture.mjs) after the page's look changes; it needs no
// network.
import path from 'node:path';
import {
  launch, openPage, defaultResponses, waitForCards, card, status, savedVersions,
} from './harness.mjs';

const HOME = '/home/alex';
const output = path.resolve(import.meta.dirname, '../../docs/window-en.png');

const clients = [
  status('codex', {
    installed: true, configured: true, can_restore: true, config_path: `${HOME}/.codex/config.toml`,
    model: 'gpt-5-5', base_url: 'https://korvel.ai/v1',
  }),
  status('claude', {
    installed: true, configured: true, can_restore: true, config_path: `${HOME}/.claude/settings.json`,
    model: 'claude-sonnet-5', base_url: 'https://korvel.ai',
  }),
  status('kilo', {
    installed: true, config_path: `${HOME}/.config/kilo/kilo.jsonc`, model: 'gpt-4o', base_url: 'https://api.openai.com/v1',
  }),
  status('roo', { config_path: `${HOME}/.roo-code/korvel-import.json` }),
  status('cline', { installed: true, config_path: 'VS Code encrypted storage' }),
  status('openai', { installed: true, config_path: 'https://korvel.ai/v1' }),
  status('opencode', { installed: true, config_path: `${HOME}/.config/opencode/opencode.json` }),
  status('qwen', { config_path: `${HOME}/.qwen/settings.json` }),
  status('pi', { config_path: `${HOME}/.pi/agent/models.json` }),
  status('copilot', { config_path: 'shell environment' }),
];

// Versions kept under the same HOME, so no other path shows anywhere.
const versions = savedVersions(3).map((version) => ({
  ...version,
  files: version.files.map((file) => ({
    ...file,
    path: `${HOME}/.claude/settings.json`,
    kept_as: file.kept_as.replace('/home/u/', `${HOME}/`),
  })),
}));

const browser = await launch();
try {
  const page = await openPage(browser, {
    responses: defaultResponses({
      saved_ui_language: { value: 'en' },
      saved_korvel_api_key: { value: 'kvl-4f9c2a7e81d3' },
      connector_tools_status: { value: clients },
      connector_history: { value: versions },
      connector_configure_tool: {
        value: { ok: true, tool: 'claude', detail: 'Claude Code configured', config_path: `${HOME}/.claude/settings.json`, backup_path: null },
      },
      remember_korvel_api_key: { value: null },
    }),
  });
  await waitForCards(page);
  // Claude Code was just connected again: its card shows the result.
  await card(page, 'claude').locator('[data-role=primary]').click();
  await card(page, 'claude').locator('.card-result:not(:empty)').waitFor();
  await page.waitForFunction(() => !document.querySelector('.card-actions button:disabled'));
  await card(page, 'claude').locator('[data-role=history]').waitFor();
  await page.mouse.move(0, 0);
  await page.evaluate(async () => {
    document.activeElement.blur();
    window.scrollTo(0, 0);
    await document.fonts.ready;
  });
  if (page.failures.length > 0) throw page.failures[0];
  await page.screenshot({ path: output });
  console.log(output);
} finally {
  await browser.close();
}
