// The tour player with tiles against today's player (single picture, unminified three)
// and an open viewer from npm (Photo Sphere Viewer, with its plain equirectangular adapter
// and with its equirectangular tiles adapter on tiles cut by vips), in one run, in headless
// Chromium at 1280 x 800, every viewer measured the same way, on what it draws (the centre
// of each frame it draws, read back in the page, view_check.mjs):
//   - first view: the first frame showing the panorama
//   - sharp view: the first frame whose centre matches the photo reprojected at the
//     screen's density (see below for the threshold)
//   - bytes and script bytes loaded by the first view, bytes loaded by the sharp view
//   - 95th percentile frame time while dragging
//   - with the network throttled to 20 Mbit/s: first and sharp view, tiles vs the single
//     picture and vs the peer's tiles
// The cases run interleaved (each round measures every case once, in the same order).
// Figures are medians of the rounds, also printed as ratios against the baselines of the
// same run. BENCH_CROPS=<folder> keeps the centres of the first, sharp and settled frames
// of the first round (and the reference) as PNGs, to look at; BENCH_TRACE=1 prints every
// frame's figures; BENCH_ONLY=<case> runs one case.
//
//   node bench/tiles/player_bench.mjs [--sizes 8192,16384] [--runs 5]
// Needs: build/kivra (scripts/build.sh), the `vips` tool, /usr/bin/chromium, npm ci.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { compare, referenceCentre, samplerScript } from './view_check.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '../..');
const kivra = process.env.KIVRA_BIN || path.join(source, 'build', 'kivra');
const nodeModules = path.join(source, 'node_modules');
// The template page as it was before tiles and minification (its player and importmap).
const BASELINE_COMMIT = process.env.KIVRA_BASELINE_COMMIT || 'aa42a60';

const args = process.argv.slice(2);
const opt = (name, def) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : def; };
const sizes = opt('--sizes', '8192,16384').split(',').map(Number);
const runs = Number(opt('--runs', '5'));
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

// What every viewer is measured by: the centre of its screen, read back in the page right
// after each frame it draws (view_check.mjs), against the photo reprojected at the screen's
// density.
//   - first view: the first frame whose centre shows the panorama (correlation with the
//     reference >= SHOWN_CORRELATION) while the viewer's loading screen lets it through
//     (not fully opaque: it is going or gone);
//   - sharp view: the first frame, from the first view on, whose centre is closer to the
//     reference than the photo at half the screen's density is (a level one step too
//     coarse), with the loading screen gone: within the midpoint of the differences of the
//     photo resampled to the screen's density and to half of it, shown the same way
//     (SHARP_ERROR grey levels instead, if set).
// The yardstick is checked in every run: each viewer's settled screen (the last frame once
// nothing was loaded for QUIET_MS) is printed next to the threshold and must be within it.
const VIEWPORT = { width: 1280, height: 800 };
const FOV = 75;
const CENTRE = 256;
const SHOWN_CORRELATION = 0.5;
const SHARP_ERROR = process.env.SHARP_ERROR ? Number(process.env.SHARP_ERROR) : null;
const QUIET_MS = Number(process.env.BENCH_QUIET_MS || 3000);
const ONLY = process.env.BENCH_ONLY;   // a case name to run alone, while tuning
const CROPS = process.env.BENCH_CROPS;  // a folder for the centres of the first, sharp and settled frames

// The first view and the sharp view of a page load: the moments the frame on screen (the
// last one drawn) shows the panorama, resp. is sharp, while the loading screen (whose
// opacity is known at each frame and at each of its own changes) lets it through, resp. is
// gone. Each is { t, frame }.
function firstViews({ samples, covers }, sharpError) {
  const events = [...samples.map((s) => ({ t: s.t, frame: s, cover: s.cover })), ...covers.map((c) => ({ t: c.t, cover: c.cover }))]
    .sort((a, b) => a.t - b.t);
  let frame = null, shown = null, sharp = null;
  for (const e of events) {
    if (e.frame) frame = e.frame;
    if (!frame) continue;
    if (!shown && frame.correlation >= SHOWN_CORRELATION && e.cover < 0.99) shown = { t: e.t, frame };
    if (shown && !sharp && frame.error <= sharpError && e.cover < 0.01) sharp = { t: e.t, frame };
  }
  const last = events[events.length - 1];
  return { shown, sharp, cover: last ? last.cover : 1 };
}

// A grey picture as a PNG (through a PGM, which vips reads).
function saveGrey(file, luma, size) {
  const pgm = file.replace(/\.png$/, '.pgm');
  fs.writeFileSync(pgm, Buffer.concat([Buffer.from(`P5\n${size} ${size}\n255\n`), Buffer.from(luma)]));
  vips('copy', pgm, file);
  fs.rmSync(pgm);
}

// One page load: times (ms from navigation start), bytes, script bytes, drag frame times.
async function measure(context, url, reference, sharpError, { throttle, drag = true, options, cover, label, keepCrops }) {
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
  await page.addInitScript(samplerScript({ size: CENTRE, reference: Array.from(reference, (v) => Math.round(v * 10) / 10), cover }));
  // Page time (ms) of a CDP timestamp (seconds on the monotonic clock).
  const pageTime = (t) => (t - documentSent) * 1000;
  await page.goto(url, { waitUntil: 'commit' });
  // The frames until the panorama is on screen, its loading screen gone, and nothing was
  // loaded for a while.
  const deadline = Date.now() + 180000;
  let quietSince = Date.now();
  let screen = null;
  for (;;) {
    await page.waitForTimeout(200);
    screen = await page.evaluate(() => window.benchScreen || { samples: [], covers: [] });
    const views = firstViews(screen, sharpError);
    const onScreen = views.shown && views.cover < 0.01;
    if (inFlight.size || !onScreen) quietSince = Date.now();
    if (Date.now() - quietSince > QUIET_MS || Date.now() > deadline) break;
  }
  await page.evaluate(() => { window.benchScreen.sampling = false; });
  const { shown, sharp } = firstViews(screen, sharpError);
  const { samples } = screen;
  const settled = samples[samples.length - 1];
  if (!settled) throw new Error(`${url}: no frame was drawn`);
  if (samples.some((s) => s.width !== VIEWPORT.width || s.height !== VIEWPORT.height)) {
    throw new Error(`${url}: the page drew at ${settled.width} x ${settled.height}, not at the screen's size`);
  }
  if (process.env.BENCH_TRACE) {
    console.log(`  ${label}:`);
    for (const s of samples) console.log(`    ${s.t.toFixed(0)} ms: error ${s.error.toFixed(2)}, correlation ${s.correlation.toFixed(3)}, loading screen ${s.cover.toFixed(2)}`);
    console.log('    loading screen: ' + screen.covers.map((c) => `${c.t.toFixed(0)} ms ${c.cover}`).join(', '));
    console.log(`    first view ${shown ? shown.t.toFixed(0) : '-'} ms, sharp ${sharp ? sharp.t.toFixed(0) : '-'} ms`);
  }
  if (!sharp) console.warn(`  ${label}: never within ${sharpError.toFixed(2)} grey levels (settled screen ${settled.error.toFixed(2)})`);
  if (CROPS && keepCrops) {
    for (const [what, s] of Object.entries({ first: shown && shown.frame, sharp: sharp && sharp.frame, settled })) {
      if (!s) continue;
      const luma = await page.evaluate((i) => Array.from(window.benchScreen.crops[i]), s.crop);
      saveGrey(path.join(CROPS, `${label.replace(/[^a-z0-9]+/gi, '-').replace(/-$/, '')}-${what}.png`), luma, CENTRE);
    }
  }
  const inline = await page.evaluate(() => Array.from(document.scripts).filter((s) => !s.src)
    .reduce((n, s) => n + new TextEncoder().encode(s.text).length, 0));
  // Script bytes and all bytes the page loaded before its first view, and by its sharp view
  // (network bytes: uncompressed here).
  const shownAt = shown ? shown.t : Infinity, sharpAt = sharp ? sharp.t : Infinity;
  const scriptBytes = done.filter((d) => d.type === 'Script' && pageTime(d.t) <= shownAt)
    .reduce((n, d) => n + d.bytes, 0) + inline;
  const shownBytes = done.filter((d) => pageTime(d.t) <= shownAt).reduce((n, d) => n + d.bytes, 0);
  const bytes = done.filter((d) => pageTime(d.t) <= sharpAt).reduce((n, d) => n + d.bytes, 0);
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
  return { shown: shown ? shown.t : Infinity, sharp: sharp ? sharp.t : Infinity, settled: settled.error, shownBytes, bytes, scriptBytes, p95 };
}

async function main() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'] });
  const context = await browser.newContext({ viewport: VIEWPORT });
  const rows = [];
  const coarse = {}, sharpError = {};
  try {
    for (const width of sizes) {
      const photo = path.join(work, `pano${width}.jpg`);
      makePhoto(width, photo);
      const view = { viewport: VIEWPORT, fov: FOV, size: CENTRE };
      const reference = referenceCentre(photo, width, view, work);
      if (CROPS) {
        fs.mkdirSync(CROPS, { recursive: true });
        saveGrey(path.join(CROPS, `${width}-reference.png`), Array.from(reference, (v) => Math.round(v)), CENTRE);
      }
      // The yardstick: the same photo at a fraction of the screen's density (1: as much
      // detail as the screen shows, 0.5: a level one step too coarse), shown as a viewer
      // shows a texture, against the reference.
      const density = (2 * Math.PI * (VIEWPORT.height / 2)) / Math.tan((FOV * Math.PI) / 360);
      coarse[width] = [1, 0.7, 0.5].map((k) => {
        const w = 2 * Math.round((k * density) / 2);
        const small = path.join(work, `coarse${w}.png`);
        vips('resize', photo, small, String(w / width), '--vscale', String(w / 2 / (width / 2)));
        const { error } = compare(referenceCentre(small, w, view, work), reference);
        fs.rmSync(small);
        return { k, error };
      });
      const full = coarse[width][0].error, half = coarse[width][2].error;
      sharpError[width] = SHARP_ERROR ?? (full + half) / 2;
      if (!(sharpError[width] > full && sharpError[width] < half)) {
        console.warn(`  ${width}: the threshold ${sharpError[width].toFixed(2)} does not part full detail (${full.toFixed(2)}) from half (${half.toFixed(2)})`);
      }
      const tours = { after: makeTour(photo, width, 'after'), before: makeTour(photo, width, 'before'),
        psv: makeTour(photo, width, 'psv'), psvtiles: makeTour(photo, width, 'psvtiles') };
      const servers = {};
      for (const [k, t] of Object.entries(tours)) servers[k] = await serve(t.folder);
      // Each viewer's loading screen: Kivra's page-wide one, Photo Sphere Viewer's loader.
      const kivraPage = { cover: '#overlay' }, psvPage = { cover: '.psv-loader-container' };
      const cases = [
        ['kivra tiles', servers.after.url + 'index.html', kivraPage],
        ['kivra single picture (today)', servers.before.url + 'index.html', kivraPage],
        ['photo sphere viewer', servers.psv.url + 'psv.html', psvPage],
        ['photo sphere viewer, tiles', servers.psvtiles.url + 'psv.html', psvPage],
        ['kivra tiles, 20 Mbit/s', servers.after.url + 'index.html', { ...kivraPage, throttle: true, drag: false }],
        ['kivra single picture, 20 Mbit/s', servers.after.url + 'index.html', { ...kivraPage, throttle: true, drag: false, options: { tiles: false } }],
        ['photo sphere viewer, tiles, 20 Mbit/s', servers.psvtiles.url + 'psv.html', { ...psvPage, throttle: true, drag: false }],
      ];
      // Interleaved: each round measures every case once, in the same order, so that a
      // slower stretch of the machine falls on all of them alike.
      const results = cases.map(() => []);
      for (let r = 0; r < runs; r++) {
        for (const [i, [name, url, o]] of cases.entries()) {
          if (ONLY && name !== ONLY) continue;
          results[i].push(await measure(context, url, reference, sharpError[width], { ...o, label: `${width} ${name}`, keepCrops: r === 0 }));
        }
      }
      for (const [i, [name]] of cases.entries()) {
        const rs = results[i];
        if (!rs.length) continue;
        const med = (k) => median(rs.map((x) => x[k]));
        rows.push({ width, name, shown: med('shown'), sharp: med('sharp'), settled: Math.max(...rs.map((x) => x.settled)),
          misses: rs.filter((x) => !Number.isFinite(x.sharp)).length, runs: rs.length,
          p95: rs[0].p95 === null ? null : med('p95'), shownBytes: med('shownBytes'), bytes: med('bytes'), scriptBytes: med('scriptBytes') });
      }
      for (const s of Object.values(servers)) s.close();
    }
  } finally {
    await browser.close();
  }
  const kb = (b) => (Number.isFinite(b) ? (b / 1024).toFixed(0) + ' KiB' : '-');
  console.log(`Every viewer measured on its own screen, ${runs} interleaved rounds, medians (a run that never got sharp counts as ` +
    `the slowest). The centre ${CENTRE} x ${CENTRE} px of each frame, read right after the viewer drew it, against the photo ` +
    `reprojected at the screen's density (${VIEWPORT.width} x ${VIEWPORT.height}, fov ${FOV}):`);
  console.log(`  first view: the first frame showing the panorama (correlation >= ${SHOWN_CORRELATION}, loading screen going or gone)`);
  console.log(`  sharp: the first frame within the threshold (mean absolute difference in grey levels, after a global ` +
    `brightness and contrast fit), loading screen gone; the threshold is ${SHARP_ERROR === null ? 'halfway between the photo at the ' +
    "screen's density and at half of it" : 'SHARP_ERROR'}:`);
  for (const width of sizes) {
    console.log(`    ${width}: threshold ${sharpError[width].toFixed(2)}; the photo at ` +
      coarse[width].map((c) => `${c.k}x the screen's density differs by ${c.error.toFixed(2)}`).join(', '));
  }
  console.log(`  settled: the worst run's last frame, after ${QUIET_MS} ms without loading anything (must be within the threshold)`);
  console.log('  bytes: loaded by the first view / by the sharp view; script: script bytes before the first view');
  console.log('width  case                                   first view  sharp view  settled  p95 frame  bytes (first / sharp)  script');
  for (const r of rows) {
    const ms = (v) => (Number.isFinite(v) ? v.toFixed(0) : '-').padStart(7) + ' ms';
    console.log(`${String(r.width).padEnd(6)} ${r.name.padEnd(38)} ${ms(r.shown)} ${ms(r.sharp)}${r.misses ? `(${r.misses}/${r.runs} never)` : ''} ` +
      `${r.settled.toFixed(2).padStart(7)} ${r.p95 === null ? '      -' : r.p95.toFixed(1).padStart(7)} ms ` +
      `${kb(r.shownBytes).padStart(10)} / ${kb(r.bytes).padStart(10)} ${kb(r.scriptBytes).padStart(8)}`);
  }
  if (ONLY) { fs.rmSync(work, { recursive: true, force: true }); return; }
  console.log('\nratios, Kivra with tiles against each baseline of this run (below 1: Kivra is ahead):');
  const ratio = (a, b) => (a / b).toFixed(2);
  for (const width of sizes) {
    const get = (n) => rows.find((r) => r.width === width && r.name === n);
    const tiles = get('kivra tiles'), today = get('kivra single picture (today)');
    const psv = get('photo sphere viewer'), psvTiles = get('photo sphere viewer, tiles');
    const tt = get('kivra tiles, 20 Mbit/s'), ts = get('kivra single picture, 20 Mbit/s');
    const pt = get('photo sphere viewer, tiles, 20 Mbit/s');
    console.log(`${width}:`);
    console.log(`  script bytes before the first view, after / today: ${ratio(tiles.scriptBytes, today.scriptBytes)} (goal <= 0.33)`);
    console.log(`  first view:  / today ${ratio(tiles.shown, today.shown)}, / psv ${ratio(tiles.shown, psv.shown)}, / psv tiles ${ratio(tiles.shown, psvTiles.shown)}`);
    console.log(`  sharp view:  / today ${ratio(tiles.sharp, today.sharp)}, / psv ${ratio(tiles.sharp, psv.sharp)}, / psv tiles ${ratio(tiles.sharp, psvTiles.sharp)}`);
    console.log(`  bytes by the first view: / today ${ratio(tiles.shownBytes, today.shownBytes)}, / psv ${ratio(tiles.shownBytes, psv.shownBytes)}, / psv tiles ${ratio(tiles.shownBytes, psvTiles.shownBytes)}`);
    console.log(`  bytes by the sharp view: / today ${ratio(tiles.bytes, today.bytes)}, / psv ${ratio(tiles.bytes, psv.bytes)}, / psv tiles ${ratio(tiles.bytes, psvTiles.bytes)}`);
    console.log(`  p95 frame:   / today ${ratio(tiles.p95, today.p95)}, / psv ${ratio(tiles.p95, psv.p95)}, / psv tiles ${ratio(tiles.p95, psvTiles.p95)}`);
    console.log(`  20 Mbit/s, tiles / single picture: sharp ${ratio(tt.sharp, ts.sharp)} (goal <= 0.25), ` +
      `bytes by then ${ratio(tt.bytes, ts.bytes)} (goal <= 0.25)`);
    console.log(`  20 Mbit/s, kivra tiles / psv tiles: first view ${ratio(tt.shown, pt.shown)}, sharp ${ratio(tt.sharp, pt.sharp)}, ` +
      `bytes by then ${ratio(tt.bytes, pt.bytes)}`);
  }
  fs.rmSync(work, { recursive: true, force: true });
}

main().catch((err) => { console.error(err); fs.rmSync(work, { recursive: true, force: true }); process.exit(1); });
