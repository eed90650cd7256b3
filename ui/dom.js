// Building the page's elements.

const ICONS = {
  book: '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 19.5A2.5 2.5 0 0 1 6.5 17H20"/><path d="M6.5 2H20v20H6.5A2.5 2.5 0 0 1 4 19.5v-15A2.5 2.5 0 0 1 6.5 2z"/></svg>',
  close: '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"><path d="M18 6 6 18M6 6l12 12"/></svg>',
  check: '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"><path d="M20 6 9 17l-5-5"/></svg>',
  external: '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/><path d="M15 3h6v6M10 14 21 3"/></svg>',
  refresh: '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"><path d="M20 12a8 8 0 1 1-2.34-5.66"/><path d="M20 4v5h-5"/></svg>',
  key: '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="7.5" cy="15.5" r="4.5"/><path d="m10.7 12.3 9.8-9.8M17 6l3 3M14.5 8.5l2 2"/></svg>',
};

export function el(tag, attributes = {}, ...children) {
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
export function icon(name) {
  const holder = el('span', { class: 'icon', 'aria-hidden': 'true' });
  holder.innerHTML = ICONS[name];
  return holder;
}

// Fills the page's own `data-icon` holders once.
export function fillIcons(root) {
  for (const holder of root.querySelectorAll('[data-icon]')) {
    if (!holder.firstChild) holder.innerHTML = ICONS[holder.dataset.icon];
  }
}

function spinner() {
  return el('span', { class: 'spinner', 'aria-hidden': 'true' });
}

// A button whose work can take a while: while `busy` it is marked busy and shows a spinner
// before its text. Where `markIdle` is false, an idle button carries no aria-busy at all.
export function busyButton({ class: className, disabled, busy, markIdle = true, ...attributes }, ...children) {
  return el('button', {
    type: 'button',
    class: className,
    disabled,
    'aria-busy': busy ? 'true' : markIdle && 'false',
    ...attributes,
  }, busy ? spinner() : null, ...children);
}

export function focusByKey(key) {
  const node = document.querySelector(`[data-focus-key="${CSS.escape(key)}"]`);
  if (node && node !== document.activeElement) node.focus();
  return node !== null && node === document.activeElement;
}

// Rebuilding a region keeps keyboard focus on the control that had it.
export function keepingFocus(build) {
  const key = document.activeElement && document.activeElement.dataset
    ? document.activeElement.dataset.focusKey
    : undefined;
  build();
  if (key) focusByKey(key);
}

// The clipboard API, else the older copy command through a hidden text area; true once copied.
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // No clipboard API here, or it was refused.
  }
  const active = document.activeElement;
  const buffer = el('textarea', { class: 'copy-buffer', readonly: true, 'aria-hidden': 'true', tabindex: '-1' });
  buffer.value = text;
  document.body.append(buffer);
  buffer.focus();
  buffer.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  buffer.remove();
  if (active && active.isConnected && typeof active.focus === 'function') active.focus();
  return copied;
}
