// The page reaches the backend only through the window shell's bridge object; tests put a fake in
// its place.

export const backend = () => window.korvel;

export function invoke(cmd, args = {}) {
  return backend().invoke(cmd, args);
}

// The window shell hands over the gateway's address with its bridge object, so the address shows
// before the start-up calls answer and stays when one of them fails.
export function defaultBaseUrl() {
  const value = window.korvel && window.korvel.defaultBaseUrl;
  return typeof value === 'string' ? value : '';
}

// The program's version comes the same way, for the guide's version line; '' without one.
export function appVersion() {
  const value = window.korvel && window.korvel.version;
  return typeof value === 'string' ? value : '';
}

export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
