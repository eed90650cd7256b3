// Keys in printed output keep their first 8 and last 2 characters only.
export function maskKey(key) {
  if (key == null) return null;
  if (key.length <= 12) return "*".repeat(key.length);
  return `${key.slice(0, 8)}…${key.slice(-2)}`;
}
