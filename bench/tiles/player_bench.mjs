// The tour player with tiles against today's player (single picture, unminified three)
// and an open viewer from npm (Photo Sphere Viewer, with its plain equirectangular adapter
// and with its equirectangular tiles adapter on tiles cut by vips), in one run, in headless
// Chromium at 1280 x 800:
//   - script bytes before the first picture
//   - first view (loading screen gone / viewer ready) and, for tiles, the first sharp view
//   - 95th percentile frame time while dragging
//   - with the network throttled to 20 Mbit/s: time to the first sharp view at fov 75 and
//     the bytes loaded by then, tiles vs the single picture
// Figures are printed as ratios against the baselines of the same run.
//
//   node bench/tiles/player_bench.mjs [--sizes 8192,16384] [--runs 3]
// Needs: build/kivra (scripts/build.sh), the `vips` tool, /usr/bin/chromium, npm ci.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '../..');
const kivra = process.env.KIVRA_BIN || path.join(source, 'build', 'kivra');
const nodeModules = path.join(source, 'node_modules');
// The template page as it was before tiles and minification (its player and importmap).
const BASELINE_COMMIT = process.env.KIVRA_BASELINE_COMMIT || 'aa42a60';

const args = process.argv.slice(2);
const opt = (name, def) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : def; };
const sizes = opt('--sizes', '8192,16384').split(',').map(Number);
const runs = Number(opt('--runs', '3'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-player-bench-'));

function vips(...a) { execFileSync('vips', a, { stdio: ['ignore', 'ignore', 'inherit'] }); }

// A photo-like picture: smooth noise, so it compresses like a photo.
function makePhoto(width, file) {
  const f = (n) => path.join(work, n);
  vips('gaussnoise', f('n.v'), String(width / 8), String(width / 16), '--sigma', '60', '--mean', '128');
  vips('resize', f('n.v'), f('b.v'), '8');
  vips('cast', f('b.v'), f('c.v'), 'uchar');
  vips('bandjoin', `${f('c.v')} ${f('c.v')} ${f('c.v')}`, f('d.v'));
  vips('jpegsave', f('d.v'), file, '--Q', '85');
  for (const n of ['n.v', 'b.v', 'c.v', 'd.v']) fs.rmSync(f(n));
}

function run(cmd, a) {
  const r = spawnSync(cmd, a, { encoding: 'utf8', env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  if (r.status !== 0) throw new Error(`${cmd} ${a.join(' ')}: ${r.stdout}${r.stderr}`);
  return r.stdout;
}

function makeTour(photo, photoWidth, kind) {
  const parent = fs.mkdtempSync(path.join(work, kind + '-'));
  const folder = run(kivra, ['new', parent, 'Bench']).trim();
  fs.copyFileSync(photo, path.join(folder, 'panoramas', 'pano.jpg'));
  const kvr = JSON.parse(fs.readFileSync(path.join(folder, 'KVRProject.kvr'), 'utf8'));
  kvr.panoramas = [{ panofile: 'pano.jpg', hotspots: [] }];
  kvr.settings.firstpanorama = 'pano.jpg';
  fs.writeFileSync(path.join(folder, 'KVRProject.kvr'), JSON.stringify(kvr, null, 2));
  if (kind === 'before') {
    for (const f of ['three.module.js', 'three.core.js']) {
      fs.copyFileSync(path.join(nodeModules, 'three/build', f), path.join(folder, 'lib/three', f));
    }
  }
  if (kind === 'psv' || kind === 'psvtiles') {
    const dir = path.join(folder, 'psv');
    fs.mkdirSync(dir);
    fs.copyFileSync(path.join(nodeModules, '@photo-sphere-viewer/core/index.module.js'), path.join(dir, 'psv.js'));
    fs.copyFileSync(path.join(nodeModules, '@photo-sphere-viewer/core/index.css'), path.join(dir, 'psv.css'));
    for (const f of ['three.module.js', 'three.core.js']) fs.copyFileSync(path.join(nodeModules, 'three/build', f), path.join(dir, f));
    let adapter = '';
    let panorama = `'panoramas/pano.jpg'`;
    if (kind === 'psvtiles') {
      // The photo cut for the tiles adapter: a whole small picture, then levels of 512-px
      // tiles (columns and rows powers of two, as the adapter requires).
      fs.copyFileSync(path.join(nodeModules, '@photo-sphere-viewer/equirectangular-tiles-adapter/index.module.js'),
        path.join(dir, 'tiles.js'));
      const t = path.join(folder, 'psvtiles');
      fs.mkdirSync(t);
      vips('thumbnail', photo, path.join(t, 'base.jpg[Q=85,strip]'), '2048');
      const levels = [];
      for (let w = photoWidth; w >= 2048; w /= 2) {
        const cols = 2 ** Math.round(Math.log2(w / 512));
        const scaled = path.join(work, 'level.v');
        vips('resize', photo, scaled, String(w / photoWidth));
        vips('dzsave', scaled, path.join(t, String(w)), '--layout', 'google', '--depth', 'one',
          '--tile-size', String(w / cols), '--skip-blanks', '-1', '--suffix', '.jpg[Q=85,strip]');
        fs.rmSync(scaled);
        levels.unshift({ width: w, cols, rows: cols / 2 });
      }
      // The adapter numbers the levels from the narrowest.
      adapter = `adapter: EquirectangularTilesAdapter,`;
      panorama = `{ baseUrl: 'psvtiles/base.jpg', levels: ${JSON.stringify(levels)},
    tileUrl: (col, row, level) => 'psvtiles/' + ${JSON.stringify(levels.map((l) => l.width))}[level] + '/0/' + row + '/' + col + '.jpg' }`;
    }
    fs.writeFileSync(path.join(folder, 'psv.html'), `<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="psv/psv.css"><style>html,body,#v{margin:0;width:100%;height:100%}</style>
<script type="importmap">{"imports":{"three":"./psv/three.module.js","@photo-sphere-viewer/core":"./psv/psv.js"}}</script></head><body><div id="v"></div>
<script type="module">
import { Viewer } from './psv/psv.js';
${kind === 'psvtiles' ? "import { EquirectangularTilesAdapter } from './psv/tiles.js';" : ''}
window.benchViewer = new Viewer({ container: 'v', ${adapter} panorama: ${panorama}, navbar: false,
  minFov: 30, maxFov: 90, defaultZoomLvl: 25, mousewheel: false });
window.benchViewer.addEventListener('ready', () => requestAnimationFrame(() => { window.benchShown = performance.now(); }), { once: true });
</script></body></html>`);
  }
  const out = run(kivra, ['build', folder]);
  if (kind === 'before') {
    // A build brings an older player up to date, so the page of the baseline gets the
    // tour's generated regions afterwards, as it had them when it was current.
    let page = execFileSync('git', ['-C', source, 'show', `${BASELINE_COMMIT}:assets/template/index.html`], { encoding: 'utf8' });
    const built = fs.readFileSync(path.join(folder, 'index.html'), 'utf8');
    for (const [start, end] of [['<!--projecttitle-->', '<!--projecttitle-end-->'],
      ['<!--loadingtext-->', '<!--loadingtext-end-->'], ['/*initfunction*/', '/*initfunction-end*/'],
      ['/*panoramas*/', '/*panoramas-end*/'], ['/*customjs*/', '/*customjs-end*/']]) {
      const region = (text) => {
        const s = text.indexOf(start);
        const e = s < 0 ? -1 : text.indexOf(end, s + start.length);
        if (e < 0) throw new Error(`the region ${start} is missing`);
        return [s + start.length, e];
      };
      const [bs, be] = region(built);
      const [ps, pe] = region(page);
      page = page.slice(0, ps) + built.slice(bs, be) + page.slice(pe);
    }
    fs.writeFileSync(path.join(folder, 'index.html'), page);
  }
  return { folder, out };
}

function serve(folder) {
  return new Promise((resolve, reject) => {
    const child = execServe(folder);
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const nl = text.indexOf('\n');
      if (nl >= 0) resolve({ url: text.slice(0, nl).trim().replace(/\/?$/, '/'), close: () => child.kill('SIGTERM') });
    });
    child.on('exit', (c) => reject(new Error('kivra serve ended ' + c)));
  });
}
import { spawn } from 'node:child_process';
function execServe(folder) {
  return spawn(kivra, ['serve', folder], { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
}

const percentile = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
const median = (xs) => percentile(xs, 0.5);

// One page load: times (ms from navigation start), bytes, script bytes, drag frame times.
async function measure(context, url, { throttle, drag = true, options, untilIdle = false }) {
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (throttle) {
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency: 20, downloadThroughput: (20e6 / 8), uploadThroughput: (20e6 / 8),
    });
  }
  const responses = new Map();
  const done = [];
  const inFlight = new Set();
  let documentSent = null;
  cdp.on('Network.requestWillBeSent', (e) => {
    inFlight.add(e.requestId);
    if (documentSent === null && e.type === 'Document') documentSent = e.timestamp;
  });
  cdp.on('Network.responseReceived', (e) => responses.set(e.requestId, e.type));
  cdp.on('Network.loadingFinished', (e) => {
    inFlight.delete(e.requestId);
    done.push({ type: responses.get(e.requestId), bytes: e.encodedDataLength, t: e.timestamp });
  });
  cdp.on('Network.loadingFailed', (e) => inFlight.delete(e.requestId));
  if (options) await page.addInitScript((o) => { window.kivraPlayerOptions = o; }, options);
  // Marks, in page time, when the first view and the first sharp view were on screen.
  await page.addInitScript(() => {
    const tick = () => {
      const o = document.getElementById('overlay');
      if (!window.benchShown && o && o.classList.contains('kv-done') && window.kivraPlayer && kivraPlayer.booted()) window.benchShown = performance.now();
      if (window.benchShown && !window.benchSharp && window.kivraPlayer) {
        const t = kivraPlayer.tiles && kivraPlayer.tiles();
        if (!t || t.sharp) window.benchSharp = performance.now();
      }
      if (!window.benchSharp || !window.benchShown) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => window.benchShown && (window.benchSharp || window.benchViewer), null, { timeout: 300000 });
  const marks = await page.evaluate(() => ({ shown: window.benchShown, sharp: window.benchSharp || window.benchShown }));
  if (untilIdle) {
    // A viewer that does not say when its view is sharp: the view is sharp when the last
    // request it made after its first view has arrived and nothing was asked for 1 s.
    let quietSince = Date.now();
    while (Date.now() - quietSince < 1000) {
      await new Promise((r) => setTimeout(r, 100));
      if (inFlight.size) quietSince = Date.now();
    }
    const last = Math.max(...done.map((d) => d.t));
    marks.sharp = Math.max(marks.shown, (last - documentSent) * 1000);
  }
  // Page time (ms) of a CDP timestamp (seconds on the monotonic clock).
  const pageTime = (t) => (t - documentSent) * 1000;
  const inline = await page.evaluate(() => Array.from(document.scripts).filter((s) => !s.src)
    .reduce((n, s) => n + new TextEncoder().encode(s.text).length, 0));
  // Script bytes the page loaded before its first picture (network bytes: uncompressed here).
  const scriptBytes = done.filter((d) => d.type === 'Script' && pageTime(d.t) <= marks.shown + 1)
    .reduce((n, d) => n + d.bytes, 0) + inline;
  const bytes = done.filter((d) => pageTime(d.t) <= marks.sharp + 1).reduce((n, d) => n + d.bytes, 0);
  let p95 = null;
  if (drag) {
    await page.evaluate(() => { window.benchFrames = []; let last = performance.now();
      const f = (t) => { window.benchFrames.push(t - last); last = t; if (window.benchFrames.length < 100000) requestAnimationFrame(f); };
      requestAnimationFrame(f); });
    await page.mouse.move(640, 400);
    await page.mouse.down();
    for (let i = 0; i < 90; i++) await page.mouse.move(640 - i * 8, 400 + Math.sin(i / 10) * 60, { steps: 1 });
    await page.mouse.up();
    const frames = await page.evaluate(() => window.benchFrames.slice(1));
    p95 = percentile(frames, 0.95);
  }
  await page.close();
  return { shown: marks.shown, sharp: marks.sharp, bytes, scriptBytes, p95 };
}

async function main() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'] });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const rows = [];
  try {
    for (const width of sizes) {
      const photo = path.join(work, `pano${width}.jpg`);
      makePhoto(width, photo);
      const tours = { after: makeTour(photo, width, 'after'), before: makeTour(photo, width, 'before'),
        psv: makeTour(photo, width, 'psv'), psvtiles: makeTour(photo, width, 'psvtiles') };
      const servers = {};
      for (const [k, t] of Object.entries(tours)) servers[k] = await serve(t.folder);
      const cases = [
        ['kivra tiles', servers.after.url + 'index.html', {}],
        ['kivra single picture (today)', servers.before.url + 'index.html', {}],
        ['photo sphere viewer', servers.psv.url + 'psv.html', {}],
        ['photo sphere viewer, tiles', servers.psvtiles.url + 'psv.html', { untilIdle: true }],
        ['kivra tiles, 20 Mbit/s', servers.after.url + 'index.html', { throttle: true, drag: false }],
        ['kivra single picture, 20 Mbit/s', servers.after.url + 'index.html', { throttle: true, drag: false, options: { tiles: false } }],
      ];
      for (const [name, url, o] of cases) {
        const results = [];
        for (let r = 0; r < runs; r++) results.push(await measure(context, url, o));
        rows.push({ width, name,
          shown: median(results.map((x) => x.shown)), sharp: median(results.map((x) => x.sharp)),
          p95: results[0].p95 === null ? null : median(results.map((x) => x.p95)),
          bytes: median(results.map((x) => x.bytes)), scriptBytes: median(results.map((x) => x.scriptBytes)) });
      }
      for (const s of Object.values(servers)) s.close();
    }
  } finally {
    await browser.close();
  }
  const kb = (b) => (b / 1024).toFixed(0) + ' KiB';
  console.log('"sharp": the view at full detail for the screen; "bytes": loaded by then; "script": script bytes before the first picture');
  console.log('width  case                                first view  sharp view  p95 frame  bytes     script');
  for (const r of rows) {
    console.log(`${String(r.width).padEnd(6)} ${r.name.padEnd(35)} ${r.shown.toFixed(0).padStart(7)} ms ${r.sharp.toFixed(0).padStart(7)} ms ` +
      `${r.p95 === null ? '      -' : r.p95.toFixed(1).padStart(7)} ms ${kb(r.bytes).padStart(9)} ${kb(r.scriptBytes).padStart(9)}`);
  }
  console.log('\nratios, Kivra with tiles against each baseline of this run (below 1: Kivra is ahead):');
  const ratio = (a, b) => (a / b).toFixed(2);
  for (const width of sizes) {
    const get = (n) => rows.find((r) => r.width === width && r.name === n);
    const tiles = get('kivra tiles'), today = get('kivra single picture (today)');
    const psv = get('photo sphere viewer'), psvTiles = get('photo sphere viewer, tiles');
    const tt = get('kivra tiles, 20 Mbit/s'), ts = get('kivra single picture, 20 Mbit/s');
    console.log(`${width}:`);
    console.log(`  script bytes before the first picture, after / today: ${ratio(tiles.scriptBytes, today.scriptBytes)} (goal <= 0.33)`);
    console.log(`  first view:  / today ${ratio(tiles.shown, today.shown)}, / psv ${ratio(tiles.shown, psv.shown)}, / psv tiles ${ratio(tiles.shown, psvTiles.shown)}`);
    console.log(`  sharp view:  / today ${ratio(tiles.sharp, today.sharp)}, / psv ${ratio(tiles.sharp, psv.sharp)}, / psv tiles ${ratio(tiles.sharp, psvTiles.sharp)}`);
    console.log(`  bytes:       / today ${ratio(tiles.bytes, today.bytes)}, / psv ${ratio(tiles.bytes, psv.bytes)}, / psv tiles ${ratio(tiles.bytes, psvTiles.bytes)}`);
    console.log(`  p95 frame:   / today ${ratio(tiles.p95, today.p95)}, / psv ${ratio(tiles.p95, psv.p95)}, / psv tiles ${ratio(tiles.p95, psvTiles.p95)}`);
    console.log(`  20 Mbit/s, fov 75, tiles / single picture: sharp ${ratio(tt.sharp, ts.sharp)} (goal <= 0.25), ` +
      `bytes by then ${ratio(tt.bytes, ts.bytes)} (goal <= 0.25)`);
  }
  fs.rmSync(work, { recursive: true, force: true });
}

main().catch((err) => { console.error(err); fs.rmSync(work, { recursive: true, force: true }); process.exit(1); });
