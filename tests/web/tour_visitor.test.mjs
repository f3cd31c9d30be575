// What tour visitors expect, in tours built by `kivra build` and served by
// `kivra serve`: start views, hotspot labels, keyboard access, deep links with
// Back, autorotate, the gyroscope, the panorama list, the control group's place,
// and clear messages when the tour cannot open a panorama.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, nextFrames } from './support/browser.mjs';
import { near, screenshotPixels } from './support/pixels.mjs';
import { makePng, quadrantPanorama, solidPng } from './support/png.mjs';
import {
  buildProject, directionFor, makeProject, newProjectDocument, openBuiltTour, openTour, screenPointFor,
  waitForPanoramaShown,
} from './support/tour.mjs';
import fs from 'node:fs';
import path from 'node:path';

const deg = Math.PI / 180;
const MAGENTA = [255, 0, 255];
const CYAN = [0, 255, 255];
const GREY = [90, 90, 90];

function position(yawDeg, pitchDeg) {
  return directionFor(yawDeg * deg, pitchDeg * deg).map((c) => (c * 400).toFixed(4)).join(',');
}
function hotspot(id, yawDeg, pitchDeg, extra = {}) {
  return { hotspotid: id, title: id, position: position(yawDeg, pitchDeg), icon: 'default.png', actions: [], ...extra };
}
function tourDocument({ panoramas, first, settings = {}, title = 'Visitor Tour' }) {
  const doc = newProjectDocument(title);
  doc.panoramas = panoramas;
  doc.settings.firstpanorama = first ?? panoramas[0].panofile;
  Object.assign(doc.settings, settings);
  return doc;
}
async function view(page) {
  return page.evaluate(() => ({
    fov: camera.fov, yaw: controls.yaw, pitch: controls.pitch, width: innerWidth, height: innerHeight,
  }));
}
const degOf = (rad) => rad / deg;
const close = (a, b, tolerance = 0.2) => Math.abs(a - b) <= tolerance;

// Watches the view frame by frame while the player draws `frames` more frames: true when
// its yaw stayed where it was, false as soon as it moves.
async function viewHeld(page, frames = 40) {
  const held = await page.waitForFunction((count) => {
    const w = window.__kvHeld || (window.__kvHeld = { yaw: controls.yaw, frames: 0 });
    const moved = controls.yaw !== w.yaw;
    if (!moved && ++w.frames < count) return false;
    delete window.__kvHeld;
    return { held: !moved };
  }, frames, { polling: 'raf', timeout: 30000 });
  return (await held.jsonValue()).held;
}

// A grey panorama with one magenta patch whose centre is the direction of yaw / pitch
// (degrees). The patch is placed through the panorama frame of the project file:
// direction = (-cos yaw cos pitch, sin pitch, -sin yaw cos pitch), and column u of the
// picture lies at yaw (u - 0.5) * 360°, row v at pitch (0.5 - v) * 180°.
function patchPanorama(yawDeg, pitchDeg, width = 2048, height = 1024) {
  const d = directionFor(yawDeg * deg, pitchDeg * deg);
  const yaw = Math.atan2(-d[2], -d[0]);
  const pitch = Math.asin(d[1]);
  const cu = (0.5 + yaw / (2 * Math.PI)) * width;
  const cv = (0.5 - pitch / Math.PI) * height;
  const half = width / 36; // 10° of yaw either side
  return makePng(width, height, (y, row) => {
    for (let x = 0; x < width; x++) {
      let dx = Math.abs(x + 0.5 - cu);
      dx = Math.min(dx, width - dx);
      const c = dx < half && Math.abs(y + 0.5 - cv) < half ? MAGENTA : GREY;
      row[x * 3] = c[0]; row[x * 3 + 1] = c[1]; row[x * 3 + 2] = c[2];
    }
  });
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

describe('start views', () => {
  test('a panorama opens facing its start view, at its field of view', async () => {
    const tour = await openBuiltTour(browser, {
      document: tourDocument({
        panoramas: [
          { panofile: 'patch.png', startview: { yaw: 135, pitch: -20, fov: 50 }, hotspots: [] },
          { panofile: 'plain.png', hotspots: [hotspot('Back', 0, 0, { actions: [{ type: 0, target: 'patch.png' }] })] },
        ],
      }),
      files: { 'panoramas/patch.png': patchPanorama(135, -20), 'panoramas/plain.png': quadrantPanorama(1024, 512) },
    });
    try {
      const { page } = tour;
      const v = await view(page);
      assert.ok(close(degOf(v.yaw), 135, 1e-6) && close(degOf(v.pitch), -20, 1e-6), JSON.stringify(v));
      assert.equal(v.fov, 50);
      // The patch is in the centre of the screen; 25° to the side there is only grey.
      const aside = screenPointFor(directionFor(160 * deg, -20 * deg), v);
      const [centre, beside] = await screenshotPixels(page, [{ x: v.width / 2, y: v.height / 2 }, aside]);
      assert.ok(near(centre, MAGENTA), `centre ${centre}`);
      assert.ok(near(beside, GREY), `beside ${beside}`);

      // Away and back through a hotspot: the start view again, not where the visitor left it.
      await page.evaluate(() => switchPanorama('plain.png'));
      await waitForPanoramaShown(page);
      const plain = await view(page);
      assert.equal(plain.yaw, 0);
      await page.mouse.click(plain.width / 2, plain.height / 2);
      await page.waitForFunction(() => kivraPlayer.current() === 'patch.png');
      await waitForPanoramaShown(page);
      const again = await view(page);
      assert.ok(close(degOf(again.yaw), 135, 1e-6) && again.fov === 50, JSON.stringify(again));
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });
});

describe('hotspot labels and the keyboard', () => {
  const files = {
    'panoramas/quad.png': quadrantPanorama(),
    'images/magenta.png': solidPng(64, 64, MAGENTA),
    'images/cyan.png': solidPng(64, 64, CYAN),
  };
  const panoramas = [{
    panofile: 'quad.png',
    hotspots: [
      hotspot('A', 20, 10, { title: 'Kitchen door', icon: 'magenta.png', js: 'window.__ranA = (window.__ranA || 0) + 1;' }),
      hotspot('B', -25, -8, { title: 'Menu & prices', icon: 'cyan.png', url: 'www.example.org/menu' }),
    ],
  }];

  // Waits until the label of that hotspot is fully shown (or fully hidden); false when it never is.
  async function labelShown(page, title, shown = true) {
    try {
      await page.waitForFunction(([t, want]) => {
        const b = document.querySelector(`#kv-hotspots button[aria-label="${t}"]`);
        const label = b && b.querySelector('.kv-label');
        if (!label || label.textContent !== t) return false;
        return getComputedStyle(label).opacity === (want ? '1' : '0');
      }, [title, shown], { timeout: 10000 });
      return shown;
    } catch {
      return !shown;
    }
  }

  test('on hover: a title shows next to its icon on hover and on keyboard focus', async () => {
    const tour = await openBuiltTour(browser, { document: tourDocument({ panoramas }), files });
    try {
      const { page } = tour;
      const v = await view(page);
      const a = screenPointFor(directionFor(20 * deg, 10 * deg), v);
      assert.equal(await labelShown(page, 'Kitchen door', false), false);
      await page.mouse.move(a.x, a.y);
      assert.equal(await labelShown(page, 'Kitchen door'), true);
      assert.equal(await labelShown(page, 'Menu & prices', false), false);
      // The label sits to the right of the icon.
      const box = await page.locator('#kv-hotspots button[aria-label="Kitchen door"] .kv-label').boundingBox();
      assert.ok(box.x > a.x && Math.abs(box.y + box.height / 2 - a.y) < 4, `${JSON.stringify(box)} vs ${JSON.stringify(a)}`);
      await page.mouse.move(20, 20);
      assert.equal(await labelShown(page, 'Kitchen door', false), false);

      await page.focus('#kv-hotspots button[aria-label="Menu & prices"]');
      assert.equal(await labelShown(page, 'Menu & prices'), true);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('Tab reaches each hotspot by its title and Enter runs it; a bare host name opens over https', async () => {
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas }), files,
      beforeLoad: (page) => page.addInitScript(() => { window.open = (url, target) => { window.__opened = [url, target]; }; }),
    });
    try {
      const { page } = tour;
      const names = [];
      for (let i = 0; i < 8 && names.length < 2; i++) {
        await page.keyboard.press('Tab');
        const name = await page.evaluate(() => document.activeElement.classList.contains('kv-hs') &&
          document.activeElement.getAttribute('aria-label'));
        if (name) names.push(name);
      }
      assert.deepEqual(names, ['Kitchen door', 'Menu & prices']);
      // A hotspot runs once the whole 3D library is there: wait for what it does.
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__opened);
      assert.deepEqual(await page.evaluate(() => window.__opened), ['https://www.example.org/menu', '_blank']);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Kitchen door');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__ranA !== undefined);
      assert.equal(await page.evaluate(() => window.__ranA), 1);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('a hotspot behind the visitor turns into view when it takes the focus', async () => {
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas: [{ panofile: 'quad.png', hotspots: [hotspot('Behind', 170, 5)] }] }), files,
    });
    try {
      const { page } = tour;
      await page.focus('#kv-hotspots button[aria-label="Behind"]');
      await nextFrames(page);
      const v = await view(page);
      assert.ok(close(degOf(v.yaw), 170, 0.01) && close(degOf(v.pitch), 5, 0.01), JSON.stringify(v));
    } finally {
      await tour.close();
    }
  });

  test('on a phone, labels of hotspots near the sides stay on the screen, in both modes', async () => {
    const phone = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const edgePanoramas = [{
      panofile: 'quad.png',
      hotspots: [
        hotspot('L', -15, 2, { title: 'Guest bedroom with balcony' }),
        hotspot('R', 15, -2, { title: 'Terrace and garden view' }),
      ],
    }];
    try {
      for (const labels of ['hover', 'always']) {
        const tour = await openBuiltTour(phone, {
          document: tourDocument({ panoramas: edgePanoramas, settings: { hotspotlabels: labels } }), files,
        });
        try {
          const { page } = tour;
          for (const title of ['Guest bedroom with balcony', 'Terrace and garden view']) {
            const button = `#kv-hotspots button[aria-label="${title}"]`;
            if (labels === 'hover') await page.focus(button);
            assert.equal(await labelShown(page, title), true, `${labels}: ${title}`);
            await nextFrames(page, 2);
            const icon = await page.locator(button).boundingBox();
            const box = await page.locator(`${button} .kv-label`).boundingBox();
            assert.ok(icon.x > 0 && icon.x + icon.width < 390, `${labels}: icon ${JSON.stringify(icon)} on screen`);
            assert.ok(box.x >= 0 && box.x + box.width <= 390, `${labels}: ${title} ${JSON.stringify(box)}`);
            // Beside its icon when shown on hover or focus, under it always; never over it.
            if (labels === 'hover') {
              assert.ok(box.x >= icon.x + icon.width || box.x + box.width <= icon.x, `${title} beside its icon`);
            } else {
              assert.ok(box.y >= icon.y + icon.height, `${title} under its icon`);
            }
          }
          assert.deepEqual(page.kivraErrors, []);
        } finally {
          await tour.close();
        }
      }
    } finally {
      await phone.close();
    }
  });

  test('always: every title shows under its icon without hovering', async () => {
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas, settings: { hotspotlabels: 'always' } }), files,
    });
    try {
      const { page } = tour;
      assert.equal(await labelShown(page, 'Kitchen door'), true);
      assert.equal(await labelShown(page, 'Menu & prices'), true);
      const v = await view(page);
      const a = screenPointFor(directionFor(20 * deg, 10 * deg), v);
      const box = await page.locator('#kv-hotspots button[aria-label="Kitchen door"] .kv-label').boundingBox();
      assert.ok(box.y > a.y && Math.abs(box.x + box.width / 2 - a.x) < 4, `${JSON.stringify(box)} vs ${JSON.stringify(a)}`);
    } finally {
      await tour.close();
    }
  });
});

describe('deep links', () => {
  const files = {
    'panoramas/hall one.png': quadrantPanorama(),
    'panoramas/kitchen#2.png': quadrantPanorama(1024, 512),
  };
  const document = tourDocument({
    panoramas: [
      { panofile: 'hall one.png', title: 'Hall', hotspots: [] },
      { panofile: 'kitchen#2.png', title: 'Kitchen', startview: { yaw: -60, pitch: 0, fov: 70 }, hotspots: [] },
    ],
  });

  test('the address follows the view; a link opens that panorama and view; Back returns', async () => {
    const tour = await openBuiltTour(browser, { document, files });
    const pages = [];
    const open = async (address) => {
      const page = await browser.newPage();
      pages.push(page);
      await page.goto(tour.url + address);
      await waitForPanoramaShown(page);
      return page;
    };
    try {
      const { page } = tour;
      // The view moves: the address follows it without new history entries.
      const length = await page.evaluate(() => history.length);
      await page.mouse.move(900, 400);
      await page.mouse.down();
      await page.mouse.move(700, 400, { steps: 5 });
      await page.mouse.up();
      await page.waitForFunction(() => /yaw=/.test(location.hash) && Math.abs(parseFloat(
        location.hash.match(/yaw=(-?[\d.]+)/)[1]) - controls.yaw * 180 / Math.PI) < 0.06);
      assert.match(await page.evaluate(() => location.hash), /^#pano=hall%20one\.png&yaw=\d+\.\d&pitch=0\.0&fov=75\.0$/);
      assert.equal(await page.evaluate(() => history.length), length);

      // A change of panorama is a history entry, with the new panorama's start view.
      await page.evaluate(() => switchPanorama('kitchen#2.png'));
      await waitForPanoramaShown(page);
      assert.equal(await page.evaluate(() => location.hash), '#pano=kitchen%232.png&yaw=-60.0&pitch=0.0&fov=70.0');
      assert.equal(await page.evaluate(() => history.length), length + 1);
      assert.equal(await page.title(), 'Kitchen – Visitor Tour');
      const left = await page.evaluate(() => location.hash);
      await page.goBack();
      await page.waitForFunction(() => kivraPlayer.current() === 'hall one.png');
      await waitForPanoramaShown(page);
      assert.equal(await page.title(), 'Hall – Visitor Tour');
      await page.goForward();
      await page.waitForFunction(() => kivraPlayer.current() === 'kitchen#2.png');
      assert.equal(await page.evaluate(() => location.hash), left);
      assert.deepEqual(page.kivraErrors, []);

      // Opening the tour with a link starts there, at the linked view, and loads only that panorama.
      const linked = await open('index.html#pano=kitchen%232.png&yaw=100.5&pitch=-12.5&fov=55.0');
      assert.equal(await linked.evaluate(() => kivraPlayer.current()), 'kitchen#2.png');
      const v = await view(linked);
      assert.ok(close(degOf(v.yaw), 100.5, 1e-6) && close(degOf(v.pitch), -12.5, 1e-6) && v.fov === 55, JSON.stringify(v));
      assert.deepEqual(await linked.evaluate(() => performance.getEntriesByType('resource')
        .map((r) => decodeURIComponent(new URL(r.name).pathname)).filter((p) => p.startsWith('/panoramas/'))),
      ['/panoramas/kitchen#2.png']);

      // A link without a view opens the start view; an unknown panorama the main one.
      const bare = await open('index.html#pano=kitchen%232.png');
      assert.ok(close(degOf((await view(bare)).yaw), -60, 1e-6));
      const unknown = await open('index.html#pano=nowhere.png&yaw=40');
      assert.equal(await unknown.evaluate(() => kivraPlayer.current()), 'hall one.png');
      for (const p of pages) assert.deepEqual(p.kivraErrors, []);
    } finally {
      for (const p of pages) await p.close();
      await tour.close();
    }
  });
});

describe('autorotate and gyroscope', () => {
  const files = { 'panoramas/quad.png': quadrantPanorama() };

  test('autorotate turns the view, stops on a drag and resumes after the quiet time', async () => {
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas: [{ panofile: 'quad.png', hotspots: [] }], settings: { autorotate: { speed: 20, idle: 6 } } }),
      files,
    });
    try {
      const { page } = tour;
      assert.equal(await page.isVisible('#kv-autorotate'), true);
      const y0 = (await view(page)).yaw;
      await page.waitForFunction((y) => controls.yaw > y + 2 * Math.PI / 180, y0);
      // A drag stops it: the view stays where the drag left it.
      await page.mouse.move(700, 400);
      await page.mouse.down();
      await page.mouse.move(640, 400, { steps: 3 });
      await page.mouse.up();
      const left = (await view(page)).yaw;
      assert.equal(await viewHeld(page), true);
      assert.equal((await view(page)).yaw, left);
      assert.equal(await page.evaluate(() => kivraTourUi.autorotating()), false);
      // After the quiet time it turns again; the button switches it off.
      await page.waitForFunction((y) => controls.yaw > y + 1 * Math.PI / 180, left, { timeout: 40000 });
      await page.click('#kv-autorotate');
      await page.waitForSelector('#kv-autorotate[aria-pressed="false"]');
      await page.waitForFunction(() => !kivraTourUi.autorotating());
      const off = (await view(page)).yaw;
      assert.equal(await viewHeld(page), true);
      assert.equal((await view(page)).yaw, off);
    } finally {
      await tour.close();
    }
  });

  test('autorotate holds still while the pointer is over a hotspot or its label, or a hotspot has the focus', async () => {
    // No quiet time: the view turns again in the very frame after the hotspot lets it go,
    // so only the hotspot can be what holds it.
    const tour = await openBuiltTour(browser, {
      document: tourDocument({
        panoramas: [{ panofile: 'quad.png', hotspots: [hotspot('D', 30, 0, { title: 'Kitchen door' })] }],
        settings: { autorotate: { speed: 10, idle: 0 } },
      }),
      files,
    });
    try {
      const { page } = tour;
      const door = '#kv-hotspots button[aria-label="Kitchen door"]';
      const turning = () => page.waitForFunction(() => kivraTourUi.autorotating());
      const turnedOn = (yaw) => page.waitForFunction((y) => controls.yaw > y + 1 * Math.PI / 180, yaw);
      await turning();

      // The view turns right, so the hotspot drifts left: the mouse waits where the hotspot
      // is 8° further on, and the view stops as the hotspot comes under it.
      const v = await view(page);
      const ahead = screenPointFor(directionFor(30 * deg, 0), { ...v, yaw: v.yaw + 8 * deg });
      await page.mouse.move(ahead.x, ahead.y);
      await page.waitForFunction((sel) => document.querySelector(sel).classList.contains('kv-show') &&
        !kivraTourUi.autorotating(), door);
      assert.equal(await viewHeld(page), true, 'the view holds while the pointer is on the hotspot');
      assert.equal(await page.evaluate(() => renderer.domElement.style.cursor), 'pointer');

      // Over the label beside the icon the view still holds, and the label stays.
      const label = await page.locator(`${door} .kv-label`).boundingBox();
      await page.mouse.move(label.x + label.width / 2, label.y + label.height / 2);
      assert.equal(await viewHeld(page), true, 'the view holds while the pointer is on the label');
      assert.equal(await page.evaluate((sel) => document.querySelector(sel).classList.contains('kv-show'), door), true);

      // Away from both it turns again.
      const held = (await view(page)).yaw;
      await page.mouse.move(100, 700);
      await turning();
      await turnedOn(held);

      // A hotspot reached with Tab holds the view until the focus moves on.
      for (let i = 0; i < 4 && !(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), door)); i++) {
        await page.keyboard.press('Tab');
      }
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Kitchen door');
      await page.waitForFunction(() => !kivraTourUi.autorotating());
      assert.equal(await viewHeld(page), true, 'the view holds while the hotspot has the focus');
      const focused = (await view(page)).yaw;
      await page.keyboard.press('Tab');
      assert.notEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Kitchen door');
      await turnedOn(focused);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('without autorotate in the settings there is no autorotate button and the view stays', async () => {
    const tour = await openBuiltTour(browser, { document: tourDocument({ panoramas: [{ panofile: 'quad.png', hotspots: [] }] }), files });
    try {
      const { page } = tour;
      assert.equal(await page.isVisible('#kv-autorotate'), false);
      assert.equal(await viewHeld(page), true);
      assert.equal((await view(page)).yaw, 0);
      // A desktop: no gyroscope button, even where the browser reports an orientation.
      assert.equal(await page.isVisible('#kv-gyro'), false);
    } finally {
      await tour.close();
    }
  });

  test('the gyroscope turns the view with the device', async () => {
    const phone = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const tour = await openBuiltTour(phone, { document: tourDocument({ panoramas: [{ panofile: 'quad.png', hotspots: [] }] }), files });
    try {
      const { page } = tour;
      const orient = (alpha, beta, gamma) => page.evaluate(([a, b, g]) => {
        window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: a, beta: b, gamma: g }));
      }, [alpha, beta, gamma]);
      // A phone held upright: the sensor speaks, the button appears; off, nothing turns.
      await orient(0, 90, 0);
      await page.waitForSelector('#kv-gyro', { state: 'visible' });
      await orient(30, 90, 0);
      assert.equal((await view(page)).yaw, 0);
      // The browser makes the click of a tap after the touch itself: wait for the button's state.
      await page.tap('#kv-gyro');
      await page.waitForSelector('#kv-gyro[aria-pressed="true"]');
      // The first reading keeps the view; turning the phone 30° to the left turns the view left.
      await orient(0, 90, 0);
      let v = await view(page);
      assert.ok(close(degOf(v.yaw), 0, 1e-6) && close(degOf(v.pitch), 0, 1e-6), JSON.stringify(v));
      await orient(30, 90, 0);
      v = await view(page);
      assert.ok(close(degOf(v.yaw), -30, 1e-6) && close(degOf(v.pitch), 0, 1e-6), JSON.stringify(v));
      // Tilting its top away looks up.
      await orient(30, 110, 0);
      v = await view(page);
      assert.ok(close(degOf(v.yaw), -30, 1e-6) && close(degOf(v.pitch), 20, 1e-6), JSON.stringify(v));
      await page.tap('#kv-gyro');
      await page.waitForSelector('#kv-gyro[aria-pressed="false"]');
      await orient(90, 90, 0);
      assert.ok(close(degOf((await view(page)).yaw), -30, 1e-6));
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
      await phone.close();
    }
  });
});

describe('panorama list and controls', () => {
  const files = {
    'panoramas/hall.png': quadrantPanorama(),
    'panoramas/kitchen.png': quadrantPanorama(1024, 512),
    'panoramas/garden.png': quadrantPanorama(1024, 512),
    'images/map.png': solidPng(400, 200, [30, 60, 200]),
  };
  const document = tourDocument({
    panoramas: [
      { panofile: 'hall.png', title: 'Entrance hall', hotspots: [] },
      { panofile: 'kitchen.png', hotspots: [] },
      { panofile: 'garden.png', title: 'Garden', startview: { yaw: 45, pitch: 0, fov: 75 }, hotspots: [] },
    ],
  });
  document.tourmap = { image: 'images/map.png', scale: 0.75, anchor: 'center', hotspots: [] };

  test('lists every panorama with its picture and title; a click switches to it', async () => {
    const tour = await openBuiltTour(browser, { document, files });
    try {
      const { page } = tour;
      assert.equal(await page.isVisible('#kv-panolist'), false);
      await page.click('#kv-list');
      assert.equal(await page.getAttribute('#kv-list', 'aria-expanded'), 'true');
      const items = await page.evaluate(() => Array.from(document.querySelectorAll('#kv-panolist button')).map((b) => ({
        title: b.textContent, current: b.getAttribute('aria-current') === 'true', src: b.querySelector('img')?.getAttribute('src'),
      })));
      assert.deepEqual(items, [
        { title: 'Entrance hall', current: true, src: 'previews/hall.png-y0.jpg' },
        { title: 'kitchen', current: false, src: 'previews/kitchen.png-y0.jpg' },
        { title: 'Garden', current: false, src: 'previews/garden.png-y45.jpg' },
      ]);
      await page.waitForFunction(() => Array.from(document.querySelectorAll('#kv-panolist img')).every((i) => i.complete && i.naturalWidth === 240));
      await page.click('#kv-panolist button:has-text("Garden")');
      await waitForPanoramaShown(page);
      assert.equal(await page.evaluate(() => kivraPlayer.current()), 'garden.png');
      assert.ok(close(degOf((await view(page)).yaw), 45, 1e-6));
      assert.equal(await page.isVisible('#kv-panolist'), false);
      await page.click('#kv-list');
      assert.equal(await page.getAttribute('#kv-panolist button:has-text("Garden")', 'aria-current'), 'true');
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#kv-panolist'), false);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  const sizes = [
    { width: 390, height: 844, hasTouch: true, isMobile: true },
    { width: 1920, height: 1080, hasTouch: false, isMobile: false },
  ];
  for (const size of sizes) {
    test(`at ${size.width} x ${size.height} the controls overlap neither the map toggle, the info button nor each other`, async () => {
      const sized = await launchBrowser({
        viewport: { width: size.width, height: size.height }, hasTouch: size.hasTouch, isMobile: size.isMobile,
      });
      const tour = await openBuiltTour(sized, { document, files });
      try {
        const { page } = tour;
        const rect = (sel) => page.evaluate((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        }, sel);
        const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        const inside = (r) => r.left >= 0 && r.top >= 0 && r.right <= size.width && r.bottom <= size.height;
        const controls = await rect('#kv-controls');
        assert.ok(inside(controls), JSON.stringify(controls));
        for (const other of ['#tmtoggle', '#kv-info']) assert.ok(!overlap(controls, await rect(other)), other);
        const buttons = await page.evaluate(() => Array.from(document.querySelectorAll('#kv-controls .kv-ctl'))
          .filter((b) => !b.hidden).map((b) => { const r = b.getBoundingClientRect(); return [r.width, r.height]; }));
        assert.ok(buttons.length >= 2, `${buttons.length} controls`);
        for (const [w, h] of buttons) assert.ok(w >= 44 && h >= 44, `${w} x ${h}`);
        // The open list stays on screen, above the controls and clear of the map toggle.
        if (size.hasTouch) await page.tap('#kv-list');
        else await page.click('#kv-list');
        await page.waitForSelector('#kv-panolist', { state: 'visible' });
        const list = await rect('#kv-panolist');
        assert.ok(inside(list) && !overlap(list, controls) && !overlap(list, await rect('#tmtoggle')), JSON.stringify(list));
        // An open media overlay covers the controls: its close control is never under them.
        await page.evaluate(() => __kivraShowOverlay('image', 'images/map.png'));
        const c = await rect('#kv-controls');
        const covered = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).closest('#__kivraOverlay') !== null,
          [(c.left + c.right) / 2, (c.top + c.bottom) / 2]);
        assert.equal(covered, true);
        assert.deepEqual(page.kivraErrors, []);
      } finally {
        await tour.close();
        await sized.close();
      }
    });
  }
});

describe('when the tour cannot open a panorama', () => {
  test('a tour without a main panorama says so and how to set one', async () => {
    const doc = tourDocument({ panoramas: [{ panofile: 'testpanorama.jpg', hotspots: [] }], first: '' });
    const tour = await openBuiltTour(browser, { document: doc, waitForPanorama: false });
    try {
      const { page } = tour;
      await page.waitForSelector('#overlay .kv-loading-error:not([hidden])');
      const text = await page.textContent('#overlay .kv-loading-error');
      assert.match(text, /^This tour has no main panorama\. .*"Set as Main"/);
      assert.doesNotMatch(text, /""/);
    } finally {
      await tour.close();
    }
  });

  test('start-up code that never opens a panorama ends in a message, not an endless "Loading..."', async () => {
    const folder = makeProject({});
    // An old page's start-up code, carried over by an upgrade: it names the panorama but never opens it.
    const page0 = path.join(folder, 'index.html');
    const html = fs.readFileSync(page0, 'utf8').replace(
      /\/\*initfunction\*\/[\s\S]*?\/\*initfunction-end\*\//,
      "/*initfunction*/\n  let currentPanorama = 'testpanorama.jpg';\n  loadHotspotsFor('testpanorama.jpg');\n/*initfunction-end*/");
    fs.writeFileSync(page0, html);
    buildProject(folder);
    const tour = await openTour(browser, folder, {
      waitForPanorama: false,
      beforeLoad: (page) => page.addInitScript(() => { window.kivraPlayerOptions = { startTimeout: 300 }; }),
    });
    try {
      const { page } = tour;
      await page.waitForSelector('#overlay .kv-loading-error:not([hidden])');
      assert.match(await page.textContent('#overlay .kv-loading-error'), /^The tour did not open a panorama/);
      assert.equal(await page.evaluate(() => document.getElementById('overlay').classList.contains('kv-failed')), true);
    } finally {
      await tour.close();
    }
  });
});
