// `kivra export`: the exported folder alone (no project file, no unused media)
// served as a web host would serve it runs the whole tour in headless Chromium
// without console errors or failed requests.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './support/browser.mjs';
import { startKivraServer } from './support/kivra_server.mjs';
import { quadrantPanorama, solidPng } from './support/png.mjs';
import { makeProject, newProjectDocument, runKivra, waitForPanoramaShown } from './support/tour.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

function filesUnder(root, rel = '') {
  const out = [];
  for (const entry of fs.readdirSync(path.join(root, rel), { withFileTypes: true })) {
    const name = rel ? `${rel}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...filesUnder(root, name));
    else out.push(name);
  }
  return out.sort();
}

describe('an exported tour', () => {
  test('holds only the used files and runs from a plain web server', async () => {
    const document = newProjectDocument('Exported');
    document.panoramas = [
      {
        panofile: 'quad.png',
        hotspots: [
          { hotspotid: 'a', title: 'Photo', position: '-400.0000,0.0000,0.0000', icon: 'marker.png',
            actions: [{ type: 1, target: 'images/photo.png' }, { type: 0, target: 'second.png' }] },
        ],
      },
      { panofile: 'second.png', hotspots: [] },
    ];
    document.settings.firstpanorama = 'quad.png';
    document.tourmap = {
      image: 'images/map.png', scale: 0.75, anchor: 'center',
      hotspots: [{ image: 'images/mappin.png', posX: 50, posY: 50, actions: [], destpano: 'second.png' }],
    };
    const folder = makeProject({
      document,
      files: {
        'panoramas/quad.png': quadrantPanorama(1024, 512),
        'panoramas/second.png': quadrantPanorama(1024, 512),
        'panoramas/unused.png': quadrantPanorama(256, 128),
        'images/marker.png': solidPng(64, 64, [255, 0, 255]),
        'images/photo.png': solidPng(300, 200, [250, 250, 250]),
        'images/map.png': solidPng(400, 200, [30, 60, 200]),
        'images/mappin.png': solidPng(32, 32, [255, 200, 0]),
        'images/unused.png': solidPng(32, 32, [0, 0, 0]),
        'videos/unused.mp4': 'not a video',
      },
    });
    const target = path.join(path.dirname(folder), 'site');
    const exported = runKivra(['export', folder, target]);
    assert.equal(exported.code, 0, exported.stderr);
    // A summary of what was written, left out and missing; the files by name only with --verbose.
    assert.match(exported.stdout, /^Built the tour\.\nWrote \d+ files \(.*\) to .*site\.\n/);
    assert.match(exported.stdout, /\nLeft out, not used by the tour: \d+ files \(.*\)\.\n/);
    assert.match(exported.stdout, /\nMissing: nothing;/);
    assert.doesNotMatch(exported.stdout, /unused\.mp4/);
    assert.doesNotMatch(exported.stderr, /could not be exported/);

    const files = filesUnder(target);
    const media = files.filter((f) => !f.startsWith('lib/') && !f.startsWith('previews/'));
    // The panorama list's small pictures that the built page names come along.
    assert.ok(files.some((f) => f.startsWith('previews/quad.png')), files.join(' '));
    assert.deepEqual(media, [
      'images/map.png', 'images/mappin.png', 'images/marker.png', 'images/photo.png', 'index.html',
      'panoramas/quad.png', 'panoramas/second.png',
    ]);
    assert.ok(files.includes('lib/three/three.min.js'));
    // The project folder may go away: the export stands on its own.
    fs.rmSync(folder, { recursive: true, force: true });

    const server = await startKivraServer(target);
    const page = await browser.newPage();
    const failed = [];
    page.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`); });
    page.on('requestfailed', (r) => failed.push(`failed ${r.url()}`));
    try {
      await page.goto(server.url + 'index.html', { waitUntil: 'load' });
      await waitForPanoramaShown(page);
      assert.equal(await page.title(), 'Exported');
      assert.equal(await page.evaluate(() => kivraPlayer.current()), 'quad.png');

      // The hotspot's picture and the tour map come from the exported files.
      await page.evaluate(() => __kivraShowOverlay('image', 'images/photo.png'));
      await page.waitForFunction(() => document.querySelector('#__kivraOverlay img')?.naturalWidth === 300);
      await page.click('#__kivraOverlay div[title="Close"]');
      await page.click('#tmtoggle');
      await page.waitForFunction(() => document.getElementById('tmwrapper')?.style.visibility === 'visible');
      assert.equal(await page.evaluate(() => document.getElementById('tmbgimage').naturalWidth), 400);
      await page.click('.tmpin >> nth=0');
      await waitForPanoramaShown(page);
      assert.equal(await page.evaluate(() => kivraPlayer.current()), 'second.png');

      assert.deepEqual(page.kivraErrors, []);
      assert.deepEqual(failed, []);
    } finally {
      await page.close();
      await server.close();
      fs.rmSync(path.dirname(folder), { recursive: true, force: true });
    }
  });
});
