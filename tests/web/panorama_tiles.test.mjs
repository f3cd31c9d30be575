// Panoramas wider than 4096 px, cut into cube-map tiles by `kivra build` and shown by the
// tour player from the tiles: orientation, agreement with the single picture, hotspots,
// face edges and full resolution at the closest zoom.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, nextFrames } from './support/browser.mjs';
import { sourceDir } from './support/env.mjs';
import { startKivraServer } from './support/kivra_server.mjs';
import { screenshotPixels, near } from './support/pixels.mjs';
import { DOT, gridPhoto, linesPhoto, quarterColour, smoothPhoto } from './support/tile_photos.mjs';
import { buildProject, directionFor, makeProject, screenPointFor } from './support/tour.mjs';

// The single picture to compare with, reduced to 4096 px so that the software renderer
// of the test browser shows it in reasonable time.
const SINGLE = { tiles: false, maxTextureSize: 4096 };
const WIDTH = 1280;
const HEIGHT = 800;

const document = {
  title: 'Tiles',
  panoramas: [
    { panofile: 'grid.jpg', hotspots: [] },
    {
      panofile: 'smooth.jpg',
      hotspots: [{
        hotspotid: 'dot', title: 'Dot', icon: '', actions: [],
        // A hotspot script may use any part of the 3D library.
        js: 'window.knotIsGeometry = new THREE.TorusKnotGeometry(1, 0.3) instanceof THREE.BufferGeometry;',
        position: directionFor(DOT.yaw, DOT.pitch).map((c) => (c * 400).toFixed(4)).join(','),
      }],
    },
    { panofile: 'lines.jpg', hotspots: [] },
  ],
  threedeescenes: [],
  tourmap: '',
  settings: { description: '', loadingtext: 'Loading...', firstpanorama: 'grid.jpg' },
};

let browser;
let folder;
let server;
let firstBuild;

before(async () => {
  browser = await launchBrowser({ viewport: { width: WIDTH, height: HEIGHT } });
  const maker = await browser.newPage();
  const grid = await gridPhoto(maker);
  const smooth = await smoothPhoto(maker);
  await maker.close();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-lines-'));
  const lines = linesPhoto(scratch);
  fs.rmSync(scratch, { recursive: true, force: true });
  folder = makeProject({
    document,
    files: { 'panoramas/grid.jpg': grid, 'panoramas/smooth.jpg': smooth, 'panoramas/lines.jpg': lines },
  });
  firstBuild = buildProject(folder);
  server = await startKivraServer(folder);
});

after(async () => {
  if (server) await server.close();
  if (browser) await browser.close();
  if (folder) fs.rmSync(path.dirname(folder), { recursive: true, force: true });
});

// Opens the tour (`options` become window.kivraPlayerOptions) on panorama `name`.
async function openTour(name, options) {
  const page = await browser.newPage();
  page.kivraRequests = [];
  page.on('request', (r) => page.kivraRequests.push(decodeURIComponent(new URL(r.url()).pathname)));
  if (options) await page.addInitScript((o) => { window.kivraPlayerOptions = o; }, options);
  await page.goto(server.url + 'index.html');
  await shown(page);
  if (name !== 'grid.jpg') {
    await page.evaluate((n) => switchPanorama(n), name);
    await page.waitForFunction((n) => kivraPlayer.current() === n, name, { timeout: 120000 });
    await shown(page);
  }
  return page;
}

// The loading screen is gone (single pictures of 8192 px take a while in a software renderer).
async function shown(page) {
  await page.waitForFunction(() => {
    const o = document.getElementById('overlay');
    return window.kivraPlayer && kivraPlayer.booted() && o && o.classList.contains('kv-done') &&
      getComputedStyle(o).opacity === '0';
  }, null, { timeout: 180000 });
  await nextFrames(page, 3);
}

// Turns the view and waits until the tiles it needs are on screen. Returns the field of
// view the player settled on (zooming stops at its closest).
async function view(page, yaw, pitch, fov) {
  const actual = await page.evaluate(({ yaw, pitch, fov }) => {
    controls.lookAt(yaw, pitch);
    controls.zoomTo(fov);
    kivraPlayer.requestRender();
    return controls.fov;
  }, { yaw, pitch, fov });
  await nextFrames(page, 2);
  await page.waitForFunction(() => { const t = kivraPlayer.tiles(); return !t || t.sharp; }, null, { timeout: 60000 });
  await nextFrames(page, 4);
  return actual;
}

test('kivra build cuts each wide panorama once and the next build leaves them alone', () => {
  for (const name of ['grid.jpg', 'smooth.jpg', 'lines.jpg']) {
    assert.match(firstBuild, new RegExp(`Panorama tiles \\d/3: ${name.replace('.', '\\.')} cut in \\d+\\.\\d s`));
  }
  const sets = fs.readdirSync(path.join(folder, 'tiles')).sort();
  assert.equal(sets.length, 3);
  const again = buildProject(folder);
  assert.equal((again.match(/ unchanged\n/g) || []).length, 3, again);
  assert.deepEqual(fs.readdirSync(path.join(folder, 'tiles')).sort(), sets);
});

test('tiled faces show upright and not mirrored, and the whole photo is never loaded', async () => {
  const page = await openTour('grid.jpg');
  try {
    assert.ok(await page.evaluate(() => kivraPlayer.tiles() !== null), 'the panorama is shown from tiles');
    const views = [[0, 0], [Math.PI / 2, 0], [Math.PI, 0], [-Math.PI / 2, 0], [0.6, 1.2], [-2.4, -1.2]];
    for (const [yaw, pitch] of views) {
      const fov = await view(page, yaw, pitch, 75);
      const points = [];
      const expected = [];
      // Cell interiors (away from grid lines and labels) around the view centre.
      for (let du = -3; du <= 3; du++) {
        for (let dv = -2; dv <= 2; dv++) {
          const cu = Math.floor(((yaw / (2 * Math.PI)) + 0.5) * 16) + du;
          const cv = Math.floor((0.5 - pitch / Math.PI) * 8) + dv;
          if (cv < 0 || cv > 7) continue;
          const u = (((cu % 16) + 16) % 16) * 512 + 400;
          const v = cv * 512 + 400;
          const py = (u / 8192 - 0.5) * 2 * Math.PI;
          const pp = (0.5 - v / 4096) * Math.PI;
          const p = screenPointFor(directionFor(py, pp), { yaw, pitch, fov, width: WIDTH, height: HEIGHT });
          if (!p || p.x < 5 || p.y < 5 || p.x > WIDTH - 5 || p.y > HEIGHT - 5) continue;
          points.push(p);
          expected.push(quarterColour(py, pp));
        }
      }
      assert.ok(points.length >= 6, `view ${yaw},${pitch}: ${points.length} points`);
      const colours = await screenshotPixels(page, points);
      colours.forEach((c, i) => assert.ok(near(c, expected[i], 40),
        `view yaw ${yaw.toFixed(2)} pitch ${pitch.toFixed(2)}: at ${Math.round(points[i].x)},${Math.round(points[i].y)} ` +
        `${c} instead of ${expected[i]}`));
    }
    assert.ok(!page.kivraRequests.some((r) => r.endsWith('/panoramas/grid.jpg')), 'the whole photo was loaded');
    assert.ok(page.kivraRequests.some((r) => /\/tiles\/grid-[0-9a-f]{16}\/f_files\/0\/0_0\.jpg$/.test(r)));
    assert.deepEqual(page.kivraErrors, []);
  } finally {
    await page.close();
  }
});

test('the tiles show the same picture as the single photo', async () => {
  const tiles = await openTour('grid.jpg');
  const single = await openTour('grid.jpg', SINGLE);
  try {
    assert.equal(await single.evaluate(() => kivraPlayer.tiles()), null);
    const points = [];
    for (let y = 8; y < HEIGHT; y += 24) for (let x = 8; x < WIDTH; x += 24) points.push({ x, y });
    for (const [yaw, pitch] of [[0.3, 0.2], [2.2, 0.9], [-1.2, -0.8]]) {
      await view(tiles, yaw, pitch, 60);
      await view(single, yaw, pitch, 60);
      const a = await screenshotPixels(tiles, points);
      const b = await screenshotPixels(single, points);
      let sum = 0;
      a.forEach((c, i) => { sum += Math.abs(c[0] - b[i][0]) + Math.abs(c[1] - b[i][1]) + Math.abs(c[2] - b[i][2]); });
      const mean = sum / (3 * points.length);
      assert.ok(mean < 10, `view ${yaw},${pitch}: tiles and picture differ by ${mean.toFixed(1)} on average`);
    }
  } finally {
    await tiles.close();
    await single.close();
  }
});

// Centre of the red dot on screen, and where the player draws the hotspot placed on it.
async function dotAndHotspot(page) {
  const hotspot = await page.evaluate(() => {
    const h = kivraPlayer.hotspots()[0];
    h.sprite.visible = false;
    kivraPlayer.requestRender();
    const p = h.sprite.position.clone().project(camera);
    return { x: (p.x + 1) / 2 * innerWidth, y: (1 - p.y) / 2 * innerHeight };
  });
  await nextFrames(page, 3);
  const points = [];
  for (let y = Math.round(hotspot.y) - 30; y <= hotspot.y + 30; y++) {
    for (let x = Math.round(hotspot.x) - 30; x <= hotspot.x + 30; x++) points.push({ x, y });
  }
  const colours = await screenshotPixels(page, points);
  let sx = 0, sy = 0, n = 0;
  colours.forEach(([r, g, b], i) => {
    if (r > 180 && g < 90 && b < 90) { sx += points[i].x; sy += points[i].y; n++; }
  });
  assert.ok(n > 10, `the red dot is not near the hotspot (${n} red pixels)`);
  return { dot: { x: sx / n, y: sy / n }, hotspot };
}

test('a hotspot sits on the same pixel as with the single picture', async () => {
  const tiles = await openTour('smooth.jpg');
  const single = await openTour('smooth.jpg', SINGLE);
  try {
    for (const [yaw, pitch, fov] of [[DOT.yaw, DOT.pitch, 75], [0.1, -0.05, 60], [0.55, 0.3, 35]]) {
      await view(tiles, yaw, pitch, fov);
      await view(single, yaw, pitch, fov);
      const a = await dotAndHotspot(tiles);
      const b = await dotAndHotspot(single);
      assert.ok(Math.hypot(a.dot.x - a.hotspot.x, a.dot.y - a.hotspot.y) <= 2,
        `tiles: dot at ${JSON.stringify(a.dot)}, hotspot at ${JSON.stringify(a.hotspot)}`);
      assert.ok(Math.hypot(a.dot.x - b.dot.x, a.dot.y - b.dot.y) <= 2,
        `tiles: dot at ${JSON.stringify(a.dot)}, single picture: ${JSON.stringify(b.dot)}`);
    }
  } finally {
    await tiles.close();
    await single.close();
  }
});

test('no seam across the edges of the cube faces', async () => {
  const page = await openTour('smooth.jpg');
  try {
    const channelDiff = (p, q) => Math.max(Math.abs(p[0] - q[0]), Math.abs(p[1] - q[1]), Math.abs(p[2] - q[2]));
    // Front/right edge: the vertical centre line of a view at yaw 45 degrees; front/up edge:
    // the horizontal centre line of a view at pitch 45 degrees.
    for (const [yaw, pitch, vertical] of [[Math.PI / 4, 0, true], [0, Math.PI / 4, false], [-Math.PI / 4, -Math.PI / 4 + 0.0001, false]]) {
      for (const fov of [75, 20]) {
        await view(page, yaw, pitch, fov);
        let across = 0, inside = 0;
        const points = [];
        const lines = [];
        for (let k = 60; k < (vertical ? HEIGHT : WIDTH) - 60; k += 40) {
          lines.push(points.length);
          for (let t = -12; t <= 12; t++) {
            points.push(vertical ? { x: WIDTH / 2 + t, y: k } : { x: k, y: HEIGHT / 2 + t });
          }
        }
        const all = await screenshotPixels(page, points);
        for (const start of lines) {
          const c = all.slice(start, start + 25);
          for (let t = 0; t + 1 < c.length; t++) {
            const d = channelDiff(c[t], c[t + 1]);
            if (t === 11) across = Math.max(across, d); // pixels -1 and 0: either side of the edge
            else inside = Math.max(inside, d);
          }
        }
        assert.ok(across <= inside + 4,
          `yaw ${yaw.toFixed(2)} pitch ${pitch.toFixed(2)} fov ${fov}: ${across} across the edge, at most ${inside} inside`);
      }
    }
  } finally {
    await page.close();
  }
});

// Mean difference between screen pixels two apart along the middle row, over the central
// 400 pixels: high where the 1-px columns are resolved, near 0 where they blur to grey.
async function lineContrast(page) {
  const points = [];
  for (let x = WIDTH / 2 - 200; x < WIDTH / 2 + 200; x++) points.push({ x, y: HEIGHT / 2 + 17 });
  const c = await screenshotPixels(page, points);
  let sum = 0;
  for (let i = 0; i + 2 < c.length; i++) sum += Math.abs(c[i][0] - c[i + 2][0]);
  return sum / (c.length - 2);
}

test('at the closest zoom 1-px lines of a 16384-wide photo are resolved, also with a 4096 texture limit', async () => {
  const cases = [
    { options: undefined, resolved: true },
    { options: { maxTextureSize: 4096 }, resolved: true },
    { options: { tiles: false, maxTextureSize: 4096 }, resolved: false },
  ];
  for (const { options, resolved } of cases) {
    const page = await openTour('lines.jpg', options);
    try {
      const fov = await view(page, 0, 0, 1);
      const contrast = await lineContrast(page);
      const label = `${JSON.stringify(options || {})} at fov ${fov.toFixed(1)}: contrast ${contrast.toFixed(1)}`;
      if (resolved) {
        const t = await page.evaluate(() => kivraPlayer.tiles());
        assert.equal(t.level, t.levels - 1, label);
        assert.ok(fov < 10, label);
        assert.ok(contrast > 40, label);
      } else {
        assert.ok(contrast < 12, label);
      }
    } finally {
      await page.close();
    }
  }
});

// What the page's own scripts (the player's modules and the generated tour code) name of
// the 3D library.
function libraryNamesThePageUses(pageScripts) {
  const texts = [pageScripts];
  const player = path.join(sourceDir, 'assets/player/src');
  for (const f of fs.readdirSync(player, { recursive: true })) {
    if (String(f).endsWith('.js') && String(f) !== 'three.js') texts.push(fs.readFileSync(path.join(player, String(f)), 'utf8'));
  }
  const names = new Set();
  for (const t of texts) {
    for (const m of t.matchAll(/\bTHREE\.([A-Z][A-Za-z0-9]*)/g)) names.add(m[1]);
    for (const m of t.matchAll(/import\s*\{([^}]*)\}\s*from\s*'three'/g)) {
      for (const n of m[1].split(',')) if (/^[A-Z]/.test(n.trim())) names.add(n.trim().split(/\s+as\s+/)[0]);
    }
  }
  return [...names].sort();
}

test('before the first picture the page loads at most a third of the unminified 3D library; the rest follows', async () => {
  const page = await browser.newPage();
  const scripts = [];
  page.on('request', (r) => { if (r.resourceType() === 'script') scripts.push(new URL(r.url()).pathname); });
  try {
    // The rest of the library waits until the first picture has been measured.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/lib/three/three.all.js', async (route) => { await held; await route.continue(); });
    await page.goto(server.url + 'index.html');
    await shown(page);
    const before = [...new Set(scripts)];
    const inline = await page.evaluate(() => Array.from(document.scripts).filter((s) => !s.src)
      .reduce((n, s) => n + new TextEncoder().encode(s.text).length, 0));
    const files = before.filter((p) => !p.endsWith('/three.all.js'))
      .reduce((n, p) => n + fs.statSync(path.join(folder, decodeURIComponent(p))).size, 0);
    const three = path.join(sourceDir, 'node_modules/three/build');
    const today = fs.statSync(path.join(three, 'three.module.js')).size + fs.statSync(path.join(three, 'three.core.js')).size;
    const label = `${files} B of script files (${before.join(', ')}) + ${inline} B inline vs ${today} B`;
    assert.ok(before.some((p) => p.endsWith('/lib/three/three.shared.js')), label);
    assert.ok(files + inline <= today / 3, label);

    // Everything the page's own scripts name is in the first part.
    // (The fixture's hotspot script, which may use the whole library, is not the page's own.)
    const pageScripts = (await page.evaluate(() => Array.from(document.scripts).map((s) => s.text).join('\n')))
      .split(document.panoramas[1].hotspots[0].js).join('');
    const names = libraryNamesThePageUses(pageScripts);
    assert.ok(names.includes('WebGLRenderer') && names.includes('MeshStandardMaterial') && names.length > 25, names.join());
    assert.deepEqual(await page.evaluate((n) => n.filter((k) => !(k in THREE)), names), []);
    assert.equal(await page.evaluate(() => 'TorusKnotGeometry' in THREE), false, 'the whole library came first');

    release();
    await page.waitForFunction(() => 'TorusKnotGeometry' in THREE, null, { timeout: 60000 });
    // One library: the rest's classes build on the first part's.
    assert.equal(await page.evaluate(() => new THREE.TorusKnotGeometry() instanceof THREE.BufferGeometry), true);
    // The fixture's hotspot has no icon of its own (images/ answers 404); nothing else may fail.
    assert.deepEqual(page.kivraErrors.filter((e) => !e.includes('/images/"')), []);
  } finally {
    await page.close();
  }
});

test('a hotspot script run before the rest of the 3D library has arrived waits for it', async () => {
  const page = await browser.newPage();
  try {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/lib/three/three.all.js', async (route) => { await held; await route.continue(); });
    await page.goto(server.url + 'index.html#pano=smooth.jpg');
    await page.waitForFunction(() => window.kivraPlayer && kivraPlayer.booted() && kivraPlayer.current() === 'smooth.jpg' &&
      kivraPlayer.hotspots().length === 1, null, { timeout: 180000 });
    await page.evaluate(() => kivraPlayer.activate(kivraPlayer.hotspots()[0]));
    await nextFrames(page, 3);
    assert.equal(await page.evaluate(() => window.knotIsGeometry), undefined);
    release();
    await page.waitForFunction(() => window.knotIsGeometry !== undefined, null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => window.knotIsGeometry), true);
    // The fixture's hotspot has no icon of its own (images/ answers 404); nothing else may fail.
    assert.deepEqual(page.kivraErrors.filter((e) => !e.includes('/images/"')), []);
  } finally {
    await page.close();
  }
});

test('a link to a close view of a panorama with tiles opens that close', async () => {
  const page = await browser.newPage();
  try {
    await page.goto(server.url + 'index.html#pano=lines.jpg&yaw=0&pitch=0&fov=5');
    await shown(page);
    const { fov, closest } = await page.evaluate(() => ({ fov: controls.fov, closest: controls.minFov }));
    // As close as the finest tiles allow (a photo pixel on 2 screen pixels), not the 30° of a single picture.
    assert.ok(fov < 10 && Math.abs(fov - closest) < 0.01, `fov ${fov}, closest ${closest}`);
    assert.equal(await page.evaluate(() => kivraPlayer.current()), 'lines.jpg');
    assert.deepEqual(page.kivraErrors, []);
  } finally {
    await page.close();
  }
});
