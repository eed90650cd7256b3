// The page's bridge when a loopback server serves it to a browser (the app window on Windows,
// `korvel-connector --browser` or `--serve`). The GTK window defines window.korvel before any
// script runs; then this does nothing. The server fills the three values below.
(() => {
  if (window.korvel) return;
  const defaultBaseUrl = "@BASE_URL@";
  const version = "@VERSION@";
  const startupCommands = ["@STARTUP_COMMANDS@"];
  const noAnswer = 'No answer from the application';
  // The token comes in the address's fragment, which the browser never sends; it stays there,
  // so a reload keeps working.
  const token = new URLSearchParams(location.hash.slice(1)).get('token') || '';
  const headers = { 'Content-Type': 'application/json', 'X-Korvel-Token': token };

  // Once the server is gone or refuses us, nothing more goes out: whoever takes its port next
  // would receive the token and every command. The page shows that the program stopped.
  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    window.dispatchEvent(new Event('korvel-stopped'));
  };

  const post = (path, body) => {
    // Without a token every request is refused: the keep-alive alone asks, once.
    if (stopped || token === '') return Promise.reject(noAnswer);
    return fetch(path, {
      method: 'POST', headers, body: JSON.stringify(body), cache: 'no-store', credentials: 'omit',
    }).then(async (response) => {
      if (response.status !== 200) {
        stop();
        throw (await response.text()).trim() || noAnswer;
      }
      return response.json();
    }, () => {
      stop();
      throw noAnswer;
    }).then((reply) => {
      if (reply && reply.ok) return reply.value;
      throw (reply && typeof reply.error === 'string') ? reply.error : noAnswer;
    });
  };
  const send = (cmd, args) => post(`/invoke/${encodeURIComponent(cmd)}`, args);

  // As in the GTK window: the start-up questions and the clients' status go out at once, and
  // each early answer serves the page's first ask of that command without arguments.
  const early = new Map(['connector_tools_status', ...startupCommands].map((cmd) => [cmd, send(cmd, {})]));
  for (const answer of early.values()) answer.catch(() => {});
  const noArguments = (args) => args === undefined ||
    (args !== null && typeof args === 'object' && !Array.isArray(args) && Object.keys(args).length === 0);
  const invoke = (cmd, args) => {
    const name = String(cmd);
    const answer = early.get(name);
    if (answer && noArguments(args)) {
      early.delete(name);
      return answer;
    }
    return send(name, args === undefined ? {} : args);
  };
  const korvel = Object.freeze({
    invoke,
    openUrl: (url) => post('/open-url', { url: String(url) }),
    defaultBaseUrl,
    version,
    // True once nothing more is sent; the "korvel-stopped" event on window says when.
    get stopped() { return stopped; },
  });
  Object.defineProperty(window, 'korvel', { value: korvel, writable: false, configurable: false });

  // The program lives while the page keeps one request open; the server answers it after a while
  // and it goes out again at once.
  const keepAlive = () => {
    if (stopped) return;
    fetch('/alive', { method: 'POST', headers, cache: 'no-store', credentials: 'omit' })
      .then((response) => (response.status === 200 ? keepAlive() : stop()), stop);
  };
  keepAlive();
  window.addEventListener('pagehide', () => {
    if (stopped) return;
    fetch('/bye', { method: 'POST', keepalive: true, headers, credentials: 'omit' }).catch(() => {});
  });

  // Links: a main-button click without Alt or Meta, on a web, mail or phone link that targets a
  // new window or comes with Ctrl or Shift, opens in the default browser; nothing else leaves
  // the page.
  const outsideLink = (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return null;
    const url = new URL(link.href, location.href);
    return url.origin === location.origin ? null : { link, url: url.href };
  };
  document.addEventListener('click', (event) => {
    const outside = outsideLink(event);
    if (!outside) return;
    event.preventDefault();
    const plainMain = event.button === 0 && !event.altKey && !event.metaKey;
    const wantsBrowser = outside.link.target === '_blank' || event.ctrlKey || event.shiftKey;
    if (plainMain && wantsBrowser && /^(https?|mailto|tel):/i.test(outside.url)) {
      korvel.openUrl(outside.url).catch(() => {});
    }
  }, true);
  document.addEventListener('auxclick', (event) => {
    if (outsideLink(event)) event.preventDefault();
  }, true);
})();
