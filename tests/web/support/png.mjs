// Writes PNG images without any library: exact colours for pixel checks.
import zlib from 'node:zlib';

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    let c = i;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[i] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// rowFn(y, row) fills `row`, a Buffer of width * 3 RGB bytes, for each row y.
export function makePng(width, height, rowFn) {
  const stride = width * 3 + 1;
  const raw = Buffer.alloc(stride * height);
  const row = Buffer.alloc(width * 3);
  for (let y = 0; y < height; y++) {
    rowFn(y, row);
    raw[y * stride] = 0;
    row.copy(raw, y * stride + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; ihdr[9] = 2; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An equirectangular panorama whose four quarters of columns have distinct colours,
// and whose upper and lower halves differ in brightness: which way the player faces
// and whether it is mirrored can be read from a few pixels.
//   columns 0 - 1/4: blue (back-left), 1/4 - 1/2: red (front-left),
//   1/2 - 3/4: green (front-right), 3/4 - 1: yellow (back-right); the lower half is darker.
export const QUADRANTS = {
  upper: [[0, 0, 255], [255, 0, 0], [0, 255, 0], [255, 255, 0]],
  lower: [[0, 0, 128], [128, 0, 0], [0, 128, 0], [128, 128, 0]],
};

export function quadrantPanorama(width = 2048, height = 1024) {
  const rows = {};
  for (const half of ['upper', 'lower']) {
    const row = Buffer.alloc(width * 3);
    for (let x = 0; x < width; x++) {
      const c = QUADRANTS[half][Math.floor((x * 4) / width)];
      row[x * 3] = c[0]; row[x * 3 + 1] = c[1]; row[x * 3 + 2] = c[2];
    }
    rows[half] = row;
  }
  return makePng(width, height, (y, row) => rows[y < height / 2 ? 'upper' : 'lower'].copy(row));
}

// A small solid-colour picture (an icon, a map image, an overlay image).
export function solidPng(width, height, [r, g, b]) {
  const line = Buffer.alloc(width * 3);
  for (let x = 0; x < width; x++) { line[x * 3] = r; line[x * 3 + 1] = g; line[x * 3 + 2] = b; }
  return makePng(width, height, (y, row) => line.copy(row));
}
