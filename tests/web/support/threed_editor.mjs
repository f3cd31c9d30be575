// Opens the 3D scene editor page in headless Chromium the way the application
// hosts it: the page from one local server (the staged build output, exactly
// what goes into the app's resources), the project's media from another (as
// the editor's own project server does), commands through
// window.handleHostMessage with the application's escaping, events collected
// from a window.jsBridge object injected before the page starts.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.KIVRA_SOURCE_DIR || path.resolve(here, '..', '..', '..');
export const buildDir = process.env.KIVRA_BUILD_DIR || path.join(sourceDir, 'build');
export const editorDir = path.join(buildDir, 'assets', 'threed', 'stage', 'threed');

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
};

// A static file server on 127.0.0.1 for one folder. Every response may be read
// from any origin, like the project server's. Remembers the request paths.
export async function serveFolder(root) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const rawPath = req.url.split('?')[0];
    requests.push(rawPath);
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Cache-Control', 'no-cache');
    let rel;
    try {
      rel = decodeURIComponent(rawPath).replace(/^\/+/, '');
    } catch {
      res.writeHead(500).end();
      return;
    }
    const file = path.resolve(root, rel);
    if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('404 Not Found: /' + rel);
      return;
    }
    res.writeHead(200, { 'Content-Type': MIME[path.extname(file).toLowerCase()] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A fresh headless Chromium (playwright gives every launch a new temporary profile).
export function launch() {
  return chromium.launch({
    executablePath: process.env.KIVRA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
}

// The JavaScript the application evaluates for one command.
export function commandScript(cmd, payload) {
  const text = JSON.stringify({ cmd, payload }).replaceAll('\\', '\\\\').replaceAll("'", "\\'");
  return "window.handleHostMessage('" + text + "');";
}

export async function openEditor(browser, editorServer, { viewport = { width: 960, height: 640 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.addInitScript(() => {
    window.__events = [];
    window.jsBridge = { postMessage: (text) => window.__events.push(JSON.parse(text)) };
  });
  await page.goto(editorServer.baseUrl + 'editor.html');
  await page.waitForFunction(() => typeof window.__kivraEditor === 'object');

  const editor = {
    page,
    context,
    pageErrors,
    send: (cmd, payload) => page.evaluate(commandScript(cmd, payload)),
    events: () => page.evaluate(() => window.__events),
    // Events received so far, emptying the list.
    takeEvents: () => page.evaluate(() => window.__events.splice(0)),
    // Waits for the next event of that name and returns it.
    async nextEvent(name) {
      const handle = await page.waitForFunction(
        (n) => {
          const i = window.__events.findIndex((e) => e.event === n);
          return i < 0 ? null : window.__events.splice(i, 1)[0];
        },
        name,
      );
      return handle.jsonValue();
    },
    objects: () => page.evaluate(() => window.__kivraEditor.objects()),
    selectedId: () => page.evaluate(() => window.__kivraEditor.state.selectedId),
    screenPoint: (id) => page.evaluate((i) => window.__kivraEditor.screenPoint(i), id),
    colorAt: (x, y) => page.evaluate(([px, py]) => window.__kivraEditor.colorAt(px, py), [x, y]),
    async click(id) {
      const p = await editor.screenPoint(id);
      await page.mouse.click(p.x, p.y);
    },
  };
  return editor;
}

// An RGBA PNG filled with one colour.
export function solidPng(width, height, [r, g, b, a = 255]) {
  const row = Buffer.alloc(width * 4 + 1);
  for (let x = 0; x < width; x++) row.set([r, g, b, a], 1 + x * 4);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function crc32(buffer) {
  let crc = 0xffffffff;
  for (const byte of buffer) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// The scene a new project scene starts as: a white 50 m floor and a green cube.
export function defaultScene({ name = 'New 3D Scene', baseUrl = '' } = {}) {
  return {
    id: '3dscene_Ab3dEf7h',
    name,
    cameraPos: { x: 0, y: 1.6, z: 5 },
    cameraYaw: 0,
    cameraPitch: 0,
    objects: [
      {
        id: 'obj_1700000000000_plane', type: 'plane', name: 'Floor',
        posX: 0, posY: 0, posZ: 0, rotX: -90, rotY: 0, rotZ: 0, scaleX: 1, scaleY: 1, scaleZ: 1,
        materialType: 'color', color: 0xffffff, opacity: 1, width: 50, height: 50, actions: [],
      },
      {
        id: 'obj_1700000000000_cube', type: 'cube', name: 'Cube',
        posX: 0, posY: 0.5, posZ: 0, rotX: 0, rotY: 0, rotZ: 0, scaleX: 1, scaleY: 1, scaleZ: 1,
        materialType: 'color', color: 0x00ff00, opacity: 1, width: 1, height: 1, depth: 1, actions: [],
      },
    ],
    environment: { skyboxType: 'none', lights: { ambient: true, hemisphere: true, directional: true } },
    baseUrl,
  };
}
