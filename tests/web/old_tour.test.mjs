// A tour built by the previous release (fixtures/old_tour: its index.html as that release
// built it from the KVRProject.kvr beside it, with a line of the user's own HTML added, and
// a lib/ without the player's modules): the next build upgrades the page, keeps the user's
// regions, brings the player's files, and the tour runs with its hotspots, map and 3D scene.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser } from './support/browser.mjs';
import { sourceDir } from './support/env.mjs';
import { solidPng } from './support/png.mjs';
import { makeProject, openTour, runKivra, waitForPanoramaShown } from './support/tour.mjs';

const fixture = path.join(sourceDir, 'tests/web/fixtures/old_tour');
let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// The old tour's folder: the page and project file as the previous release left them.
function oldTourFolder(document = fs.readFileSync(path.join(fixture, 'KVRProject.kvr'), 'utf8')) {
  const folder = makeProject({
    document,
    files: {
      'images/map.png': solidPng(400, 200, [30, 60, 200]),
      'images/pin.png': solidPng(16, 16, [255, 200, 0]),
      'images/photo.png': solidPng(50, 50, [255, 255, 255]),
    },
  });
  fs.copyFileSync(path.join(folder, 'panoramas/testpanorama.jpg'), path.join(folder, 'panoramas/second.jpg'));
  fs.copyFileSync(path.join(fixture, 'index.html'), path.join(folder, 'index.html'));
  for (const f of ['player.js', 'walk.js', 'tour_map.js']) fs.rmSync(path.join(folder, 'lib/kivra', f));
  return folder;
}

const oldPage = () => fs.readFileSync(path.join(fixture, 'index.html'), 'utf8');

test('the next build upgrades the page, keeps the user\'s own HTML and brings the player\'s files', async () => {
  const folder = oldTourFolder();
  const run = runKivra(['build', folder]);
  assert.equal(run.code, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /Upgraded index\.html to the current tour template \(the old page is kept as index\.before-player-6\.html\)/);
  assert.equal(fs.readFileSync(path.join(folder, 'index.before-player-6.html'), 'utf8'), oldPage());
  const page = fs.readFileSync(path.join(folder, 'index.html'), 'utf8');
  assert.ok(page.includes('<!--customhtml--><div id="old-banner" hidden>Made with an earlier Kivra</div><!--customhtml-end-->'));
  assert.ok(page.includes('<script type="module" src="lib/kivra/player.js"></script>'));
  // The player's code is no longer in the page: only the tour's own generated code is.
  assert.ok(!page.includes('function PanoramaControls') && !page.includes('__kivraFPReady'), 'player code left in the page');
  for (const f of ['player.js', 'walk.js', 'tour_map.js']) assert.ok(fs.statSync(path.join(folder, 'lib/kivra', f)).size > 1000, f);

  const tour = await openTour(browser, folder);
  try {
    const { page: p } = tour;
    assert.equal(await p.evaluate(() => kivraPlayer.current()), 'testpanorama.jpg');
    assert.equal(await p.evaluate(() => kivraPlayer.hotspots().length), 3);
    assert.equal(await p.locator('#old-banner').count(), 1);
    // A picture hotspot, then the map, then a hotspot to the second panorama.
    await p.evaluate(() => kivraPlayer.activate(kivraPlayer.hotspots()[1]));
    await p.waitForSelector('#__kivraOverlay img');
    await p.evaluate(() => __kivraCloseOverlay());
    await p.click('#tmtoggle');
    await p.waitForSelector('.tmpin');
    await p.keyboard.press('Escape');
    await p.evaluate(() => kivraPlayer.activate(kivraPlayer.hotspots()[0]));
    await p.waitForFunction(() => kivraPlayer.current() === 'second.jpg' && kivraPlayer.hotspots().length === 1);
    await waitForPanoramaShown(p);
    // Back, and into the 3D scene and out again.
    await p.evaluate(() => kivraPlayer.activate(kivraPlayer.hotspots()[0]));
    await p.waitForFunction(() => kivraPlayer.current() === 'testpanorama.jpg' && kivraPlayer.hotspots().length === 3);
    await p.evaluate(() => kivraPlayer.activate(kivraPlayer.hotspots()[2]));
    await p.waitForFunction(() => mode === '3d' && scene.getObjectByName('__kivraWorld'));
    await p.click('#kv-back');
    await p.waitForFunction(() => mode === 'panorama' && !scene.getObjectByName('__kivraWorld') &&
      kivraPlayer.hotspots().length === 3);
    assert.deepEqual(p.kivraErrors, []);
  } finally {
    await tour.close();
  }
});

test('an upgraded page whose build then fails still runs the tour with the old generated code', async () => {
  // The upgrade comes first and carries the old page's regions (with the code the previous
  // release wrote into them); a project file the build cannot read leaves them so.
  const document = fs.readFileSync(path.join(fixture, 'KVRProject.kvr'), 'utf8').replace('"title": "Old Tour"', '"title": 5');
  const folder = oldTourFolder(document);
  const run = runKivra(['build', folder]);
  assert.notEqual(run.code, 0);
  const page = fs.readFileSync(path.join(folder, 'index.html'), 'utf8');
  assert.ok(page.includes('lib/kivra/player.js') && page.includes('__kivraFPReady'), 'upgraded, old regions carried');

  const tour = await openTour(browser, folder);
  try {
    const { page: p } = tour;
    assert.equal(await p.evaluate(() => kivraPlayer.hotspots().length), 3);
    await p.evaluate(() => kivraPlayer.activate(kivraPlayer.hotspots()[1]));
    await p.waitForSelector('#__kivraOverlay img');
    await p.evaluate(() => __kivraCloseOverlay());
    await p.evaluate(() => kivraPlayer.activate(kivraPlayer.hotspots()[2]));
    await p.waitForFunction(() => mode === '3d' && scene.getObjectByName('__kivraWorld'));
    await p.click('#kv-back');
    await p.waitForFunction(() => mode === 'panorama' && !scene.getObjectByName('__kivraWorld'));
    await p.evaluate(() => kivraPlayer.activate(kivraPlayer.hotspots()[0]));
    await p.waitForFunction(() => kivraPlayer.current() === 'second.jpg');
    await waitForPanoramaShown(p);
    assert.deepEqual(p.kivraErrors, []);
  } finally {
    await tour.close();
  }
});
