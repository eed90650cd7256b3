// The page's fixed lists; tests/clients/registry_test.cpp checks them against the backend's.

export const LANGUAGES = [
  { code: 'ru', label: 'RU' },
  { code: 'en', label: 'EN' },
  { code: 'es', label: 'ES' },
  { code: 'zh', label: '中文' },
];

export const MODELS = [
  { slug: 'claude-sonnet-5', label: 'Claude Sonnet 5 (default)' },
  { slug: 'claude-fable-5', label: 'Claude Fable 5' },
  { slug: 'claude-opus-4-8', label: 'Claude Opus 4.8' },
  { slug: 'claude-opus-4-7', label: 'Claude Opus 4.7' },
  { slug: 'claude-opus-4-6', label: 'Claude Opus 4.6' },
  { slug: 'claude-opus-4-5', label: 'Claude Opus 4.5' },
  { slug: 'claude-sonnet-4-6', label: 'Claude Sonnet 4.6' },
  { slug: 'claude-sonnet-4-5', label: 'Claude Sonnet 4.5' },
  { slug: 'claude-haiku-4-5', label: 'Claude Haiku 4.5' },
  { slug: 'gpt-5-6-sol', label: 'GPT-5.6 Sol' },
  { slug: 'gpt-5-6-terra', label: 'GPT-5.6 Terra' },
  { slug: 'gpt-5-6-luna', label: 'GPT-5.6 Luna' },
  { slug: 'gpt-5-5', label: 'GPT-5.5' },
  { slug: 'gpt-5-4', label: 'GPT-5.4' },
];

const NPM_PAGE = 'https://www.npmjs.com/package/';
const MARKETPLACE_PAGE = 'https://marketplace.visualstudio.com/items?itemName=';

// A row's hooks say where its card differs from most: `connect: 'codex'` connects, previews and
// restores through Codex's own commands instead of the tool commands; `copy: 'profile'` offers
// shell profile lines to copy instead of the address and the model; `installer: 'vscode'` installs
// the client as a VS Code extension instead of with npm.
export const CLIENTS = [
  { id: 'codex', label: 'Codex', install: `${NPM_PAGE}@openai/codex`, connect: 'codex' },
  { id: 'claude', label: 'Claude Code', install: `${NPM_PAGE}@anthropic-ai/claude-code` },
  { id: 'kilo', label: 'Kilo Code', install: `${MARKETPLACE_PAGE}kilocode.kilo-code`, installer: 'vscode' },
  { id: 'roo', label: 'Roo Code', install: `${MARKETPLACE_PAGE}RooVeterinaryInc.roo-cline`, installer: 'vscode' },
  { id: 'cline', label: 'Cline', install: `${MARKETPLACE_PAGE}saoudrizwan.claude-dev`, installer: 'vscode' },
  { id: 'openai', label: 'Other OpenAI apps', install: null },
  { id: 'opencode', label: 'OpenCode', install: `${NPM_PAGE}@opencode/cli` },
  { id: 'qwen', label: 'Qwen Code', install: `${NPM_PAGE}@qwen-code/qwen-code` },
  { id: 'pi', label: 'pi', install: `${NPM_PAGE}@mariozechner/pi-coding-agent` },
  { id: 'copilot', label: 'GitHub Copilot CLI', install: `${NPM_PAGE}@github/copilot`, copy: 'profile' },
];

// The page's row for a client; undefined for one the page has no row for.
export function findClient(id) {
  return CLIENTS.find((row) => row.id === id);
}

// The hook a client's row names for `name`, else `usual`.
export function hookOf(client, name, usual) {
  const row = findClient(client.id);
  return row && Object.hasOwn(row, name) ? row[name] : usual;
}

// Asked all at once when the page is first shown; the window asks them early on its behalf.
export const STARTUP_COMMANDS = [
  'default_korvel_base_url',
  'default_korvel_model',
  'saved_korvel_api_key',
  'saved_korvel_model',
  'saved_ui_language',
  'saved_ui_model',
];
