// The built tour in headless Chromium: the player shows the panorama the right way
// round, hotspots sit where they were placed and run their actions, overlays and the
// tour map work, and hostile project texts leave the page working.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, nextFrames } from './support/browser.mjs';
import { findEdge, near, screenshotPixels } from './support/pixels.mjs';
import { QUADRANTS, makePng, quadrantPanorama, solidPng } from './support/png.mjs';
import {
  buildProject, directionFor, makeProject, newProjectDocument, openBuiltTour, openTour, screenPointFor,
  waitForPanoramaShown,
} from './support/tour.mjs';

const deg = Math.PI / 180;
const [BLUE, RED, GREEN, YELLOW] = QUADRANTS.upper;
const [DARK_BLUE, DARK_RED, DARK_GREEN, DARK_YELLOW] = QUADRANTS.lower;
const MAGENTA = [255, 0, 255];
const CYAN = [0, 255, 255];

// The stored position text of the point at yaw / pitch (degrees) on the radius-400 sphere.
function position(yawDeg, pitchDeg) {
  return directionFor(yawDeg * deg, pitchDeg * deg).map((c) => (c * 400).toFixed(4)).join(',');
}

function hotspot(id, yawDeg, pitchDeg, extra = {}) {
  return { hotspotid: id, title: id, position: position(yawDeg, pitchDeg), icon: 'default.png', actions: [], ...extra };
}

function tourDocument({ panoramas, first = 'quad.png', tourmap = '', scenes = [], title = 'Test Tour' }) {
  const doc = newProjectDocument(title);
  doc.panoramas = panoramas;
  doc.settings.firstpanorama = first;
  doc.tourmap = tourmap;
  doc.threedeescenes = scenes;
  return doc;
}

async function view(page) {
  return page.evaluate(() => ({
    fov: camera.fov, yaw: controls.yaw, pitch: controls.pitch, width: innerWidth, height: innerHeight,
  }));
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

describe('a new project', () => {
  test('builds and runs with its loading text, title and test panorama, without console errors', async () => {
    const tour = await openBuiltTour(browser, {});
    try {
      const { page } = tour;
      assert.match(tour.buildOutput, /^Built .*index\.html from KVRProject\.kvr\.\n$/);
      assert.equal(await page.title(), 'Tour');
      assert.equal(await page.textContent('#overlay .kv-loading-text'), 'Loading...');
      assert.equal(await page.evaluate(() => kivraPlayer.current()), 'testpanorama.jpg');
      assert.equal(await page.evaluate(() => JSON.stringify(threeDScenes)), '{}');
      assert.equal(await page.evaluate(() => typeof showTourmap), 'undefined');
      assert.equal(await page.locator('#tmtoggle').count(), 0);
      // The panorama is drawn: the sky above the horizon, not a black sphere.
      const [sky] = await screenshotPixels(page, [{ x: 640, y: 120 }]);
      assert.ok(sky[2] > 100 && sky[2] > sky[0], `sky colour ${sky}`);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('shows the loading screen with the loading text until the panorama is there', async () => {
    const doc = tourDocument({ panoramas: [{ panofile: 'testpanorama.jpg', hotspots: [] }], first: 'testpanorama.jpg' });
    doc.settings.loadingtext = 'Please wait – the tour is on its way';
    const folder = makeProject({ document: doc });
    buildProject(folder);
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const tour = await openTour(browser, folder, {
      waitForPanorama: false,
      beforeLoad: (page) => page.route('**/panoramas/**', async (route) => { await held; await route.continue(); }),
    });
    try {
      const { page } = tour;
      await page.waitForFunction(() => window.kivraPlayer && kivraPlayer.booted());
      assert.equal(await page.isVisible('#overlay'), true);
      assert.equal(await page.textContent('#overlay .kv-loading-text'), 'Please wait – the tour is on its way');
      assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('overlay')).opacity), '1');
      release();
      await waitForPanoramaShown(page);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      release();
      await tour.close();
    }
  });

  test('says on the loading screen why the tour cannot start when its scripts cannot be loaded', async () => {
    const folder = makeProject({});
    buildProject(folder);
    const cases = [
      ['lib/three/three.min.js', 'The 3D library (lib/three) could not be loaded.'],
      ['lib/kivra/player.js', 'The tour player (lib/kivra/player.js) could not be started. Open the tour from a web ' +
        'server rather than as a file, or build it again in Kivra.'],
    ];
    for (const [missing, message] of cases) {
      const tour = await openTour(browser, folder, {
        waitForPanorama: false,
        keepFolder: missing !== cases.at(-1)[0],   // the last one removes the folder
        beforeLoad: (page) => page.route('**/' + missing, (route) => route.fulfill({ status: 404, body: 'not found' })),
      });
      try {
        await tour.page.waitForSelector('#overlay .kv-loading-error:not([hidden])');
        assert.equal(await tour.page.textContent('#overlay .kv-loading-error'), message, missing);
        assert.equal(await tour.page.isVisible('#overlay .kv-spinner'), false);
      } finally {
        await tour.close();
      }
    }
  });
});

describe('panorama frame', () => {
  test('shows the image centre straight ahead, not mirrored, and turns with a drag', async () => {
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas: [{ panofile: 'quad.png', hotspots: [] }] }),
      files: { 'panoramas/quad.png': quadrantPanorama() },
    });
    try {
      const { page } = tour;
      let v = await view(page);
      assert.equal(v.yaw, 0);
      // Left of centre: the second quarter of the image (red); right of it the third (green);
      // the upper half above the horizon, the darker lower half below.
      const samples = await screenshotPixels(page, [
        { x: 540, y: 300 }, { x: 740, y: 300 }, { x: 540, y: 500 }, { x: 740, y: 500 },
      ]);
      assert.ok(near(samples[0], RED), `left of centre ${samples[0]}`);
      assert.ok(near(samples[1], GREEN), `right of centre ${samples[1]}`);
      assert.ok(near(samples[2], DARK_RED), `below left ${samples[2]}`);
      assert.ok(near(samples[3], DARK_GREEN), `below right ${samples[3]}`);
      const edge = await findEdge(page, 300, 560, 720, RED, GREEN);
      assert.ok(edge !== null && Math.abs(edge - 640) <= 2, `red/green edge at ${edge}`);

      // Drag to the left by a quarter turn's worth of pixels: the picture follows the
      // pointer, so the view turns right to yaw 90 degrees (the image's 3/4 column).
      const dx = Math.round((90 / v.fov) * v.height);
      await page.mouse.move(1200, 400);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(1200 - (dx * i) / 10, 400);
      await page.mouse.up();
      await nextFrames(page);
      v = await view(page);
      assert.ok(Math.abs(v.yaw - Math.PI / 2) < 1e-3, `yaw ${v.yaw}`);
      assert.ok(Math.abs(v.pitch) < 1e-9, `pitch ${v.pitch}`);
      const turned = await screenshotPixels(page, [{ x: 540, y: 300 }, { x: 740, y: 300 }, { x: 740, y: 500 }]);
      assert.ok(near(turned[0], GREEN), `left after turning ${turned[0]}`);
      assert.ok(near(turned[1], YELLOW), `right after turning ${turned[1]}`);
      assert.ok(near(turned[2], DARK_YELLOW), `below right after turning ${turned[2]}`);
      const edge2 = await findEdge(page, 300, 560, 720, GREEN, YELLOW);
      assert.ok(edge2 !== null && Math.abs(edge2 - 640) <= 2, `green/yellow edge at ${edge2}`);

      // The wheel zooms: scrolling down widens the view, within its limits.
      const fovBefore = v.fov;
      await page.mouse.move(640, 400);
      await page.mouse.wheel(0, 250);
      await nextFrames(page);
      assert.ok((await view(page)).fov > fovBefore);
      await page.mouse.wheel(0, -5000);
      await nextFrames(page);
      assert.equal((await view(page)).fov, 30);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('a panorama larger than the texture limit is reduced, not left black', async () => {
    // 16384 x 8192 where the device holds at most 8192: shown, with the right colours.
    const big = quadrantPanorama(16384, 8192);
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas: [{ panofile: 'big.png', hotspots: [] }], first: 'big.png' }),
      files: { 'panoramas/big.png': big },
    });
    try {
      const { page } = tour;
      const limit = await page.evaluate(() => renderer.capabilities.maxTextureSize);
      const samples = await screenshotPixels(page, [{ x: 540, y: 300 }, { x: 740, y: 300 }, { x: 740, y: 500 }]);
      assert.ok(near(samples[0], RED), `left ${samples[0]} (texture limit ${limit})`);
      assert.ok(near(samples[1], GREEN), `right ${samples[1]}`);
      assert.ok(near(samples[2], DARK_GREEN), `below right ${samples[2]}`);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('a wide panorama over the texture limit is cut into tiles that line up', async () => {
    // An 8:1 strip with a limit of 512: reduced to 1024 x 128 and shown as two tiles.
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas: [{ panofile: 'wide.png', hotspots: [] }], first: 'wide.png' }),
      files: { 'panoramas/wide.png': quadrantPanorama(4096, 512) },
      beforeLoad: (page) => page.addInitScript(() => { window.kivraPlayerOptions = { maxTextureSize: 512 }; }),
    });
    try {
      const { page } = tour;
      assert.equal(await page.evaluate(() => panoramaMesh.children.length), 2);
      const samples = await screenshotPixels(page, [{ x: 540, y: 300 }, { x: 740, y: 300 }, { x: 740, y: 500 }]);
      assert.ok(near(samples[0], RED), `left ${samples[0]}`);
      assert.ok(near(samples[1], GREEN), `right ${samples[1]}`);
      assert.ok(near(samples[2], DARK_GREEN), `below right ${samples[2]}`);
      const edge = await findEdge(page, 300, 560, 720, RED, GREEN);
      assert.ok(edge !== null && Math.abs(edge - 640) <= 2, `red/green edge at ${edge}`);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });
});

describe('hotspots', () => {
  const files = {
    'panoramas/quad.png': quadrantPanorama(),
    'panoramas/second.png': quadrantPanorama(1024, 512),
    'images/magenta.png': solidPng(64, 64, MAGENTA),
    'images/cyan.png': solidPng(64, 64, CYAN),
    'images/photo.png': solidPng(300, 200, [250, 250, 250]),
  };
  const document = tourDocument({
    panoramas: [
      {
        panofile: 'quad.png',
        hotspots: [
          hotspot('A', 20, 10, { icon: 'magenta.png', actions: [{ type: 1, target: 'images/photo.png' }] }),
          hotspot('B', -25, -8, { icon: 'cyan.png', js: 'window.__clickedB = (window.__clickedB || 0) + 1;' }),
          hotspot('C', 0, 0, { icon: 'cyan.png', actions: [{ type: 0, target: 'second.png' }] }),
        ],
      },
      { panofile: 'second.png', hotspots: [hotspot('D', 90, 0, { icon: 'magenta.png' })] },
    ],
  });

  test('appear at their placed points and run their actions on click', async () => {
    const tour = await openBuiltTour(browser, { document, files });
    try {
      const { page } = tour;
      await nextFrames(page, 3);
      const v = await view(page);
      const a = screenPointFor(directionFor(20 * deg, 10 * deg), v);
      const b = screenPointFor(directionFor(-25 * deg, -8 * deg), v);
      assert.ok(a.x > v.width / 2 && a.y < v.height / 2, 'A is right of and above the centre');
      assert.ok(b.x < v.width / 2 && b.y > v.height / 2, 'B is left of and below the centre');
      const [atA, atB] = await screenshotPixels(page, [a, b]);
      assert.ok(near(atA, MAGENTA), `icon A at ${JSON.stringify(a)}: ${atA}`);
      assert.ok(near(atB, CYAN), `icon B at ${JSON.stringify(b)}: ${atB}`);

      // Hovering shows the pointer cursor; away from markers it is the default.
      const cursor = (want) => page.waitForFunction((c) => renderer.domElement.style.cursor === c, want);
      await page.mouse.move(a.x, a.y);
      await cursor('pointer');
      await page.mouse.move(a.x + 80, a.y + 80);
      await cursor('');

      // A click beside a marker does nothing; on B runs its script; on A shows the image.
      // (A hotspot runs once the whole 3D library is there: the test waits for what it does.)
      await page.mouse.click(b.x + 60, b.y);
      await page.mouse.click(b.x, b.y);
      await page.waitForFunction(() => window.__clickedB !== undefined);
      assert.equal(await page.evaluate(() => window.__clickedB), 1);
      assert.equal(await page.locator('#__kivraOverlay').count(), 0);
      await page.mouse.click(a.x, a.y);
      await page.waitForSelector('#__kivraOverlay img');
      assert.equal(await page.getAttribute('#__kivraOverlay img', 'src'), 'images/photo.png');
      await page.click('#__kivraOverlay div[title="Close"]');
      assert.equal(await page.locator('#__kivraOverlay').count(), 0);

      // C, straight ahead, opens the second panorama with its own hotspots.
      await page.mouse.click(v.width / 2, v.height / 2);
      await page.waitForFunction(() => kivraPlayer.current() === 'second.png');
      await waitForPanoramaShown(page);
      assert.equal(await page.evaluate(() => kivraPlayer.current()), 'second.png');
      assert.deepEqual(await page.evaluate(() => kivraPlayer.hotspots().map((h) => h.icon)), ['images/magenta.png']);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('a drag that starts on a hotspot turns the view and does not click it', async () => {
    const tour = await openBuiltTour(browser, { document, files });
    try {
      const { page } = tour;
      const v = await view(page);
      const b = screenPointFor(directionFor(-25 * deg, -8 * deg), v);
      await page.mouse.move(b.x, b.y);
      await page.mouse.down();
      await page.mouse.move(b.x + 40, b.y, { steps: 4 });
      await page.mouse.up();
      assert.equal(await page.evaluate(() => window.__clickedB), undefined);
      assert.ok((await view(page)).yaw < 0);
    } finally {
      await tour.close();
    }
  });
});

describe('media overlay', () => {
  test('shows one item at a time and closes by its control or the backdrop', async () => {
    const tour = await openBuiltTour(browser, { files: { 'images/photo.png': solidPng(400, 300, [200, 40, 40]) } });
    try {
      const { page } = tour;
      await page.evaluate(() => __kivraShowOverlay('image', 'images/photo.png'));
      await page.waitForSelector('#__kivraOverlay img');
      const box = await page.locator('#__kivraOverlay img').boundingBox();
      // A click on the image itself keeps the overlay; one on the dark area around it closes it.
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      assert.equal(await page.locator('#__kivraOverlay').count(), 1);
      await page.mouse.click(20, 780);
      assert.equal(await page.locator('#__kivraOverlay').count(), 0);

      // Showing another replaces the first.
      await page.evaluate(() => { __kivraShowOverlay('image', 'images/photo.png'); __kivraShowOverlay('pdf', 'pdf/doc.pdf'); });
      assert.equal(await page.locator('#__kivraOverlay').count(), 1);
      assert.equal(await page.locator('#__kivraOverlay img').count(), 0);
      assert.equal(await page.getAttribute('#__kivraOverlay iframe', 'src'), 'pdf/doc.pdf');
      await page.evaluate(() => __kivraShowOverlay('video', 'videos/my clip#1.mp4'));
      const video = await page.evaluate(() => {
        const v = document.querySelector('#__kivraOverlay video');
        return { src: v.getAttribute('src'), controls: v.controls, autoplay: v.autoplay };
      });
      assert.deepEqual(video, { src: 'videos/my%20clip%231.mp4', controls: true, autoplay: true });
      await page.evaluate(() => __kivraShowOverlay('audio', 'audios/a.mp3'));
      assert.equal(await page.locator('#__kivraOverlay audio[controls]').count(), 1);

      // An unknown kind: the backdrop with the close control only.
      await page.evaluate(() => __kivraShowOverlay('hologram', 'x'));
      assert.equal(await page.evaluate(() => document.querySelector('#__kivraOverlay > div').children.length), 1);
      await page.click('#__kivraOverlay div[title="Close"]');
      assert.equal(await page.locator('#__kivraOverlay').count(), 0);
      await page.evaluate(() => __kivraCloseOverlay());
      assert.equal(await page.locator('#__kivraOverlay').count(), 0);
    } finally {
      await tour.close();
    }
  });
});

describe('tour map', () => {
  const files = {
    'panoramas/quad.png': quadrantPanorama(),
    'panoramas/second.png': quadrantPanorama(1024, 512),
    'images/map.png': solidPng(2000, 1000, [30, 60, 200]),
  };
  const tourmap = {
    image: 'images/map.png', scale: 0.75, anchor: 'center',
    hotspots: [
      { image: 'images/pin.png', posX: 50, posY: 50, actions: [], destpano: 'second.png' },
      { image: 'images/pin.png', posX: 10, posY: 20, actions: [], destpano: '' },
    ],
  };

  test('opens from its button, lays the map out, and a pin switches the panorama', async () => {
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas: [{ panofile: 'quad.png', hotspots: [] }, { panofile: 'second.png', hotspots: [] }], tourmap }),
      files,
    });
    try {
      const { page } = tour;
      await page.setViewportSize({ width: 1600, height: 900 });
      await page.evaluate(() => {
        window.__pointerDowns = 0;
        window.addEventListener('pointerdown', () => window.__pointerDowns++);
      });
      assert.equal(await page.getAttribute('#tmtoggle', 'title'), 'Tour map');
      await page.click('#tmtoggle');
      await page.waitForFunction(() => document.getElementById('tmwrapper')?.style.visibility === 'visible');
      let map = await page.locator('#tmwrapper').boundingBox();
      assert.deepEqual([map.width, map.height], [1200, 600]);
      const pin = await page.locator('.tmpin').first().boundingBox();
      assert.ok(Math.abs(pin.x + pin.width / 2 - (map.x + 600)) < 1 && Math.abs(pin.y + pin.height / 2 - (map.y + 300)) < 1,
                'a centred pin has its centre on its point');
      assert.ok(Math.abs(pin.width - 60) < 0.5, `pin width ${pin.width}`);
      assert.equal(await page.evaluate(() => document.querySelectorAll('.tmpin')[1].style.cursor), 'default');

      // Opening again keeps one map; the window size lays it out anew.
      await page.evaluate(() => showTourmap());
      assert.equal(await page.locator('#tourmap').count(), 1);
      await page.setViewportSize({ width: 1000, height: 1000 });
      await page.waitForFunction(() => document.getElementById('tmwrapper').style.width === '750px');
      map = await page.locator('#tmwrapper').boundingBox();
      assert.deepEqual([map.width, map.height], [750, 375]);

      // Clicks on the map never reach the page's own listeners.
      await page.click('.tmpin >> nth=1');
      assert.equal(await page.locator('#tourmap').count(), 1);
      assert.equal(await page.evaluate(() => window.__pointerDowns), 0);

      // Escape closes; the button stays.
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('#tourmap').count(), 0);
      assert.equal(await page.locator('#tmtoggle').count(), 1);

      // Not centred: the pin's top-left corner marks its point.
      await page.evaluate(() => { window.__kivraTourMapCfg.centered = false; showTourmap(); });
      await page.waitForFunction(() => document.getElementById('tmwrapper')?.style.visibility === 'visible');
      map = await page.locator('#tmwrapper').boundingBox();
      const corner = await page.locator('.tmpin').first().boundingBox();
      assert.ok(Math.abs(corner.x - (map.x + map.width / 2)) < 1 && Math.abs(corner.y - (map.y + map.height / 2)) < 1);

      // A pin with a destination opens that panorama and closes the map.
      await page.click('.tmpin >> nth=0');
      assert.equal(await page.locator('#tourmap').count(), 0);
      await waitForPanoramaShown(page);
      assert.equal(await page.evaluate(() => kivraPlayer.current()), 'second.png');
      assert.equal(await page.evaluate(() => window.__pointerDowns), 0);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });

  test('a media overlay covers an open map', async () => {
    const tour = await openBuiltTour(browser, {
      document: tourDocument({ panoramas: [{ panofile: 'quad.png', hotspots: [] }], tourmap }),
      files: { ...files, 'images/photo.png': solidPng(100, 100, [255, 255, 255]) },
    });
    try {
      const { page } = tour;
      await page.click('#tmtoggle');
      await page.evaluate(() => __kivraShowOverlay('image', 'images/photo.png'));
      const on = await page.evaluate(() => document.elementFromPoint(5, innerHeight - 5).id);
      assert.equal(on, '__kivraOverlay');
      const z = await page.evaluate(() => ['tmtoggle', 'tourmap', '__kivraOverlay'].map(
        (id) => getComputedStyle(document.getElementById(id)).zIndex));
      assert.deepEqual(z, ['11', '12', '9999']);
    } finally {
      await tour.close();
    }
  });
});

describe('hostile project texts', () => {
  // Every text a user types or a file is named ends up in the page: the page must stay
  // valid and show each text as it was typed.
  const evil = `</script><script>window.__pwned=1</script><!-- */ /*panoramas-end*/ it's "q" \\ & <b>`;
  // (No backslash in the file name: the preview server does not serve such names.)
  const fileEvil = `it's "q" <b> & %41 #x ?y=1 *.png`;
  const longLine = 'a\u2028b\u2029c\rd\ne';

  test('leave the page valid and every text intact', async () => {
    const doc = tourDocument({
      title: evil + longLine,
      first: fileEvil,
      panoramas: [{
        panofile: fileEvil,
        hotspots: [hotspot('h1', 0, 0, {
          icon: fileEvil,
          url: `https://example.invalid/${evil}`,
          js: `window.__jsRan = '${'</script>'.replace(/'/g, "\\'")}' + "<!--x";`,
          actions: [{ type: 1, target: `images/${fileEvil}` }, { type: 5, target: `3dscene:${evil}` }],
        })],
      }],
      tourmap: { image: `images/${fileEvil}`, scale: 0.5, anchor: 'center', hotspots: [{ image: `images/${fileEvil}`, posX: 50, posY: 50, actions: [], destpano: fileEvil }] },
      scenes: [{ id: evil, name: evil + longLine, objects: [] }],
    });
    doc.settings.description = evil + longLine;
    doc.settings.loadingtext = evil;
    const tour = await openBuiltTour(browser, {
      document: doc,
      files: { [`panoramas/${fileEvil}`]: quadrantPanorama(1024, 512), [`images/${fileEvil}`]: solidPng(64, 64, MAGENTA) },
    });
    try {
      const { page } = tour;
      // In the HTML parts a carriage return reads as a line feed, and a title's white space collapses.
      const asHtml = (text) => text.replace(/\r\n?/g, '\n');
      assert.equal(await page.title(), asHtml(evil + longLine).replace(/[\t\n\f\r ]+/g, ' ').trim());
      assert.equal(await page.textContent('#overlay .kv-loading-text'), evil);
      assert.equal(await page.getAttribute('meta[name="description"]', 'content'), asHtml(evil + longLine));
      assert.equal(await page.evaluate(() => kivraPlayer.current()), fileEvil);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(await page.evaluate(() => Object.keys(threeDScenes)), [evil]);
      assert.equal(await page.evaluate((id) => threeDScenes[id].name, evil), evil + longLine);
      assert.deepEqual(await page.evaluate(() => window.__kivraTourMapCfg.pins.map((p) => p.dest)), [fileEvil]);

      // The panorama and the icon (a file with every awkward character) load.
      const [icon] = await screenshotPixels(page, [{ x: 640, y: 400 }]);
      assert.ok(near(icon, MAGENTA), `icon ${icon}`);

      // A click runs the hotspot: the image overlay, its URL in a new tab and its script.
      await page.evaluate(() => { window.open = (url, target) => { window.__opened = [url, target]; }; });
      await page.mouse.click(640, 400);
      await page.waitForFunction(() => window.__opened);
      assert.deepEqual(await page.evaluate(() => window.__opened), [`https://example.invalid/${evil}`, '_blank']);
      assert.equal(await page.evaluate(() => window.__jsRan), '</script><!--x');
      assert.equal(await page.getAttribute('#__kivraOverlay img', 'src'),
        'images/' + encodeURIComponent(fileEvil));
      const shown = await page.evaluate(() => document.querySelector('#__kivraOverlay img').complete &&
        document.querySelector('#__kivraOverlay img').naturalWidth);
      assert.equal(shown, 64);
      await page.evaluate(() => __kivraCloseOverlay());

      // The map image and pin load from their awkward names too.
      await page.click('#tmtoggle');
      await page.waitForFunction(() => document.getElementById('tmwrapper')?.style.visibility === 'visible');
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });
});

describe('3D scenes', () => {
  test('a hotspot enters a scene with the walk runtime and the back button returns to the panorama', async () => {
    const scene = {
      id: 'room1', name: 'Room', cameraPos: { x: 0, y: 1.6, z: 5 }, cameraYaw: 0, cameraPitch: 0,
      objects: [{
        id: 'floor', type: 'plane', name: 'Floor', posX: 0, posY: 0, posZ: 0, rotX: -90, rotY: 0, rotZ: 0,
        scaleX: 1, scaleY: 1, scaleZ: 1, materialType: 'color', color: 0x777777, opacity: 1, width: 20, height: 20, actions: [],
      }],
      environment: { skyboxType: 'color', skyboxColor: '#223344', lights: { ambient: true, hemisphere: true, directional: true } },
    };
    const tour = await openBuiltTour(browser, {
      document: tourDocument({
        panoramas: [{ panofile: 'quad.png', hotspots: [hotspot('S', 0, 0, { icon: 'magenta.png', actions: [{ type: 5, target: '3dscene:room1' }] })] }],
        scenes: [scene],
      }),
      files: { 'panoramas/quad.png': quadrantPanorama(), 'images/magenta.png': solidPng(64, 64, MAGENTA) },
    });
    try {
      const { page } = tour;
      await page.waitForFunction(() => window.__kivraFPReady === true);
      assert.equal(await page.isVisible('#kv-back'), false);
      await page.mouse.click(640, 400);
      await page.waitForFunction(() => mode === '3d');
      assert.equal(await page.evaluate(() => current3DSceneId), 'room1');
      assert.equal(await page.evaluate(() => panoramaMesh.visible), false);
      assert.equal(await page.evaluate(() => kivraPlayer.hotspots().length), 0);
      await nextFrames(page, 3);
      assert.equal(await page.isVisible('#kv-back'), true);
      // The scene's sky colour fills the view above the floor.
      const [sky] = await screenshotPixels(page, [{ x: 640, y: 150 }]);
      assert.ok(near(sky, [0x22, 0x33, 0x44], 30), `sky ${sky}`);

      await page.click('#kv-back');
      await page.waitForFunction(() => mode === 'panorama');
      await nextFrames(page, 3);
      assert.equal(await page.evaluate(() => current3DSceneId), null);
      assert.equal(await page.evaluate(() => panoramaMesh.visible && controls.enabled), true);
      assert.equal(await page.evaluate(() => kivraPlayer.hotspots().length), 1);
      assert.equal(await page.isVisible('#kv-back'), false);
      const [left] = await screenshotPixels(page, [{ x: 540, y: 300 }]);
      assert.ok(near(left, RED), `panorama again ${left}`);
      assert.deepEqual(page.kivraErrors, []);
    } finally {
      await tour.close();
    }
  });
});
