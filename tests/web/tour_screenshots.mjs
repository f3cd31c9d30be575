// Screenshots of a built sample tour, to look at: node tests/web/tour_screenshots.mjs [out-folder]
// (not a test). Writes loading.png, main.png, overlay.png and map.png.
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, nextFrames } from './support/browser.mjs';
import { makePng } from './support/png.mjs';
import { buildProject, directionFor, makeProject, newProjectDocument, openTour, waitForPanoramaShown } from './support/tour.mjs';

const out = path.resolve(process.argv[2] || 'tour-screenshots');
fs.mkdirSync(out, { recursive: true });

// A simple floor plan: pale paper, walls as dark rectangles.
function floorPlan(width, height) {
  const rooms = [[40, 40, 560, 460], [600, 40, 960, 300], [600, 300, 960, 460]];
  return makePng(width, height, (y, row) => {
    for (let x = 0; x < width; x++) {
      let c = [236, 232, 222];
      for (const [x0, y0, x1, y1] of rooms) {
        const onWall = x >= x0 && x <= x1 && y >= y0 && y <= y1 &&
          (x - x0 < 8 || x1 - x < 8 || y - y0 < 8 || y1 - y < 8);
        if (onWall) c = [60, 64, 72];
      }
      row[x * 3] = c[0]; row[x * 3 + 1] = c[1]; row[x * 3 + 2] = c[2];
    }
  });
}

const pos = (yaw, pitch) => directionFor(yaw * Math.PI / 180, pitch * Math.PI / 180).map((c) => (c * 400).toFixed(4)).join(',');
const doc = newProjectDocument('Villa Sample Tour');
doc.settings.description = 'A sample tour: drag to look around, click the markers.';
doc.settings.loadingtext = 'Loading the villa…';
doc.panoramas = [{
  panofile: 'testpanorama.jpg',
  hotspots: [
    { hotspotid: 'h1', title: 'Info', position: pos(22, 6), icon: 'info.png', actions: [{ type: 1, target: 'images/plan.png' }] },
    { hotspotid: 'h2', title: 'Go', position: pos(-28, -12), icon: 'arrow.png', actions: [{ type: 0, target: 'testpanorama.jpg' }] },
  ],
}];
doc.tourmap = {
  image: 'images/plan.png', scale: 0.75, anchor: 'center',
  hotspots: [
    { image: 'images/pin.png', posX: 30, posY: 50, actions: [], destpano: 'testpanorama.jpg' },
    { image: 'images/pin.png', posX: 78, posY: 35, actions: [], destpano: '' },
  ],
};

const folder = makeProject({ document: doc, files: { 'images/plan.png': floorPlan(1000, 500) } });
console.log(buildProject(folder).trim());
const browser = await launchBrowser();
try {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const tour = await openTour(browser, folder, {
    waitForPanorama: false,
    keepFolder: true,
    beforeLoad: (page) => page.route('**/panoramas/**', async (route) => { await held; await route.continue(); }),
  });
  const { page } = tour;
  await page.waitForFunction(() => window.kivraPlayer && kivraPlayer.booted());
  await page.screenshot({ path: path.join(out, 'loading.png') });
  release();
  await waitForPanoramaShown(page);
  await page.screenshot({ path: path.join(out, 'main.png') });
  await page.evaluate(() => __kivraShowOverlay('image', 'images/plan.png'));
  await page.waitForFunction(() => document.querySelector('#__kivraOverlay img')?.complete);
  await page.screenshot({ path: path.join(out, 'overlay.png') });
  await page.evaluate(() => __kivraCloseOverlay());
  await page.click('#tmtoggle');
  await page.waitForFunction(() => document.getElementById('tmwrapper')?.style.visibility === 'visible');
  await nextFrames(page);
  await page.screenshot({ path: path.join(out, 'map.png') });
  await page.keyboard.press('Escape');
  await page.click('#kv-info');
  await page.screenshot({ path: path.join(out, 'info.png') });
  console.log('console errors:', page.kivraErrors);
  await tour.close();
} finally {
  fs.rmSync(path.dirname(folder), { recursive: true, force: true });
  await browser.close();
}
console.log('screenshots in', out);
