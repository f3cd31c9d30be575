// Where the visitor is, in a tour built by `kivra build`: the caption names the panorama
// on every switch, deep link and Back; the tour map's pins are buttons named by their
// names, listed beside the map, the pin of the panorama shown is marked, and at that pin
// a cone turns with the view when the panorama has a north.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, nextFrames } from './support/browser.mjs';
import { quadrantPanorama, solidPng } from './support/png.mjs';
import { startKivraServer } from './support/kivra_server.mjs';
import { newProjectDocument, openBuiltTour, openTour, waitForPanoramaShown } from './support/tour.mjs';

const SHOTS = process.env.KIVRA_SHOTS_DIR || '';

function tourDocument() {
  const doc = newProjectDocument('Harbour Walk');
  doc.panoramas = [
    { panofile: 'harbour16k.png', hotspots: [], title: 'The Harbour', north: 30 },
    { panofile: 'pier.png', hotspots: [] },
    { panofile: 'yard.png', hotspots: [], title: 'Boat Yard' },
  ];
  doc.settings.firstpanorama = 'harbour16k.png';
  doc.tourmap = {
    image: 'images/map.png', scale: 0.75, anchor: 'center',
    hotspots: [
      { image: 'images/pin.png', posX: 30, posY: 40, actions: [], destpano: 'harbour16k.png', name: 'Harbour Gate' },
      { image: 'images/pin.png', posX: 60, posY: 55, actions: [], destpano: 'pier.png' },
      { image: 'images/pin.png', posX: 75, posY: 30, actions: [], destpano: 'yard.png' },
    ],
  };
  return doc;
}
const files = {
  'panoramas/harbour16k.png': quadrantPanorama(),
  'panoramas/pier.png': quadrantPanorama(1024, 512),
  'panoramas/yard.png': quadrantPanorama(1024, 512),
  'images/map.png': solidPng(1200, 800, [225, 221, 200]),
  'images/pin.png': solidPng(64, 64, [200, 40, 40]),
};

const caption = (page) => page.evaluate(() => {
  const c = document.getElementById('kv-caption');
  return c && !c.hidden && getComputedStyle(c).display !== 'none' ? c.textContent : null;
});
async function openMap(page) {
  await page.click('#tmtoggle');
  await page.waitForFunction(() => document.getElementById('tmwrapper')?.style.visibility === 'visible');
}
// The cone's state as the page shows it: null when hidden.
const cone = (page) => page.evaluate(() => {
  const shown = [...document.querySelectorAll('#tourmap .tmcone')].filter((c) => !c.hidden);
  if (!shown.length) return null;
  const m = shown[0].style.transform.match(/rotate\((-?[\d.]+)deg\)/);
  return { count: shown.length, angle: Number(m[1]), width: Number(shown[0].dataset.width),
           left: shown[0].style.left, top: shown[0].style.top };
});
const setYaw = (page, yaw) => page.evaluate((y) => {
  kivraPlayer.controls.lookAt(y * Math.PI / 180, 0);
  kivraPlayer.requestRender();
}, yaw);
const near = (a, b, eps = 0.11) => Math.abs(a - b) <= eps;

let browser;
let folder;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  if (folder) fs.rmSync(path.dirname(folder), { recursive: true, force: true });
});

// The built tour opened at `address` (relative to the served folder) in `on`.
async function openAt(on, address) {
  const server = await startKivraServer(folder);
  const page = await on.newPage();
  await page.goto(server.url + address);
  await waitForPanoramaShown(page);
  return { page, async close() { await page.close(); await server.close(); } };
}

describe('where am I', () => {
  test('the caption names the panorama shown, after a switch, a deep link and Back', async () => {
    const tour = await openBuiltTour(browser, { document: tourDocument(), files, keepFolder: true });
    folder = tour.folder;
    try {
      const { page } = tour;
      await page.waitForFunction(() => document.getElementById('kv-caption')?.textContent === 'The Harbour');
      assert.equal(await caption(page), 'The Harbour');
      await page.evaluate(() => kivraPlayer.switchPanorama('pier.png'));
      await waitForPanoramaShown(page);
      await page.waitForFunction(() => document.getElementById('kv-caption').textContent === 'pier');
      assert.equal(await caption(page), 'pier', 'no title: the file name without its extension');
      await page.evaluate(() => kivraPlayer.switchPanorama('yard.png'));
      await page.waitForFunction(() => document.getElementById('kv-caption').textContent === 'Boat Yard');
      await page.goBack();
      await page.waitForFunction(() => kivraPlayer.current() === 'pier.png' &&
        document.getElementById('kv-caption').textContent === 'pier');

      // The caption keeps clear of the buttons in the top corners.
      const box = await page.locator('#kv-caption').boundingBox();
      for (const id of ['#tmtoggle', '#kv-info']) {
        const other = await page.locator(id).boundingBox();
        assert.ok(box.x + box.width <= other.x || other.x + other.width <= box.x || box.y + box.height <= other.y,
                  `caption ${JSON.stringify(box)} overlaps ${id} ${JSON.stringify(other)}`);
      }
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
    const linked = await openAt(browser, 'index.html#pano=yard.png&yaw=10');
    try {
      await linked.page.waitForFunction(() => document.getElementById('kv-caption')?.textContent === 'Boat Yard');
      assert.equal(await linked.page.evaluate(() => kivraPlayer.current()), 'yard.png');
    } finally {
      await linked.close();
    }
  });

  test('pins are named buttons, listed, the one shown is marked, and its cone follows the view', async () => {
    const tour = await openTour(browser, folder, { keepFolder: true });
    try {
      const { page } = tour;
      await page.setViewportSize({ width: 1280, height: 800 });
      await openMap(page);
      const pins = await page.evaluate(() => [...document.querySelectorAll('#tourmap .tmpin')].map((p) => ({
        tag: p.tagName, name: p.getAttribute('aria-label'), current: p.getAttribute('aria-current'),
      })));
      assert.deepEqual(pins, [
        { tag: 'BUTTON', name: 'Harbour Gate', current: 'location' },
        { tag: 'BUTTON', name: 'pier', current: null },
        { tag: 'BUTTON', name: 'Boat Yard', current: null },
      ]);
      assert.deepEqual(await page.$$eval('#tmlist button', (b) => b.map((e) => e.textContent)),
                       ['Harbour Gate', 'pier', 'Boat Yard']);
      // The list is beside the map on a wide window.
      const list = await page.locator('#tmlist').boundingBox();
      const map = await page.locator('#tmwrapper').boundingBox();
      assert.ok(list.x + list.width <= map.x || map.x + map.width <= list.x, 'list beside the map');

      // The cone: at the marked pin, its direction the view's yaw from north (30°).
      for (const [yaw, angle] of [[30, 0], [120, 90], [-60, -90], [-150, 180], [75.5, 45.5]]) {
        await setYaw(page, yaw);
        await page.waitForFunction((a) => {
          const c = document.querySelector('#tourmap .tmcone:not([hidden])');
          return c && Math.abs(Number(c.dataset.angle) - a) < 0.11;
        }, angle);
        const c = await cone(page);
        assert.equal(c.count, 1);
        assert.ok(near(c.angle, angle), JSON.stringify({ yaw, c }));
        assert.deepEqual([c.left, c.top], ['30%', '40%']);
      }
      const fov = await page.evaluate(() => 2 * Math.atan(Math.tan(camera.fov * Math.PI / 360) * camera.aspect) * 180 / Math.PI);
      assert.ok(near((await cone(page)).width, fov), 'as wide as the horizontal field of view');
      if (SHOTS) await page.screenshot({ path: SHOTS + '/map_desktop.png' });

      // Tooltip on focus; the list moves to a pin and opens it like the pin.
      await page.focus('#tourmap .tmpin >> nth=2');
      assert.equal(await page.evaluate(() => document.querySelector('#tourmap .tmtip').hidden), false);
      assert.equal(await page.textContent('#tourmap .tmtip'), 'Boat Yard');
      await page.focus('#tmlist button >> nth=1');
      assert.equal(await page.evaluate(() => document.querySelectorAll('#tourmap .tmpin')[1].classList.contains('tm-hl')), true);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => kivraPlayer.current() === 'pier.png' && !document.getElementById('tourmap'));
      await waitForPanoramaShown(page);

      // No north for this panorama: marked, no cone; the mark follows a switch while the map is open.
      await openMap(page);
      assert.equal(await page.getAttribute('#tourmap .tmpin >> nth=1', 'aria-current'), 'location');
      assert.equal(await cone(page), null);
      await nextFrames(page, 3);
      assert.equal(await cone(page), null);
      await page.evaluate(() => kivraPlayer.switchPanorama('harbour16k.png'));
      await page.waitForFunction(() => document.querySelectorAll('#tourmap .tmpin')[0].getAttribute('aria-current') === 'location' &&
        !document.querySelectorAll('#tourmap .tmpin')[1].hasAttribute('aria-current'));
      await page.waitForFunction(() => !!document.querySelector('#tourmap .tmcone:not([hidden])'));
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('on a phone the list is below the map', async () => {
    const phone = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const tour = await openAt(phone, 'index.html');
    const { page } = tour;
    try {
      await page.tap('#tmtoggle');
      await page.waitForFunction(() => document.getElementById('tmwrapper')?.style.visibility === 'visible');
      await setYaw(page, 120);
      await page.waitForFunction(() => Number(document.querySelector('#tourmap .tmcone:not([hidden])')?.dataset.angle) === 90);
      const list = await page.locator('#tmlist').boundingBox();
      const map = await page.locator('#tmwrapper').boundingBox();
      assert.ok(list.y >= map.y + map.height - 0.5, 'list below the map');
      assert.ok(list.x >= 0 && list.x + list.width <= 390.5);
      if (SHOTS) await page.screenshot({ path: SHOTS + '/map_phone.png' });
    } finally {
      await tour.close();
      await phone.close();
    }
  });
});
