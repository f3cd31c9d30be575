// Screenshots of the visitor controls, to look at (not a test):
//   node tests/web/tour_visitor_screenshots.mjs [out-folder]
// At 390 x 844 with touch and at 1920 x 1080: the main view, hotspot labels on hover
// (focused) and always, and the panorama list open.
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, nextFrames } from './support/browser.mjs';
import { solidPng } from './support/png.mjs';
import { buildProject, directionFor, makeProject, newProjectDocument, openTour } from './support/tour.mjs';

const out = path.resolve(process.argv[2] || 'tour-visitor-screenshots');
fs.mkdirSync(out, { recursive: true });
const pos = (yaw, pitch) => directionFor(yaw * Math.PI / 180, pitch * Math.PI / 180).map((c) => (c * 400).toFixed(4)).join(',');

function project(labels) {
  const doc = newProjectDocument('Villa Sample Tour');
  doc.settings.description = 'A sample tour: drag to look around, click the markers.';
  doc.settings.hotspotlabels = labels;
  doc.settings.autorotate = { speed: 3, idle: 5 };
  const spots = [
    { hotspotid: 'h1', title: 'Kitchen', position: pos(18, -4), icon: 'arrow.png', actions: [{ type: 0, target: 'second.jpg' }] },
    { hotspotid: 'h2', title: 'About the villa', position: pos(-22, 8), icon: 'info.png', actions: [] },
  ];
  doc.panoramas = [
    { panofile: 'testpanorama.jpg', title: 'Entrance hall', hotspots: spots },
    { panofile: 'second.jpg', title: 'Kitchen', startview: { yaw: 90, pitch: 0, fov: 75 }, hotspots: [] },
    { panofile: 'third.jpg', title: 'Garden terrace', startview: { yaw: -120, pitch: 5, fov: 75 }, hotspots: [] },
  ];
  doc.tourmap = { image: 'images/plan.png', scale: 0.75, anchor: 'center', hotspots: [] };
  const folder = makeProject({ document: doc, files: { 'images/plan.png': solidPng(400, 200, [236, 232, 222]) } });
  for (const name of ['second.jpg', 'third.jpg']) {
    fs.copyFileSync(path.join(folder, 'panoramas', 'testpanorama.jpg'), path.join(folder, 'panoramas', name));
  }
  console.log(buildProject(folder).trim());
  return folder;
}

const sizes = [
  { name: 'phone', viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true },
  { name: 'desktop', viewport: { width: 1920, height: 1080 } },
];
const folders = { hover: project('hover'), always: project('always') };
try {
  for (const size of sizes) {
    const browser = await launchBrowser(size);
    for (const labels of ['hover', 'always']) {
      const tour = await openTour(browser, folders[labels], { keepFolder: true });
      const { page } = tour;
      await page.evaluate(() => document.querySelector('#kv-autorotate')?.click()); // keep the view still
      await nextFrames(page, 4);
      if (labels === 'hover') {
        await page.screenshot({ path: path.join(out, `${size.name}-main.png`) });
        await page.focus('#kv-hotspots button[aria-label="Kitchen"]');
        await page.waitForTimeout(400);
        await page.screenshot({ path: path.join(out, `${size.name}-label-hover.png`) });
        await page.evaluate(() => document.activeElement.blur());
        await page.click('#kv-list');
        await page.waitForFunction(() => Array.from(document.querySelectorAll('#kv-panolist img')).every((i) => i.complete));
        await page.waitForTimeout(300);
        await page.screenshot({ path: path.join(out, `${size.name}-panorama-list.png`) });
      } else {
        await page.waitForTimeout(400);
        await page.screenshot({ path: path.join(out, `${size.name}-labels-always.png`) });
      }
      console.log(size.name, labels, 'console errors:', page.kivraErrors);
      await tour.close();
    }
    await browser.close();
  }
} finally {
  for (const folder of Object.values(folders)) fs.rmSync(path.dirname(folder), { recursive: true, force: true });
}
console.log('screenshots in', out);
