// What the X server knows about a window: its class and the icons it carries (xprop).
import { execFileSync } from 'node:child_process';

// WM_CLASS as [instance, class].
export function windowClass(windowId) {
  const text = execFileSync('xprop', ['-id', windowId, 'WM_CLASS'], { encoding: 'utf8' });
  return [...text.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

// _NET_WM_ICON as a list of { width, height, pixel(x, y) -> { a, r, g, b } }; empty without one.
export function windowIcons(windowId) {
  const text = execFileSync('xprop', ['-id', windowId, '-notype', '-f', '_NET_WM_ICON', '32c', '=$0+\n',
    '_NET_WM_ICON'], { encoding: 'utf8' });
  const match = text.match(/^_NET_WM_ICON=(.*)$/m);
  if (!match) return [];
  const values = match[1].split(',').map((v) => Number(v.trim()));
  const icons = [];
  for (let at = 0; at + 2 <= values.length;) {
    const [width, height] = values.slice(at, at + 2);
    const pixels = values.slice(at + 2, at + 2 + width * height);
    icons.push({
      width,
      height,
      pixel(x, y) {
        const v = pixels[y * width + x];
        return { a: (v >>> 24) & 255, r: (v >>> 16) & 255, g: (v >>> 8) & 255, b: v & 255 };
      },
    });
    at += 2 + width * height;
  }
  return icons;
}

// The app icon's look (scripts/make-icons.py): a vertical indigo-to-teal gradient with a white K.
// A generic icon from the theme has neither.
const TOP = [0x4f, 0x46, 0xe5];
const BOTTOM = [0x0e, 0xa5, 0xa9];

export function looksLikeAppIcon(icon) {
  const near = (p, [r, g, b]) => p.a === 255
    && Math.abs(p.r - r) < 32 && Math.abs(p.g - g) < 32 && Math.abs(p.b - b) < 32;
  const at = (fx, fy) => icon.pixel(Math.floor(icon.width * fx), Math.floor(icon.height * fy));
  const gradient = (t) => TOP.map((c, i) => Math.round(c * (1 - t) + BOTTOM[i] * t));
  return near(at(0.85, 0.2), gradient(0.2)) && near(at(0.85, 0.8), gradient(0.8))
    && near(at(0.34, 0.5), [255, 255, 255]);
}
