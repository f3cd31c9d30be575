// Screenshots of a 16384 x 8192 panorama shown from tiles, at the closest zoom: the 1-px
// columns and labels straight ahead, a cube edge, the zenith; and the same places from the
// single picture reduced to the 4096 texture limit, for comparison. Not a test; run by hand:
//   node tests/web/tile_screenshots.mjs OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, nextFrames } from './support/browser.mjs';
import { gridPhoto } from './support/tile_photos.mjs';
import { buildProject, makeProject, openTour } from './support/tour.mjs';

const out = path.resolve(process.argv[2] || 'tile-shots');
fs.mkdirSync(out, { recursive: true });
const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
const maker = await browser.newPage();
const photo = await gridPhoto(maker, { width: 16384, height: 8192 });
await maker.close();
const folder = makeProject({
  document: {
    title: 'Tiles 16K', panoramas: [{ panofile: 'big.jpg', hotspots: [] }], threedeescenes: [], tourmap: '',
    settings: { description: '', loadingtext: 'Loading...', firstpanorama: 'big.jpg' },
  },
  files: { 'panoramas/big.jpg': photo },
});
console.log(buildProject(folder));
const places = [['lines', -0.12, -0.04], ['edge-45', Math.PI / 4, 0.1], ['zenith', 0.3, 1.55]];
for (const [label, options] of [['tiles', undefined], ['single-4096', { tiles: false, maxTextureSize: 4096 }]]) {
  const tour = await openTour(browser, folder, {
    keepFolder: true,
    beforeLoad: options ? (p) => p.addInitScript((o) => { window.kivraPlayerOptions = o; }, options) : undefined,
  });
  for (const [name, yaw, pitch] of places) {
    for (const zoom of ['closest', 'fov75']) {
      const fov = await tour.page.evaluate(({ yaw, pitch, zoom }) => {
        controls.lookAt(yaw, pitch);
        controls.zoomTo(zoom === 'closest' ? 1 : 75);
        kivraPlayer.requestRender();
        return controls.fov;
      }, { yaw, pitch, zoom });
      await nextFrames(tour.page, 2);
      await tour.page.waitForFunction(() => { const t = kivraPlayer.tiles(); return !t || t.sharp; }, null, { timeout: 120000 });
      await nextFrames(tour.page, 4);
      const file = path.join(out, `${label}-${name}-${zoom}.png`);
      await tour.page.screenshot({ path: file });
      console.log(file, `fov ${fov.toFixed(1)}`, JSON.stringify(await tour.page.evaluate(() => kivraPlayer.tiles())));
    }
  }
  await tour.close();
}
fs.rmSync(path.dirname(folder), { recursive: true, force: true });
await browser.close();
