// Opens the first-person walk in headless Chromium on a small stand-in for the tour
// player (fixtures/walk_harness.html, which provides window.kivraPlayer), served from
// memory under http://kivra.test/. The scene data goes into the page the way the tour
// builder writes it; the walk's modules are bundled as the template's walk.js is, with
// 'three' read from the page's global THREE.
import { chromium } from 'playwright-core';
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.KIVRA_SOURCE_DIR || path.resolve(here, '..', '..', '..');
export const ORIGIN = 'http://kivra.test';

// The walk's sources as one classic script, bundled when this file is imported: it
// creates the page's walk on window.kivraPlayer and hands it to the stand-in player.
async function bundleWalk() {
  const src = path.join(sourceDir, 'assets/player/src');
  const entry = path.join(src, 'walk_entry.js');
  const result = await build({
    stdin: {
      contents: 'import { createWalk } from ' + JSON.stringify(entry) + ';\n' +
        'window.__harness.walkLoaded(createWalk(window.kivraPlayer));\n',
      resolveDir: src,
      sourcefile: 'walk_harness_entry.js',
      loader: 'js',
    },
    bundle: true,
    write: false,
    format: 'iife',
    alias: { three: path.join(src, 'three.js') },
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}
const walkScript = await bundleWalk();

// The walk as a classic script.
export function runtimeText() {
  return walkScript;
}

// The scene data statement as the builder writes it.
export function scenesCode(scenes) {
  const map = {};
  for (const s of scenes) map[String(s.id)] = s;
  const json = JSON.stringify(map).replaceAll('<', '\\u003c');
  return 'threeDScenes = ' + json + ';\n';
}

// A fresh headless Chromium (playwright gives every launch a new temporary profile).
export async function launch() {
  return chromium.launch({
    executablePath: process.env.KIVRA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
}

const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.png': 'image/png', '.jpg': 'image/jpeg' };

// Opens the harness with the given scenes. `files` maps page-relative paths
// ("images/wall.png") to Buffers. The page clock is installed and paused, so frames
// only advance through page.clock.runFor. The page draws at `pixelRatio` (small by
// default; screenshots want 1).
export async function openHarness(browser, { scenes = [], files = {}, touch = false, pixelRatio = 0.25 } = {}) {
  const three = path.join(sourceDir, 'node_modules/three/build');
  const html = fs.readFileSync(path.join(here, '..', 'fixtures', 'walk_harness.html'), 'utf8')
    .replace('/*threedeescenes-data*/\n', () => '/*threedeescenes-data*/\n' + scenesCode(scenes) + '\n');
  const context = await browser.newContext(touch
    ? { hasTouch: true, isMobile: true, viewport: { width: 800, height: 600 } }
    : { viewport: { width: 960, height: 600 } });
  const page = await context.newPage();
  await page.route(ORIGIN + '/**', async (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname.slice(1));
    let body = null;
    if (rel === 'index.html') body = Buffer.from(html);
    else if (rel === 'lib/three/three.module.js') body = fs.readFileSync(path.join(three, 'three.module.js'));
    else if (rel === 'lib/three/three.core.js') body = fs.readFileSync(path.join(three, 'three.core.js'));
    else if (rel === 'lib/kivra/walk.js') body = Buffer.from(walkScript);
    else if (Object.hasOwn(files, rel)) body = files[rel];
    if (!body) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({ status: 200, body, contentType: MIME[path.extname(rel)] || 'application/octet-stream' });
  });
  const consoleLines = [];
  const pageErrors = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.clock.install();
  await page.goto(ORIGIN + '/index.html?pr=' + pixelRatio);
  await page.waitForFunction(() => window.__harness && window.__harness.ready && window.__kivraFP);
  await pauseClock(page);
  return { page, context, consoleLines, pageErrors };
}

// Stops the page clock (installed with page.clock.install) shortly ahead of the page's
// time; from then on timers and frames only run through page.clock.runFor. A busy page
// can lag its clock a little, so a margin that already lies in the past is widened.
export async function pauseClock(page) {
  for (const margin of [1000, 5000, 20000]) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now()) + margin);
      return;
    } catch (e) {
      if (!/past/.test(e.message)) throw e;
    }
  }
  throw new Error('the page clock could not be paused');
}

// A small PNG (RGBA), pixels from fn(x, y) -> [r, g, b, a].
export function makePng(width, height, fn) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = fn(x, y);
      const o = y * (width * 4 + 1) + 1 + x * 4;
      raw[o] = r; raw[o + 1] = g; raw[o + 2] = b; raw[o + 3] = a;
    }
  }
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4); c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A brick wall texture.
export function brickPng() {
  return makePng(128, 128, (x, y) => {
    const row = Math.floor(y / 16);
    const off = row % 2 ? 16 : 0;
    const mortar = y % 16 < 2 || (x + off) % 32 < 2;
    return mortar ? [200, 196, 186, 255] : [150 + ((x * 7 + y * 3) % 23), 64 + (row % 3) * 6, 48, 255];
  });
}

// Scene and object builders with the editor's defaults.
let nextId = 1;
export function obj(type, fields = {}) {
  return {
    id: 'obj_' + nextId++, type, name: type, posX: 0, posY: 0, posZ: 0, rotX: 0, rotY: 0, rotZ: 0,
    scaleX: 1, scaleY: 1, scaleZ: 1, materialType: 'color', color: 0x808080, opacity: 1, actions: [], ...fields,
  };
}
export function floor(fields = {}) {
  return obj('plane', { name: 'Floor', rotX: -90, width: 50, height: 50, color: 0xffffff, ...fields });
}
// A box standing on y = 0 (or on `base`) with its top at base + h.
export function box(x, z, w, h, d, fields = {}) {
  const base = fields.base ?? 0;
  delete fields.base;
  return obj('cube', { posX: x, posY: base + h / 2, posZ: z, width: w, height: h, depth: d, ...fields });
}
export function scene(id, objects, fields = {}) {
  return {
    id, name: id, cameraPos: { x: 0, y: 1.6, z: 5 }, cameraYaw: 0, cameraPitch: 0, objects,
    environment: { skyboxType: 'none', lights: { ambient: true, hemisphere: true, directional: true } },
    ...fields,
  };
}
