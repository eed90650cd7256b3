// What the X server knows about a window: its class and the icons it carries (xprop), and its picture (xwd).
import { execFileSync } from 'node:child_process';
import zlib from 'node:zlib';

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

// The window as the X server shows it, as a PNG (xwd). WebDriver's screenshot never answers when
// the page paints without compositing, as the window's does.
export function windowScreenshot(windowId) {
  const xwd = execFileSync('xwd', ['-silent', '-id', windowId], { maxBuffer: 64 << 20 });
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine] =
    [field(0), field(2), field(4), field(5), field(7), field(11), field(12)];
  const masks = [field(14), field(15), field(16)];
  if (format !== 2 || bitsPerPixel !== 32) throw new Error(`xwd: unexpected format ${format}/${bitsPerPixel} bpp`);
  const pixels = headerSize + field(19) * 12;
  const shift = (mask) => 31 - Math.clz32(mask & -mask);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = pixels + y * bytesPerLine + x * 4;
      const value = byteOrder === 0 ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at);
      masks.forEach((mask, c) => {
        rows[y * (width * 3 + 1) + 1 + x * 3 + c] = (value & mask) >>> shift(mask);
      });
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8-bit RGB
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header),
    pngChunk('IDAT', zlib.deflateSync(rows)), pngChunk('IEND', Buffer.alloc(0))]);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  let crc = 0xffffffff;
  for (const byte of body) crc = CRC_TABLE[(crc ^ byte) & 255] ^ (crc >>> 8);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, body.length + 4);
  return out;
}
