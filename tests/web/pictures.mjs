// Pictures made byte by byte for the browser tests and benchmarks: PNGs with
// chosen chunks (node's zlib and a CRC-32), a colour profile of our own, and
// the headers of pictures far too large to decode.
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// One PNG chunk: length, type, data, CRC.
export function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), Buffer.from(data)]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(body.length - 4, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}

const u32 = (...values) => {
  const out = Buffer.alloc(4 * values.length);
  values.forEach((value, i) => out.writeUInt32BE(value >>> 0, 4 * i));
  return out;
};

// An 8-bit RGB PNG of `rgb` (width * height * 3 bytes; with `channels` 4,
// RGBA), with `extra` chunks before its image data (where gAMA, cHRM and
// iCCP must stand). `idat` replaces the image data (a picture whose header
// lies about its size).
export function rgbPng(width, height, rgb, extra = [], idat = null, channels = 3) {
  const row = channels * width;
  const rows = () => {
    const bytes = Buffer.alloc(height * (1 + row));  // each row filter 0, then its pixels
    for (let y = 0; y < height; y++) Buffer.from(rgb.buffer, rgb.byteOffset + row * y, row).copy(bytes, y * (1 + row) + 1);
    return bytes;
  };
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', Buffer.concat([u32(width, height), Buffer.from([8, channels === 4 ? 6 : 2, 0, 0, 0])])),
    ...extra,
    chunk('IDAT', idat ?? deflateSync(rows())),
    chunk('IEND', []),
  ]);
}

// Colour chunks a decoder with colour management would act on.
export const gammaOne = chunk('gAMA', u32(100000));
export const gammaSrgb = chunk('gAMA', u32(45455));  // 1 / 2.2
// Wide primaries (those of BT.2020) with D65's white, times 100,000.
export const wideChromaticities = chunk('cHRM', u32(31270, 32900, 70800, 29200, 17000, 79700, 13100, 4600));

// A display profile (ICC version 2): wide-gamut colorants adapted to D50
// and one curve of gamma 2.2 for the three channels.
function colourProfile() {
  const s15 = (value) => Math.round(value * 65536);
  const xyz = (x, y, z) => Buffer.concat([Buffer.from('XYZ \0\0\0\0', 'latin1'), u32(s15(x), s15(y), s15(z))]);
  const curve = Buffer.concat([Buffer.from('curv\0\0\0\0', 'latin1'), u32(1), Buffer.from([2, 0x33, 0, 0])]);
  const text = (words) => Buffer.concat([Buffer.from('text\0\0\0\0', 'latin1'), Buffer.from(words + '\0', 'latin1')]);
  const tags = [['cprt', text('Torveld test profile')], ['wtpt', xyz(0.9642, 1, 0.8249)],
                ['rXYZ', xyz(0.6097, 0.3111, 0.0195)], ['gXYZ', xyz(0.2053, 0.6257, 0.0609)],
                ['bXYZ', xyz(0.1492, 0.0632, 0.7446)], ['rTRC', curve], ['gTRC', curve], ['bTRC', curve]];
  const pad = (bytes) => Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4)]);
  let at = 128 + 4 + 12 * tags.length;
  const table = [];
  const data = [];
  for (const [signature, bytes] of tags) {
    table.push(Buffer.concat([Buffer.from(signature, 'latin1'), u32(at, bytes.length)]));
    const padded = pad(bytes);
    data.push(padded);
    at += padded.length;
  }
  const header = Buffer.alloc(128);
  header.writeUInt32BE(at, 0);
  header.writeUInt32BE(0x02100000, 8);
  header.write('mntrRGB XYZ ', 12, 'latin1');
  header.write('acsp', 36, 'latin1');
  u32(s15(0.9642), s15(1), s15(0.8249)).copy(header, 68);
  return Buffer.concat([header, u32(tags.length), ...table, ...data]);
}
export const embeddedProfile = chunk('iCCP', Buffer.concat([Buffer.from('Wide RGB\0\0', 'latin1'), deflateSync(colourProfile())]));

// The first bytes of pictures of each kind the page reads the size of, for
// `width` x `height` pixels: enough for the header, nothing to decode.
export function pictureHeaders(width, height) {
  const jpeg = Buffer.concat([
    Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16]), Buffer.from('JFIF\0\x01\x01\0\0\x01\0\x01\0\0', 'latin1'),
    Buffer.from([0xff, 0xe1, 0x03, 0xea]), Buffer.alloc(1000),  // metadata before the frame
    Buffer.from([0xff, 0xff]),                                    // a fill byte
    Buffer.from([0xff, 0xc2, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3,
                 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]),
    Buffer.from([0xff, 0xd9]),
  ]);
  const webp = Buffer.alloc(30);
  webp.write('RIFF', 0, 'latin1');
  webp.writeUInt32LE(22, 4);
  webp.write('WEBPVP8X', 8, 'latin1');
  webp.writeUInt32LE(10, 16);
  webp.writeUIntLE(width - 1, 24, 3);
  webp.writeUIntLE(height - 1, 27, 3);
  const bmp = Buffer.alloc(54);
  bmp.write('BM', 0, 'latin1');
  bmp.writeUInt32LE(54, 10);
  bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(width, 18);
  bmp.writeInt32LE(-height, 22);  // rows top down
  bmp.writeUInt16LE(1, 26);
  bmp.writeUInt16LE(24, 28);
  return { png: rgbPng(width, height, null, [], deflateSync(Buffer.alloc(64))), jpeg, webp, bmp };
}
