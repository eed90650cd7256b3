'use strict';

/* ============================================================== texts ==================== */

const TEXTS = {
  ru: {
    subtitle: 'Один ключ для ваших AI-инструментов разработки.',
    formTitle: 'Параметры подключения',
    warning: 'Перед настройкой полностью закройте выбранный клиент. После подключения запустите его заново.',
    endpoint: 'Шлюз',
    apiKey: 'Korvel API key',
    apiKeyHint: 'Ключ находится в личном кабинете',
    model: 'Модель по умолчанию',
    clientsTitle: 'Выберите клиент',
    clientsHint: 'Connector установит клиент при необходимости, добавит Korvel и сохранит исходные настройки для отката.',
    installed: 'Установлен',
    missing: 'Не установлен',
    connected: 'Подключён',
    manualRequired: 'Нужен 1 шаг',
    setup: 'Установить и подключить',
    reconnect: 'Обновить подключение',
    showSteps: 'Показать параметры',
    restore: 'Вернуть настройки',
    working: 'Настройка...',
    loading: 'Проверяем клиенты...',
    errNoKey: 'Введите Korvel API key, чтобы продолжить.',
    restored: 'Исходные настройки восстановлены.',
    nothing: 'Исходный конфиг не найден — нечего восстанавливать.',
    config: 'Файл настройки',
    manualNote: 'Korvel не записывает секрет в чужое защищённое хранилище.',
    guide: 'Инструкция',
    tool_codex: 'Устанавливает Codex CLI, добавляет провайдер Korvel и каталог моделей без удаления других настроек.',
    tool_claude: 'Устанавливает Claude Code и настраивает Anthropic-совместимый шлюз с выбранной моделью.',
    tool_kilo: 'Устанавливает Kilo Code и добавляет OpenAI-совместимый провайдер в kilo.jsonc.',
    tool_roo: 'Устанавливает Roo Code и создаёт готовый профиль автоимпорта в VS Code.',
    tool_cline: 'Устанавливает Cline. Затем выберите OpenAI Compatible и один раз вставьте ключ в Cline.',
    tool_openai: 'Параметры для любого приложения с режимом OpenAI Compatible — без изменения глобальных переменных системы.',
  },
  en: {
    subtitle: 'One key for your AI coding tools.',
    formTitle: 'Connection settings',
    warning: 'Fully quit the selected client before setup. Start it again after connecting.',
    endpoint: 'Gateway',
    apiKey: 'Korvel API key',
    apiKeyHint: 'Find the key in your dashboard',
    model: 'Default model',
    clientsTitle: 'Choose a client',
    clientsHint: 'Connector installs the client when needed, adds Korvel, and keeps the original settings for rollback.',
    installed: 'Installed',
    missing: 'Not installed',
    connected: 'Connected',
    manualRequired: '1 step left',
    setup: 'Install & connect',
    reconnect: 'Update connection',
    showSteps: 'Show settings',
    restore: 'Restore settings',
    working: 'Setting up...',
    loading: 'Checking clients...',
    errNoKey: 'Enter your Korvel API key to continue.',
    restored: 'Original settings restored.',
    nothing: 'No original configuration was found.',
    config: 'Configuration file',
    manualNote: "Korvel never writes a secret into another app's encrypted storage.",
    guide: 'Guide',
    tool_codex: 'Installs Codex CLI and merges the Korvel provider and model catalog without deleting other settings.',
    tool_claude: 'Installs Claude Code and configures the Anthropic-compatible gateway with your selected model.',
    tool_kilo: 'Installs Kilo Code and adds an OpenAI-compatible provider to kilo.jsonc.',
    tool_roo: 'Installs Roo Code and creates a ready-to-import VS Code provider profile.',
    tool_cline: 'Installs Cline. Then select OpenAI Compatible and paste the key into Cline once.',
    tool_openai: 'Settings for any app with an OpenAI Compatible mode, without changing global system variables.',
  },
  es: {
    subtitle: 'Una clave para tus herramientas de programación con IA.',
    formTitle: 'Configuración de conexión',
    warning: 'Cierra por completo el cliente elegido antes de configurarlo. Vuelve a abrirlo después.',
    endpoint: 'Gateway',
    apiKey: 'Korvel API key',
    apiKeyHint: 'Encuentra la clave en tu panel',
    model: 'Modelo predeterminado',
    clientsTitle: 'Elige un cliente',
    clientsHint: 'Connector instala el cliente si hace falta, añade Korvel y conserva los ajustes originales.',
    installed: 'Instalado',
    missing: 'No instalado',
    connected: 'Conectado',
    manualRequired: 'Falta 1 paso',
    setup: 'Instalar y conectar',
    reconnect: 'Actualizar conexión',
    showSteps: 'Mostrar ajustes',
    restore: 'Restaurar ajustes',
    working: 'Configurando...',
    loading: 'Comprobando clientes...',
    errNoKey: 'Introduce tu Korvel API key para continuar.',
    restored: 'Se restauraron los ajustes originales.',
    nothing: 'No se encontró una configuración original.',
    config: 'Archivo de configuración',
    manualNote: 'Korvel no escribe secretos en el almacenamiento cifrado de otra aplicación.',
    guide: 'Guía',
    tool_codex: 'Instala Codex CLI y combina el proveedor y los modelos de Korvel sin borrar otros ajustes.',
    tool_claude: 'Instala Claude Code y configura el gateway compatible con Anthropic.',
    tool_kilo: 'Instala Kilo Code y añade un proveedor compatible con OpenAI a kilo.jsonc.',
    tool_roo: 'Instala Roo Code y crea un perfil de proveedor listo para importar en VS Code.',
    tool_cline: 'Instala Cline. Después elige OpenAI Compatible y pega la clave una vez.',
    tool_openai: 'Parámetros para cualquier aplicación OpenAI Compatible sin cambiar variables globales.',
  },
  zh: {
    subtitle: '一个密钥连接您的 AI 编程工具。',
    formTitle: '连接设置',
    warning: '设置前请完全退出所选客户端，连接后再重新启动。',
    endpoint: '网关',
    apiKey: 'Korvel API key',
    apiKeyHint: '在控制台中获取密钥',
    model: '默认模型',
    clientsTitle: '选择客户端',
    clientsHint: 'Connector 会按需安装客户端、添加 Korvel，并保留原始设置以便恢复。',
    installed: '已安装',
    missing: '未安装',
    connected: '已连接',
    manualRequired: '还需 1 步',
    setup: '安装并连接',
    reconnect: '更新连接',
    showSteps: '显示参数',
    restore: '恢复设置',
    working: '正在设置...',
    loading: '正在检查客户端...',
    errNoKey: '请输入 Korvel API key。',
    restored: '已恢复原始设置。',
    nothing: '未找到原始配置。',
    config: '配置文件',
    manualNote: 'Korvel 不会向其他应用的加密存储写入密钥。',
    guide: '指南',
    tool_codex: '安装 Codex CLI，并合并 Korvel 提供商和模型目录，不删除其他设置。',
    tool_claude: '安装 Claude Code，并配置兼容 Anthropic 的网关和所选模型。',
    tool_kilo: '安装 Kilo Code，并在 kilo.jsonc 中添加兼容 OpenAI 的提供商。',
    tool_roo: '安装 Roo Code，并创建可自动导入的 VS Code 提供商配置。',
    tool_cline: '安装 Cline，然后选择 OpenAI Compatible 并输入一次密钥。',
    tool_openai: '适用于任何 OpenAI Compatible 应用的参数，不修改系统全局变量。',
  },
};

// "<gateway base URL>" in the steps is written out with the gateway's address.
const GUIDE_TEXTS = {
  ru: {
    title: 'Пошаговое подключение',
    intro: 'Connector устанавливает клиент, добавляет Korvel и сохраняет исходные настройки для безопасного отката.',
    overview: 'Сначала',
    chooseClient: 'Инструкция для клиента',
    fullDocs: 'Полная документация',
    createKey: 'Создать API-ключ',
    officialInstall: 'Официальная установка',
    testTitle: 'Проверка после перезапуска',
    close: 'Закрыть инструкцию',
    steps: [
      'Создайте отдельный API-ключ для этого компьютера или проекта.',
      'Полностью закройте клиент, который хотите настроить.',
      'Вставьте ключ, выберите модель и нажмите «Установить и подключить».',
      'Запустите клиент заново и сначала проверьте короткий ответ, затем чтение файла без изменений.',
    ],
    tools: {
      codex: [
        'Connector установит Codex CLI и безопасно добавит provider Korvel в config.toml.',
        'Перезапустите Codex и выберите модель Korvel в списке моделей.',
        'Откройте тестовую папку и убедитесь, что Codex видит её файлы.',
      ],
      claude: [
        'Connector установит Claude Code и настроит Anthropic-compatible адрес Korvel.',
        'Откройте новый терминал, запустите Claude Code и выполните /status.',
        'В /status должны отображаться Korvel base URL и активный источник токена.',
      ],
      kilo: [
        'Connector установит расширение Kilo Code, provider Korvel и выбранную модель для стандартных режимов.',
        'Перезапустите VS Code и проверьте, что внизу Kilo выбрано Korvel / нужная модель.',
        'После короткого ответа попросите прочитать README.md без редактирования файлов.',
      ],
      roo: [
        'Connector установит Roo Code, создаст профиль Korvel и добавит совместимость поиска файлов для новых версий VS Code.',
        'Перезапустите VS Code и выберите профиль Korvel в панели Roo Code.',
        'Если профиль не появился, откройте API Configuration и повторите импорт настроек.',
      ],
      cline: [
        'Connector установит Cline, но не записывает ключ в его зашифрованное хранилище.',
        'На первом экране выберите Bring my own API key, затем OpenAI Compatible.',
        'Введите Base URL <gateway base URL>, API-ключ и выбранную модель, затем нажмите Continue или Done.',
      ],
      openai: [
        'В приложении выберите режим OpenAI Compatible или Custom OpenAI.',
        'Укажите Base URL <gateway base URL>, API-ключ и точный model id.',
        'Сохраните профиль и проверьте обычный ответ и streaming, если клиент его поддерживает.',
      ],
    },
  },
  en: {
    title: 'Step-by-step setup',
    intro: 'Connector installs the client, adds Korvel, and keeps the original settings for a safe rollback.',
    overview: 'Start here',
    chooseClient: 'Client guide',
    fullDocs: 'Full documentation',
    createKey: 'Create API key',
    officialInstall: 'Official install page',
    testTitle: 'Test after restart',
    close: 'Close guide',
    steps: [
      'Create a separate API key for this computer or project.',
      'Fully quit the client you want to configure.',
      'Paste the key, choose a model, and click Install & connect.',
      'Restart the client; test a short reply first, then read a file without editing it.',
    ],
    tools: {
      codex: [
        'Connector installs Codex CLI and safely merges the Korvel provider into config.toml.',
        'Restart Codex and choose an Korvel model from the model list.',
        'Open a test folder and confirm Codex can see its files.',
      ],
      claude: [
        'Connector installs Claude Code and configures the Korvel Anthropic-compatible endpoint.',
        'Open a new terminal, start Claude Code, and run /status.',
        'The status should show the Korvel base URL and an active token source.',
      ],
      kilo: [
        'Connector installs Kilo Code, the Korvel provider, and the selected model for standard modes.',
        'Restart VS Code and confirm Kilo shows Korvel / your selected model at the bottom.',
        'After a short reply, ask it to read README.md without changing files.',
      ],
      roo: [
        'Connector installs Roo Code, creates an Korvel profile, and adds file-search compatibility for current VS Code releases.',
        'Restart VS Code and select the Korvel profile in the Roo Code panel.',
        'If it is missing, open API Configuration and import the settings again.',
      ],
      cline: [
        "Connector installs Cline but never writes the key into Cline's encrypted storage.",
        'On the first screen, select Bring my own API key, then OpenAI Compatible.',
        'Enter Base URL <gateway base URL>, the API key, and your model, then click Continue or Done.',
      ],
      openai: [
        'Choose OpenAI Compatible or Custom OpenAI in the application.',
        'Set Base URL <gateway base URL>, the API key, and the exact model id.',
        'Save the profile and test a normal reply plus streaming when supported.',
      ],
    },
  },
  es: {
    title: 'Configuración paso a paso',
    intro: 'Connector instala el cliente, añade Korvel y conserva los ajustes originales para restaurarlos.',
    overview: 'Primeros pasos',
    chooseClient: 'Guía del cliente',
    fullDocs: 'Documentación completa',
    createKey: 'Crear API key',
    officialInstall: 'Instalación oficial',
    testTitle: 'Prueba después de reiniciar',
    close: 'Cerrar la guía',
    steps: [
      'Crea una API key separada para este equipo o proyecto.',
      'Cierra por completo el cliente que vas a configurar.',
      'Pega la clave, elige un modelo y pulsa Instalar y conectar.',
      'Reinicia el cliente; prueba primero una respuesta corta y después la lectura de un archivo sin editarlo.',
    ],
    tools: {
      codex: [
        'Connector instala Codex CLI y añade Korvel a config.toml.',
        'Reinicia Codex y elige un modelo de Korvel.',
        'Abre una carpeta de prueba y comprueba que puede leer sus archivos.',
      ],
      claude: [
        'Connector instala Claude Code y configura el endpoint Anthropic de Korvel.',
        'Abre otra terminal, inicia Claude Code y ejecuta /status.',
        'Comprueba que /status muestra la URL de Korvel y un token activo.',
      ],
      kilo: [
        'Connector instala Kilo, el proveedor Korvel y el modelo elegido.',
        'Reinicia VS Code y comprueba el modelo en la parte inferior de Kilo.',
        'Pide que lea README.md sin modificar archivos.',
      ],
      roo: [
        'Connector instala Roo Code, crea un perfil Korvel y añade compatibilidad de búsqueda de archivos para las versiones actuales de VS Code.',
        'Reinicia VS Code y selecciona el perfil Korvel.',
        'Si falta, abre API Configuration y repite la importación.',
      ],
      cline: [
        'Connector instala Cline, pero no escribe la clave en su almacén cifrado.',
        'En la primera pantalla elige Bring my own API key y después OpenAI Compatible.',
        'Introduce <gateway base URL>, la clave y el modelo; pulsa Continue o Done.',
      ],
      openai: [
        'Elige OpenAI Compatible o Custom OpenAI.',
        'Indica <gateway base URL>, la clave y el model id exacto.',
        'Guarda el perfil y prueba respuesta normal y streaming.',
      ],
    },
  },
  zh: {
    title: '分步连接指南',
    intro: 'Connector 会安装客户端、添加 Korvel，并保留原始设置以便安全恢复。',
    overview: '开始',
    chooseClient: '客户端指南',
    fullDocs: '完整文档',
    createKey: '创建 API 密钥',
    officialInstall: '官方安装页面',
    testTitle: '重启后测试',
    close: '关闭指南',
    steps: [
      '为此电脑或项目创建单独的 API 密钥。',
      '完全退出要配置的客户端。',
      '粘贴密钥、选择模型，然后点击安装并连接。',
      '重启客户端，先测试简短回复，再测试只读文件。',
    ],
    tools: {
      codex: [
        'Connector 会安装 Codex CLI，并将 Korvel 安全合并到 config.toml。',
        '重启 Codex，并选择 Korvel 模型。',
        '打开测试文件夹并确认 Codex 可以读取文件。',
      ],
      claude: [
        'Connector 会安装 Claude Code 并配置 Korvel Anthropic 端点。',
        '打开新终端，启动 Claude Code，然后运行 /status。',
        '确认 /status 显示 Korvel URL 和有效令牌。',
      ],
      kilo: [
        'Connector 会安装 Kilo、Korvel provider 和所选模型。',
        '重启 VS Code，检查 Kilo 底部显示的模型。',
        '让它只读 README.md，不要修改文件。',
      ],
      roo: [
        'Connector 会安装 Roo Code、创建 Korvel 导入配置，并为新版 VS Code 添加文件搜索兼容支持。',
        '重启 VS Code 并选择 Korvel 配置。',
        '如果没有出现，请打开 API Configuration 重新导入。',
      ],
      cline: [
        'Connector 会安装 Cline，但不会写入其加密密钥存储。',
        '在第一个页面选择 Bring my own API key，然后选择 OpenAI Compatible。',
        '输入 <gateway base URL>、API 密钥和模型，然后点击 Continue 或 Done。',
      ],
      openai: [
        '选择 OpenAI Compatible 或 Custom OpenAI。',
        '填写 <gateway base URL>、API 密钥和准确的模型 ID。',
        '保存配置并测试普通回复和流式输出。',
      ],
    },
  },
};

const VERSION_LINE = 'Korvel Connector 0.1.3';
const TEST_PROMPT = 'Reply only KORVEL_OK';

const LANGUAGES = [
  { code: 'ru', label: 'RU' },
  { code: 'en', label: 'EN' },
  { code: 'es', label: 'ES' },
  { code: 'zh', label: '中文' },
];

const MODELS = [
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

const CLIENTS = [
  { id: 'codex', label: 'Codex', install: `${NPM_PAGE}@openai/codex` },
  { id: 'claude', label: 'Claude Code', install: `${NPM_PAGE}@anthropic-ai/claude-code` },
  { id: 'kilo', label: 'Kilo Code', install: `${MARKETPLACE_PAGE}kilocode.kilo-code` },
  { id: 'roo', label: 'Roo Code', install: `${MARKETPLACE_PAGE}RooVeterinaryInc.roo-cline` },
  { id: 'cline', label: 'Cline', install: `${MARKETPLACE_PAGE}saoudrizwan.claude-dev` },
  { id: 'openai', label: 'Other OpenAI apps', install: null },
];

/* ============================================================== state ==================== */

// The window shell hands over the gateway's address with its bridge object, so the address shows
// before the start-up calls answer and stays when one of them fails.
function defaultBaseUrl() {
  const value = window.korvel && window.korvel.defaultBaseUrl;
  return typeof value === 'string' ? value : '';
}

const state = {
  baseUrl: defaultBaseUrl(),
  apiKey: '',
  model: 'claude-sonnet-5',
  message: '',
  error: '',
  language: 'ru',
  clients: [],
  busy: '',
  guideTab: null,
};

// The gateway's origin and host follow from the base URL that the backend gives.
function gatewayOrigin() {
  return state.baseUrl.replace(/\/v1$/, '');
}

function gatewayHost() {
  return gatewayOrigin().replace(/^[a-z]+:\/\//i, '');
}

function t(key) {
  return TEXTS[state.language][key];
}

function g(key) {
  return GUIDE_TEXTS[state.language][key];
}

function withBaseUrl(text) {
  return text.replaceAll('<gateway base URL>', state.baseUrl);
}

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

/* ============================================================== rendering ================ */

const ICONS = {
  book: '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 19.5A2.5 2.5 0 0 1 6.5 17H20"/><path d="M6.5 2H20v20H6.5A2.5 2.5 0 0 1 4 19.5v-15A2.5 2.5 0 0 1 6.5 2z"/></svg>',
  close: '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"><path d="M18 6 6 18M6 6l12 12"/></svg>',
  check: '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"><path d="M20 6 9 17l-5-5"/></svg>',
  external: '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/><path d="M15 3h6v6M10 14 21 3"/></svg>',
  key: '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="7.5" cy="15.5" r="4.5"/><path d="m10.7 12.3 9.8-9.8M17 6l3 3M14.5 8.5l2 2"/></svg>',
};

function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    if (name === 'class') node.className = value;
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// Our own fixed SVG markup only; no outside text ever goes through here.
function icon(name) {
  const holder = el('span', { class: 'icon', 'aria-hidden': 'true' });
  holder.innerHTML = ICONS[name];
  return holder;
}

// Rebuilding a region keeps keyboard focus on the control that had it.
function keepingFocus(build) {
  const key = document.activeElement && document.activeElement.dataset
    ? document.activeElement.dataset.focusKey
    : undefined;
  build();
  if (key) {
    const again = document.querySelector(`[data-focus-key="${CSS.escape(key)}"]`);
    if (again && again !== document.activeElement) again.focus();
  }
}

function renderStaticTexts() {
  const root = document.getElementById('app');
  root.lang = state.language;
  for (const node of root.querySelectorAll('[data-text]')) {
    node.textContent = t(node.dataset.text);
  }
  for (const holder of document.querySelectorAll('[data-icon]')) {
    if (!holder.firstChild) holder.innerHTML = ICONS[holder.dataset.icon];
  }
  const link = document.getElementById('dashboard-link');
  link.textContent = gatewayHost();
  if (state.baseUrl) link.href = `${gatewayOrigin()}/dashboard`;
  document.getElementById('base-url').textContent = state.baseUrl;
}

function renderLanguages() {
  const nav = document.getElementById('languages');
  keepingFocus(() => {
    nav.replaceChildren(...LANGUAGES.map(({ code, label }) => el('button', {
      type: 'button',
      class: code === state.language ? 'language active' : 'language',
      'aria-pressed': code === state.language ? 'true' : 'false',
      'data-focus-key': `lang-${code}`,
      onclick: () => switchLanguage(code),
    }, label)));
  });
}

function renderForm() {
  const key = document.getElementById('api-key');
  if (key.value !== state.apiKey) key.value = state.apiKey;
  const select = document.getElementById('model');
  if (!select.options.length) {
    select.append(...MODELS.map(({ slug, label }) => el('option', { value: slug }, label)));
  }
  // A saved model that is not among the choices leaves the drop-down without a selection.
  select.value = state.model;
}

function stateText(client) {
  if (client.configured) return { text: t('connected'), connected: true };
  if (client.manual && client.installed) return { text: t('manualRequired') };
  if (client.installed) return { text: t('installed') };
  return { text: t('missing') };
}

function primaryLabel(client) {
  if (state.busy === client.id) return t('working');
  if (client.manual && client.installed) return t('showSteps');
  if (client.configured) return t('reconnect');
  return t('setup');
}

function guideTabFor(id) {
  return CLIENTS.some((client) => client.id === id) ? id : 'overview';
}

function renderCard(client) {
  const status = stateText(client);
  const busyHere = state.busy === client.id;
  const anyBusy = state.busy !== '';
  const guideName = `${t('guide')}: ${client.label}`;
  const description = TEXTS[state.language][`tool_${client.id}`] ?? client.detail;
  const headingId = `card-${client.id}-title`;

  return el('article', { class: 'card', 'data-id': client.id, 'aria-labelledby': headingId },
    el('div', { class: 'card-head' },
      el('span', { class: 'mark', 'aria-hidden': 'true' }, Array.from(client.label)[0] ?? ''),
      el('div', { class: 'card-title' },
        el('h3', { id: headingId }, client.label),
        el('p', { class: status.connected ? 'state connected' : 'state' }, status.text)),
      el('button', {
        type: 'button',
        class: 'icon-button',
        title: guideName,
        'aria-label': guideName,
        'data-focus-key': `guide-${client.id}`,
        onclick: (event) => openGuide(guideTabFor(client.id), event.currentTarget),
      }, icon('book'))),
    el('p', { class: 'description' }, description),
    client.manual ? el('p', { class: 'small note' }, t('manualNote')) : null,
    !client.manual && client.config_path
      ? el('p', { class: 'small config-line', title: client.config_path },
        `${t('config')}: `, el('span', { class: 'path' }, client.config_path))
      : null,
    el('div', { class: 'card-actions' },
      el('button', {
        type: 'button',
        class: 'primary-button',
        disabled: anyBusy,
        'aria-busy': busyHere ? 'true' : 'false',
        'data-focus-key': `primary-${client.id}`,
        'data-role': 'primary',
        onclick: () => connectClient(client),
      }, busyHere ? el('span', { class: 'spinner', 'aria-hidden': 'true' }) : null, primaryLabel(client)),
      client.can_restore && !client.manual
        ? el('button', {
          type: 'button',
          class: 'secondary-button',
          disabled: anyBusy,
          'data-focus-key': `restore-${client.id}`,
          'data-role': 'restore',
          onclick: () => restoreClient(client),
        }, t('restore'))
        : null));
}

function renderClients() {
  const holder = document.getElementById('clients');
  keepingFocus(() => {
    if (state.clients.length === 0) {
      holder.replaceChildren(el('p', { class: 'loading' }, t('loading')));
    } else {
      holder.replaceChildren(el('div', { class: 'grid' }, state.clients.map(renderCard)));
    }
  });
}

function renderFeedback() {
  const holder = document.getElementById('feedback');
  const lines = [];
  if (state.message) lines.push(el('p', { class: 'message success' }, state.message));
  if (state.error) lines.push(el('p', { class: 'message error' }, state.error));
  holder.replaceChildren(...lines);
}

function render() {
  renderStaticTexts();
  renderLanguages();
  renderForm();
  renderClients();
  renderFeedback();
  renderGuide();
}

/* ============================================================== actions ================== */

// The window shell's bridge object; tests put a fake in its place.
const backend = () => window.korvel;

async function refreshClients() {
  state.clients = await backend().invoke('connector_tools_status', {});
  render();
}

// Asked all at once when the page is first shown; the window asks them early on its behalf.
const STARTUP_COMMANDS = [
  'default_korvel_base_url',
  'default_korvel_model',
  'saved_korvel_api_key',
  'saved_korvel_model',
  'saved_ui_language',
];

async function start() {
  render();
  let answers;
  try {
    answers = await Promise.all(STARTUP_COMMANDS.map((cmd) => backend().invoke(cmd, {})));
  } catch (error) {
    // None of the answers is applied; the clients keep showing the loading line.
    state.error = errorText(error);
    render();
    return;
  }
  const [baseUrl, defaultModel, savedKey, savedModel, savedLanguage] = answers;
  state.baseUrl = baseUrl;
  state.model = typeof savedModel === 'string' && savedModel !== '' ? savedModel : defaultModel;
  if (typeof savedKey === 'string' && savedKey !== '') state.apiKey = savedKey;
  if (LANGUAGES.some(({ code }) => code === savedLanguage)) state.language = savedLanguage;
  render();
  try {
    await refreshClients();
  } catch (error) {
    state.error = errorText(error);
    render();
  }
}

// One client action: the card is busy throughout; `work` returns the success line, which stays
// even when the refresh after it fails.
async function runAction(client, work) {
  state.busy = client.id;
  render();
  try {
    state.message = await work();
    render();
    await refreshClients();
  } catch (error) {
    state.error = errorText(error);
  } finally {
    state.busy = '';
    render();
  }
}

async function connectClient(client) {
  state.message = '';
  state.error = '';
  if (state.apiKey.trim() === '') {
    state.error = t('errNoKey');
    render();
    return;
  }
  // The action uses the key and model as they are when the button is pressed.
  const apiKey = state.apiKey;
  const model = state.model;
  await runAction(client, async () => {
    if (!client.installed) {
      await backend().invoke('connector_install_tool', { tool: client.id });
    }
    if (client.id === 'codex') {
      const result = await backend().invoke('codex_connect', {
        openaiBaseUrl: state.baseUrl, model, apiKey,
      });
      return `${client.label}: ${result.config_path}`;
    }
    const result = await backend().invoke('connector_configure_tool', { tool: client.id, apiKey, model });
    return `${client.label}: ${result.detail}`;
  });
}

async function restoreClient(client) {
  state.message = '';
  state.error = '';
  await runAction(client, async () => {
    if (client.id === 'codex') {
      const restoredFrom = await backend().invoke('codex_disconnect', {});
      return typeof restoredFrom === 'string' && restoredFrom !== '' ? t('restored') : t('nothing');
    }
    const result = await backend().invoke('connector_restore_tool', { tool: client.id });
    return `${client.label}: ${result.detail}`;
  });
}

function switchLanguage(code) {
  state.language = code;
  render();
  backend().invoke('set_ui_language', { lang: code }).catch(() => {});
}

async function openLink(url) {
  try {
    await backend().openUrl(url);
  } catch (error) {
    state.error = errorText(error);
    renderFeedback();
  }
}

/* ============================================================== guide ==================== */

const guide = {
  opener: null,
  savedOverflow: '',
  onKeyDown: null,
};

function openGuide(tab, opener) {
  const wasOpen = state.guideTab !== null;
  state.guideTab = tab;
  if (!wasOpen) {
    guide.opener = opener ?? document.activeElement;
    guide.savedOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    guide.onKeyDown = onGuideKeyDown;
    document.addEventListener('keydown', guide.onKeyDown);
  }
  renderGuide();
  if (!wasOpen) {
    const target = document.querySelector('.guide-tabs .tab.active') ?? document.querySelector('.guide-close');
    if (target) target.focus();
  }
}

function closeGuide() {
  if (state.guideTab === null) return;
  state.guideTab = null;
  document.removeEventListener('keydown', guide.onKeyDown);
  guide.onKeyDown = null;
  document.body.style.overflow = guide.savedOverflow;
  renderGuide();
  const opener = guide.opener;
  guide.opener = null;
  if (opener && opener.isConnected) {
    opener.focus();
  } else if (opener && opener.dataset && opener.dataset.focusKey) {
    const again = document.querySelector(`[data-focus-key="${CSS.escape(opener.dataset.focusKey)}"]`);
    if (again) again.focus();
  }
}

function onGuideKeyDown(event) {
  if (event.key === 'Escape') {
    event.preventDefault();
    closeGuide();
    return;
  }
  if (event.key === 'Tab') {
    // Keyboard focus stays inside the modal dialog.
    const dialog = document.querySelector('.guide-dialog');
    const focusable = Array.from(dialog.querySelectorAll('button, a[href]')).filter((node) => !node.disabled);
    if (focusable.length === 0) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    } else if (!dialog.contains(document.activeElement)) {
      event.preventDefault();
      first.focus();
    }
  }
}

function stepList(steps) {
  return el('ol', { class: 'steps' }, steps.map((text, index) => el('li', {},
    el('span', { class: 'badge', 'aria-hidden': 'true' }, String(index + 1)),
    el('span', {}, withBaseUrl(text)))));
}

function guideBody(tab) {
  if (tab === 'overview') return stepList(g('steps'));
  const client = CLIENTS.find((entry) => entry.id === tab);
  return el('div', { class: 'guide-client' },
    el('div', { class: 'guide-client-title' },
      el('span', { class: 'mark', 'aria-hidden': 'true' }, Array.from(client.label)[0]),
      el('div', {},
        el('p', { class: 'caption' }, g('chooseClient')),
        el('h3', {}, client.label))),
    stepList(g('tools')[client.id]),
    el('div', { class: 'test-box' },
      icon('check'),
      el('div', {},
        el('strong', {}, g('testTitle')),
        el('code', {}, TEST_PROMPT))),
    client.install
      ? el('button', {
        type: 'button',
        class: 'text-button',
        'data-focus-key': 'guide-install',
        onclick: () => openLink(client.install),
      }, g('officialInstall'), icon('external'))
      : null);
}

function renderGuide() {
  const root = document.getElementById('guide-root');
  if (state.guideTab === null) {
    root.replaceChildren();
    return;
  }
  const tab = state.guideTab;
  keepingFocus(() => {
    root.replaceChildren(el('div', {
      class: 'guide-backdrop',
      onmousedown: (event) => {
        if (event.target === event.currentTarget) closeGuide();
      },
    }, el('div', {
      class: 'guide-dialog',
      role: 'dialog',
      'aria-modal': 'true',
      'aria-labelledby': 'guide-title',
      lang: state.language,
    },
    // Plain blocks: a header or footer here would add a second banner and a contentinfo landmark.
    el('div', { class: 'guide-header' },
      el('div', {},
        el('p', { class: 'version' }, VERSION_LINE),
        el('h2', { id: 'guide-title' }, g('title')),
        el('p', { class: 'intro' }, g('intro'))),
      el('button', {
        type: 'button',
        class: 'icon-button guide-close',
        title: g('close'),
        'aria-label': g('close'),
        'data-focus-key': 'guide-close',
        onclick: closeGuide,
      }, icon('close'))),
    el('nav', { class: 'guide-tabs', 'aria-label': g('chooseClient') },
      [{ id: 'overview', label: g('overview') }, ...CLIENTS].map(({ id, label }) => el('button', {
        type: 'button',
        class: id === tab ? 'tab active' : 'tab',
        'aria-current': id === tab ? 'page' : false,
        'data-focus-key': `tab-${id}`,
        'data-tab': id,
        onclick: () => openGuide(id),
      }, label))),
    el('div', { class: 'guide-body' }, guideBody(tab)),
    el('div', { class: 'guide-footer' },
      el('button', {
        type: 'button',
        class: 'secondary-button',
        'data-focus-key': 'guide-docs',
        onclick: () => openLink(`${gatewayOrigin()}/knowledge#connector`),
      }, icon('book'), g('fullDocs')),
      el('button', {
        type: 'button',
        class: 'primary-button',
        'data-focus-key': 'guide-key',
        onclick: () => openLink(`${gatewayOrigin()}/dashboard#api-keys`),
      }, icon('key'), g('createKey'))))));
  });
}

/* ============================================================== wiring =================== */

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('api-key').addEventListener('input', (event) => {
    state.apiKey = event.target.value;
  });
  document.getElementById('model').addEventListener('change', (event) => {
    state.model = event.target.value;
  });
  document.getElementById('guide-button').addEventListener('click', (event) => {
    openGuide('overview', event.currentTarget);
  });
  start();
});
