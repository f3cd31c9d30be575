// The walk in a tour built by `kivra build`: a panorama hotspot opens the 3D scene,
// the viewer walks and collides in the real player, an object's open-panorama action
// brings the panorama back as it was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchBrowser } from './support/browser.mjs';
import { buildDir } from './support/env.mjs';
import { openBuiltTour, newProjectDocument } from './support/tour.mjs';
import { brickPng, floor, box, obj, scene, pauseClock } from './support/walk_harness.mjs';

let browser;
before(async () => { browser = await launchBrowser({ viewport: { width: 1280, height: 800 } }); });
after(async () => { await browser?.close(); });

function yardProject() {
  const doc = newProjectDocument('Walk Tour');
  doc.panoramas[0].hotspots.push({
    hotspotid: 'walk1', title: 'Into the yard', position: '-400.0000,0.0000,0.0000', icon: 'default.png',
    actions: [{ type: 5, target: '3dscene:yard' }],
  });
  const objects = [
    floor({ color: 0x8a8f99, width: 30, height: 30 }),
    box(-2, -4, 1, 1, 1, { name: 'Red box', color: 0xe0533d }),
    box(1.5, -5, 1.5, 0.8, 1.5, { name: 'Blue box', color: 0x3d8be0 }),
    box(3, -3, 0.8, 1.6, 0.8, { name: 'Door', color: 0x00b16d, actions: [{ type: 0, target: 'panoramas/testpanorama.jpg' }] }),
    obj('plane', { name: 'Wall', posY: 2, posZ: -8, width: 10, height: 4, materialType: 'texture', texture: 'brick wall.png' }),
    obj('sphere', { name: 'Ball', posX: -3.5, posY: 0.7, posZ: -6, color: 0xffcc33 }),
  ];
  doc.threedeescenes.push(scene('yard', objects, {
    name: 'Yard', cameraPos: { x: 0, y: 1.6, z: 2 },
    environment: { skyboxType: 'panorama', skyboxPanorama: 'testpanorama.jpg', lights: { ambient: true, hemisphere: true, directional: true } },
  }));
  return { document: doc, files: { 'images/brick wall.png': brickPng() } };
}

async function until(page, fn, what) {
  for (let i = 0; i < 200; i++) {
    if (await page.evaluate(fn)) return;
    await sleep(50);
  }
  assert.fail(`timed out waiting for ${what}`);
}

test('a hotspot opens the walk; walking collides; an object opens the panorama again', async () => {
  const tour = await openBuiltTour(browser, { ...yardProject(), beforeLoad: (page) => page.clock.install() });
  const { page } = tour;
  try {
    const fresh = await page.evaluate(() => ({
      hotspots: kivraPlayer.hotspots().length, fov: camera.fov, runtime: typeof window.__kivraFP, mode,
    }));
    assert.deepEqual(fresh, { hotspots: 1, fov: 75, runtime: 'object', mode: 'panorama' });

    // From here on frames are drawn only when the test advances the clock.
    await pauseClock(page);
    // The hotspot lies straight ahead at start: a click in the middle opens the scene.
    await page.mouse.click(640, 400);
    await until(page, () => window.__kivraFP.state.active, 'walk mode');
    const inside = await page.evaluate(() => ({
      mode, id: current3DSceneId, fov: camera.fov, pano: panoramaMesh.visible, hotspots: kivraPlayer.hotspots().length,
      meshes: __kivraFP.state.meshes.length, eye: Math.round(__kivraFP.state.pos.y * 1e6) / 1e6,
      hint: getComputedStyle(document.getElementById('__3dhud')).display,
    }));
    assert.deepEqual(inside, { mode: '3d', id: 'yard', fov: 70, pano: false, hotspots: 0, meshes: 6, eye: 1.6, hint: 'block' });

    // Wait for the wall texture and the sky, draw, and keep a picture of the view.
    await until(page, () => __kivraFP.state.meshes[4].material.map && __kivraFP.state.sky.material.map, 'images');
    await page.clock.runFor(100);
    const shot = path.join(buildDir, 'test-output', 'walk_tour_yard.png');
    fs.mkdirSync(path.dirname(shot), { recursive: true });
    await page.screenshot({ path: shot });

    // Walk straight at the red box (x -2, front face at z -3.5) until it stops the viewer.
    await page.evaluate(() => { const s = __kivraFP.state; s.pos.x = -2; s.pos.z = 0; s.yaw = 0; });
    await page.keyboard.down('KeyW');
    await page.evaluate(() => { for (let i = 0; i < 150; i++) __kivraFP.step(0.02); });
    await page.keyboard.up('KeyW');
    const stopped = await page.evaluate(() => ({ ...__kivraFP.state.pos }));
    assert.ok(stopped.z > -3.5 + 0.35 - 0.01 && stopped.z < -3, `stopped at the box face, z=${stopped.z}`);
    assert.ok(Math.abs(stopped.y - 1.6) < 1e-6);

    // The door's open-panorama action leaves the walk and shows the panorama with its hotspots.
    await page.evaluate(() => { const s = __kivraFP.state; s.pos.x = 0; s.pos.z = 0; s.yaw = -Math.atan2(3, 3); s.pitch = 0; });
    await page.clock.runFor(20);
    assert.equal(await page.evaluate(() => __kivraFP.pick(640, 400)?.userData.actions[0]?.type), 0, 'the door is ahead');
    await page.mouse.click(640, 400);
    await page.clock.runFor(50);
    const back = await page.evaluate(() => ({
      mode, id: current3DSceneId, active: __kivraFP.state.active, fov: camera.fov, pano: panoramaMesh.visible,
      hotspots: kivraPlayer.hotspots().length, current: kivraPlayer.current(),
      worlds: scene.children.filter((c) => c.name === '__kivraWorld').length,
      camera: camera.position.toArray(), hint: document.getElementById('__3dhud').style.display,
      controls: controls.enabled,
    }));
    assert.deepEqual(back, {
      mode: 'panorama', id: null, active: false, fov: 75, pano: true, hotspots: 1, current: 'testpanorama.jpg',
      worlds: 0, camera: [0, 0, 0], hint: 'none', controls: true,
    });
    assert.deepEqual(page.kivraErrors, []);
  } finally {
    await tour.close();
  }
});
