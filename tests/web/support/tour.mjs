// Building and opening tours for the web tests:
//   const folder = makeProject({ document, files })   template + project file + media
//   buildProject(folder)                              runs `kivra build <folder>`
//   const tour = await openTour(browser, folder)      serves it and opens it in Chromium
//   const tour = await openBuiltTour(browser, { document, files })   all three at once
// tour.page is the Playwright page (tour.page.kivraErrors lists console errors);
// tour.close() closes the page and the server and removes the folder.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { nextFrames } from './browser.mjs';
import { kivraBin } from './env.mjs';
import { startKivraServer } from './kivra_server.mjs';

// The project file of a project just created from the template.
export function newProjectDocument(title = 'Test Tour') {
  return {
    title,
    panoramas: [{ panofile: 'testpanorama.jpg', hotspots: [] }],
    threedeescenes: [],
    tourmap: '',
    settings: {
      description: 'New Kivra Virtual Tour Project',
      loadingtext: 'Loading...',
      firstpanorama: 'testpanorama.jpg',
    },
  };
}

// A new project (`kivra new`: the template archive unpacked), then its project file
// replaced by `document` when given (written as JSON; a string is written as it is) and extra
// files added: { 'images/a.png': Buffer | string }. Returns the project folder.
export function makeProject({ document, files = {} } = {}) {
  const parent = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-tour-'));
  const created = runKivra(['new', parent, 'Tour']);
  assert.equal(created.code, 0, `kivra new failed (${created.code}):\n${created.stdout}\n${created.stderr}`);
  const folder = created.stdout.trim();
  if (document !== undefined) {
    const text = typeof document === 'string' ? document : JSON.stringify(document, null, 2);
    fs.writeFileSync(path.join(folder, 'KVRProject.kvr'), text);
  }
  for (const [rel, content] of Object.entries(files)) {
    const target = path.join(folder, rel);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, content);
  }
  return folder;
}

export function runKivra(args) {
  const run = spawnSync(kivraBin, args, { encoding: 'utf8', env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  return { code: run.status, stdout: run.stdout, stderr: run.stderr };
}

// Runs `kivra build` and fails the test when it does not succeed.
export function buildProject(folder) {
  const run = runKivra(['build', folder]);
  assert.equal(run.code, 0, `kivra build failed (${run.code}):\n${run.stdout}\n${run.stderr}`);
  return run.stdout;
}

// Serves `folder` with `kivra serve` and opens its index.html; waits until the main panorama is shown
// unless `waitForPanorama` is false. `beforeLoad(page)` runs before the page loads
// (for page.addInitScript or routes).
export async function openTour(browser, folder, { waitForPanorama = true, beforeLoad, keepFolder = false } = {}) {
  const server = await startKivraServer(folder);
  const page = await browser.newPage();
  if (beforeLoad) await beforeLoad(page);
  // Without waiting for the panorama, do not wait for the load event either: the
  // panorama image is part of it.
  await page.goto(server.url + 'index.html', { waitUntil: waitForPanorama ? 'load' : 'domcontentloaded' });
  if (waitForPanorama) await waitForPanoramaShown(page);
  return {
    page,
    folder,
    url: server.url,
    async close() {
      await page.close();
      await server.close();
      if (!keepFolder) fs.rmSync(path.dirname(folder), { recursive: true, force: true });
    },
  };
}

// Builds a project from `document` and `files` and opens the tour.
export async function openBuiltTour(browser, { document, files, ...options } = {}) {
  const folder = makeProject({ document, files });
  const output = buildProject(folder);
  const tour = await openTour(browser, folder, options);
  tour.buildOutput = output;
  return tour;
}

// The loading screen has faded out and the panorama is drawn.
export async function waitForPanoramaShown(page) {
  await page.waitForFunction(() => {
    const o = document.getElementById('overlay');
    return window.kivraPlayer && kivraPlayer.booted() && o && o.classList.contains('kv-done') &&
      getComputedStyle(o).opacity === '0';
  }, null, { timeout: 30000 });
  await nextFrames(page, 3);
}

// Screen point (CSS pixels) of a direction in the panorama frame, from the camera's
// own angles: forward = (yaw, pitch), right = forward x up, vertical field of view.
export function screenPointFor(dir, { yaw = 0, pitch = 0, fov, width, height }) {
  const norm = (v) => { const l = Math.hypot(...v); return v.map((c) => c / l); };
  const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const forward = [-Math.cos(yaw) * Math.cos(pitch), Math.sin(pitch), -Math.sin(yaw) * Math.cos(pitch)];
  const right = norm(cross(forward, [0, 1, 0]));
  const up = norm(cross(right, forward));
  const p = norm(dir);
  const depth = dot(p, forward);
  if (depth <= 0.05) return null;
  const f = height / (2 * Math.tan((fov * Math.PI) / 360));
  return { x: width / 2 + (dot(p, right) / depth) * f, y: height / 2 - (dot(p, up) / depth) * f };
}

// The unit direction of yaw and pitch (radians) in the panorama frame.
export function directionFor(yaw, pitch) {
  return [-Math.cos(yaw) * Math.cos(pitch), Math.sin(pitch), -Math.sin(yaw) * Math.cos(pitch)];
}
