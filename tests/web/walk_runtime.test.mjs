// The first-person walk runtime in headless Chromium, on a stand-in for the tour
// player. Physics is stepped deterministically through __kivraFP.step; where the real
// frame loop or input matters, the page clock is advanced frame by frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launch, openHarness, runtimeText, sourceDir, scene, floor, box, obj, brickPng, makePng,
} from './support/walk_harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const open = [];
async function harness(scenes, enterId, opts = {}) {
  const h = await openHarness(browser, { scenes, ...opts });
  open.push(h);
  if (enterId !== undefined) await h.page.evaluate((id) => window.__kivraFP.enter(id), enterId);
  return h;
}
after(async () => { for (const h of open) await h.context.close().catch(() => {}); });

// Runs n physics steps of h seconds; returns the state after each step.
function steps(page, n, h = 0.02) {
  return page.evaluate(([n, h]) => {
    const s = window.__kivraFP.state;
    const trace = [];
    for (let i = 0; i < n; i++) {
      window.__kivraFP.step(h);
      trace.push({ x: s.pos.x, y: s.pos.y, z: s.pos.z, feet: s.pos.y - 1.6, grounded: s.grounded, visOff: s.visOff });
    }
    return trace;
  }, [n, h]);
}
const state = (page) => page.evaluate(() => {
  const s = window.__kivraFP.state;
  return { ...s.pos, yaw: s.yaw, pitch: s.pitch, grounded: s.grounded, active: s.active, sceneId: s.sceneId, vel: { ...s.vel } };
});
// Console lines reach the test a little after the page wrote them.
async function logged(h, pred) {
  for (let i = 0; i < 40; i++) {
    if (h.consoleLines.some(pred)) return true;
    await sleep(50);
  }
  return false;
}
const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
const DEG = Math.PI / 180;

test('a scene without objects has no gravity: the viewer walks level at the spawn height', async () => {
  const { page } = await harness([scene('empty', [], { cameraPos: { x: 1, y: 3, z: 2 } })], 'empty');
  await page.keyboard.down('KeyW');
  const trace = await steps(page, 50);
  await page.keyboard.up('KeyW');
  const end = trace.at(-1);
  assert.ok(trace.every((t) => t.y === 3), 'eye height never changes');
  assert.equal(end.x, 1);
  assert.ok(end.z < 2 - 1.5, `walked forward along -z, z=${end.z}`);
});

test('ledges: 0.35 m is stepped onto while walking, 0.45 m blocks', async (t) => {
  for (const [h, climbs] of [[0.35, true], [0.45, false]]) {
    await t.test(`ledge ${h} m`, async () => {
      // The ledge spans z from -3.5 to -1.5 in front of the viewer.
      const { page } = await harness([scene('s', [floor(), box(0, -2.5, 4, h, 2)], { cameraPos: { x: 0, y: 1.6, z: 0 } })], 's');
      await steps(page, 5);
      await page.keyboard.down('KeyW');
      const trace = await steps(page, 40);
      await page.keyboard.up('KeyW');
      const end = trace.at(-1);
      if (climbs) {
        assert.ok(near(end.feet, h, 1e-3), `feet on the ledge, feet=${end.feet}`);
        assert.ok(end.z < -2, `walked onto it, z=${end.z}`);
        assert.ok(trace.some((s) => s.visOff < -0.1), 'the eye is smoothed up the step');
      } else {
        assert.ok(near(end.feet, 0, 1e-3), `feet stay on the floor, feet=${end.feet}`);
        assert.ok(end.z > -1.5 + 0.35 - 0.01 && end.z < -1.1, `stopped one body radius before the face, z=${end.z}`);
      }
      assert.ok(end.grounded);
    });
  }
});

test('walking off an edge: under 0.25 m the feet follow the ground, higher drops fall', async (t) => {
  for (const [h, follows] of [[0.2, true], [0.3, false]]) {
    await t.test(`edge ${h} m`, async () => {
      // Platform spans z from -2 to 2; the viewer walks off its -z edge.
      const { page } = await harness([scene('s', [floor(), box(0, 0, 4, h, 4)], { cameraPos: { x: 0, y: h + 1.6, z: 1 } })], 's');
      const settle = await steps(page, 5);
      assert.ok(settle.at(-1).grounded && near(settle.at(-1).feet, h, 1e-3));
      await page.keyboard.down('KeyW');
      const trace = await steps(page, 80);
      await page.keyboard.up('KeyW');
      const inAir = trace.filter((s) => !s.grounded);
      if (follows) {
        assert.equal(inAir.length, 0, 'grounded in every step');
      } else {
        assert.ok(inAir.length > 0, 'some steps in the air');
        assert.ok(inAir.some((s) => s.feet > 0.01 && s.feet < h - 0.01), 'falls through the heights in between');
      }
      assert.ok(trace.at(-1).z < -2.5 && near(trace.at(-1).feet, 0, 1e-3), 'ends on the floor below');
    });
  }
});

test('falling 25 m below the lowest object respawns at the spawn with its view', async () => {
  const spawn = { cameraPos: { x: 10, y: 3, z: 0 }, cameraYaw: 90, cameraPitch: -20 };
  const { page } = await harness([scene('s', [box(0, 0, 2, 0.2, 2)], spawn)], 's');
  assert.ok(near(await page.evaluate(() => window.__kivraFP.state.voidY), -25));
  await page.evaluate(() => { const s = window.__kivraFP.state; s.yaw = 2.5; s.pitch = 0.3; });
  const trace = await steps(page, 400);
  const back = trace.findIndex((s, i) => i > 0 && s.y > trace[i - 1].y + 1);
  assert.ok(back > 0, 'respawned');
  const before = trace[back - 1];
  assert.ok(before.feet > -25 && before.feet < -23.5, `fell to just above -25 first, feet=${before.feet}`);
  assert.deepEqual([trace[back].x, trace[back].y, trace[back].z], [10, 3, 0]);
  await page.evaluate((n) => { for (let i = 0; i < n; i++) window.__kivraFP.step(0); }, 1);
  const s = await state(page);
  assert.ok(near(s.yaw, 90 * DEG) && near(s.pitch, -20 * DEG), 'view of the spawn');
});

test('spawn: feet inside an object stand on its top; above the ground the viewer falls onto it', async (t) => {
  // A block from y 0 to 1 on a floor.
  const cases = [
    { eyeY: 2.1, immediate: 2.6, settled: 2.6 },  // feet at 0.5, inside the block
    { eyeY: 2.6, immediate: 2.6, settled: 2.6 },  // feet exactly on top
    { eyeY: 5, immediate: 5, settled: 2.6 },      // in the air above the block
    { eyeY: 0.8, immediate: 1.6, settled: 1.6 },  // eye inside the block: the floor below lifts the feet
  ];
  for (const c of cases) {
    await t.test(`eye at ${c.eyeY}`, async () => {
      const { page } = await harness([scene('s', [floor(), box(0, 0, 2, 1, 2)], { cameraPos: { x: 0, y: c.eyeY, z: 0 } })], 's');
      assert.ok(near((await state(page)).y, c.immediate, 1e-6));
      const end = (await steps(page, 100)).at(-1);
      assert.ok(near(end.y, c.settled, 1e-3) && end.grounded, `settled at ${end.y}`);
    });
  }
});

test('an invisible object blocks the way, hides what is behind it and still runs its actions', async () => {
  const ghost = box(0, -2, 4, 3, 0.5, {
    opacity: 0, actions: [{ type: 7, target: 'window.__ran = (window.__ran || []).concat("ghost")' }],
  });
  const behind = box(0, -5, 4, 3, 0.5, { actions: [{ type: 7, target: 'window.__ran = (window.__ran || []).concat("behind")' }] });
  const { page } = await harness([scene('s', [floor(), ghost, behind], { cameraPos: { x: 0, y: 1.6, z: 0 } })], 's');
  const look = await page.evaluate(() => {
    const m = window.__kivraFP.state.meshes[1];
    return { visible: m.visible, castShadow: m.castShadow };
  });
  assert.deepEqual(look, { visible: false, castShadow: false });
  await page.mouse.click(480, 300);
  assert.deepEqual(await page.evaluate(() => window.__ran), ['ghost']);
  await page.keyboard.down('KeyW');
  const end = (await steps(page, 80)).at(-1);
  await page.keyboard.up('KeyW');
  assert.ok(end.z > -1.75 + 0.35 - 0.01, `stopped at the invisible face, z=${end.z}`);
});

test('a press and release within 6 pixels clicks; 7 pixels turns the view instead', async (t) => {
  for (const [dx, dy, clicks] of [[6, 0, true], [0, 6, true], [7, 0, false], [0, 7, false]]) {
    await t.test(`moved (${dx}, ${dy})`, async () => {
      const target = box(0, -3, 6, 4, 0.5, { actions: [{ type: 7, target: 'window.__clicks = (window.__clicks || 0) + 1' }] });
      const { page } = await harness([scene('s', [floor(), target], { cameraPos: { x: 0, y: 1.6, z: 0 } })], 's');
      await page.mouse.move(480, 300);
      await page.mouse.down();
      await page.mouse.move(480 + dx, 300 + dy);
      await page.mouse.up();
      const s = await state(page);
      assert.equal(await page.evaluate(() => window.__clicks || 0), clicks ? 1 : 0);
      if (clicks) {
        assert.deepEqual([s.yaw, s.pitch], [0, 0]);
      } else {
        // The first turn covers the whole movement; right turns left (+yaw), down tilts up.
        assert.ok(near(s.yaw, dx * 0.0045) && near(s.pitch, dy * 0.0045), `yaw=${s.yaw} pitch=${s.pitch}`);
      }
    });
  }
});

test('dragging turns by the pixels moved and keeps the pitch within its limit', async () => {
  const { page } = await harness([scene('s', [floor()])], 's');
  await page.mouse.move(400, 100);
  await page.mouse.down();
  await page.mouse.move(410, 100);
  await page.mouse.move(430, 500, { steps: 4 });
  await page.mouse.up();
  const s = await state(page);
  assert.ok(near(s.yaw, 30 * 0.0045), `yaw=${s.yaw}`);
  assert.ok(near(s.pitch, Math.PI / 2 - 0.05), `pitch clamped, ${s.pitch}`);
  // The right mouse button does not drag.
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(100, 100);
  await page.mouse.up({ button: 'right' });
  assert.ok(near((await state(page)).yaw, 30 * 0.0045));
});

test('hovering an object with actions shows the pointer cursor', async () => {
  const active = box(-1.5, -4, 2, 3, 0.5, { actions: [{ type: 1, target: 'images/a.png' }] });
  const plain = box(1.5, -4, 2, 3, 0.5);
  const { page } = await harness([scene('s', [floor(), active, plain], { cameraPos: { x: 0, y: 1.6, z: 0 } })], 's');
  const cursor = () => page.evaluate(() => window.__harness.renderer.domElement.style.cursor);
  const hit = (x) => page.evaluate((x) => window.__kivraFP.pick(x, 300)?.userData.id, x);
  assert.equal(await hit(300), active.id);
  assert.equal(await hit(660), plain.id);
  await page.mouse.move(300, 300);
  await page.clock.runFor(150);
  assert.equal(await cursor(), 'pointer');
  await page.mouse.move(660, 300);
  await page.clock.runFor(150);
  assert.equal(await cursor(), 'default');
  await page.mouse.move(300, 300);
  await page.clock.runFor(150);
  assert.equal(await cursor(), 'pointer');
});

test('an open overlay, tour map or template panel freezes movement and jumps but not gravity', async (t) => {
  const blockers = {
    none: null,
    'media overlay': () => { const d = document.createElement('div'); d.id = '__kivraOverlay'; document.body.append(d); },
    'tour map': () => { const d = document.createElement('div'); d.id = 'tourmap'; document.body.append(d); },
    'template panel': () => { document.getElementById('tmp').style.display = 'block'; },
  };
  for (const [name, block] of Object.entries(blockers)) {
    await t.test(name, async () => {
      const { page } = await harness([scene('s', [floor()], { cameraPos: { x: 0, y: 4, z: 0 } })], 's');
      if (block) await page.evaluate(block);
      await page.keyboard.down('KeyW');
      await page.clock.runFor(1000); // real frames through the render hook
      await page.keyboard.up('KeyW');
      let s = await state(page);
      assert.ok(near(s.y, 1.6, 1e-6) && s.grounded, `fell and landed, y=${s.y}`);
      if (block) assert.deepEqual([s.x, s.z], [0, 0]);
      else assert.ok(s.z < -1, `walked, z=${s.z}`);
      await page.keyboard.down('Space');
      await page.clock.runFor(100);
      await page.keyboard.up('Space');
      s = await state(page);
      assert.equal(s.y > 1.7, !block, `jump ${block ? 'ignored' : 'taken'}: y=${s.y}`);
    });
  }
});

test('a long frame counts at most 0.1 s', async () => {
  const { page } = await harness([scene('empty', [], { cameraPos: { x: 0, y: 1.6, z: 0 } })], 'empty');
  await page.keyboard.down('KeyW');
  await page.clock.runFor(17); // one frame to start from a known time
  const z0 = (await state(page)).z;
  await page.clock.fastForward(5000);
  await page.keyboard.up('KeyW');
  const moved = z0 - (await state(page)).z;
  assert.ok(moved > 0 && moved < 3.6 * 0.1, `moved ${moved}`);
});

test('click actions run in order, each on its own; text types and unknown types do nothing', async () => {
  const actions = [
    { type: 1, target: 'images/menu.png' },
    { type: 7, target: 'throw new Error("boom")' },
    { type: 2, target: 'videos/intro.mp4' }, // the overlay throws for videos here
    { type: '1', target: 'images/text-type.png' },
    { type: 9, target: 'images/unknown.png' },
    { type: 3, target: 'audios/voice.mp3' },
    { type: 6, target: 'https://example.com/a?b=c' },
    { type: 6, target: '' },
    { type: 4, target: 'pdf/guide.pdf' },
    null,
  ];
  const target = box(0, -3, 6, 2, 0.5, { actions });
  const h = await harness([scene('s', [floor(), target], { cameraPos: { x: 0, y: 1.6, z: 0 } })], 's');
  await h.page.mouse.click(480, 300);
  const log = await h.page.evaluate(() => window.__harness.log);
  assert.deepEqual(log.overlays, [
    ['image', 'images/menu.png'], ['video', 'videos/intro.mp4'], ['audio', 'audios/voice.mp3'], ['pdf', 'pdf/guide.pdf'],
  ]);
  assert.deepEqual(log.opened, [['https://example.com/a?b=c', '_blank']]);
  assert.ok(await logged(h, (l) => l.startsWith('[3D] JS action error:') && l.includes('boom')));
  assert.ok(await logged(h, (l) => l.startsWith('[3D] action error:') && l.includes('no video player here')));
  assert.deepEqual(h.pageErrors, []);
  // Clicking empty sky does nothing.
  await h.page.mouse.click(480, 40);
  assert.equal((await h.page.evaluate(() => window.__harness.log)).overlays.length, 4);
});

test('object actions open a panorama (leaving the walk) or another 3D scene', async () => {
  const door = box(-1.5, -3, 2, 4, 0.5, { actions: [{ type: 0, target: 'panoramas/hall.jpg' }] });
  const portal = box(1.5, -3, 2, 4, 0.5, { actions: [{ type: 5, target: '3dscene:second' }] });
  const broken = box(0, 3, 6, 4, 0.5, { actions: [{ type: 5, target: '3dscene:missing' }] });
  const h = await harness([
    scene('first', [floor(), door, portal, broken], { cameraPos: { x: 0, y: 1.6, z: 0 } }),
    scene('second', [floor({ color: 0xff0000 })], { cameraPos: { x: 7, y: 1.6, z: 7 } }),
  ], 'first');
  const { page } = h;
  await page.mouse.click(660, 300);
  let s = await state(page);
  assert.equal(s.sceneId, 'second');
  assert.equal(await page.evaluate(() => window.__harness.current3DSceneId), 'second');
  assert.deepEqual([s.x, s.z], [7, 7]);
  assert.equal(await page.evaluate(() => window.__harness.scene.children.filter((c) => c.name === '__kivraWorld').length), 1);

  await page.evaluate(() => window.__kivraFP.enter('first'));
  await page.evaluate(() => { window.__kivraFP.state.yaw = Math.PI; });
  await page.clock.runFor(17);
  await page.mouse.click(480, 300);
  assert.ok(await logged(h, (l) => l === '[3D] Scene not found: missing'));
  assert.equal((await state(page)).sceneId, 'first');

  await page.evaluate(() => { window.__kivraFP.state.yaw = 0; });
  await page.clock.runFor(17);
  await page.mouse.click(300, 300);
  const after = await page.evaluate(() => ({
    panoramas: window.__harness.log.panoramas, mode: window.__harness.mode,
    active: window.__kivraFP.state.active, id: window.__harness.current3DSceneId,
  }));
  assert.deepEqual(after, { panoramas: ['hall.jpg'], mode: 'panorama', active: false, id: null });
});

test('entering hides the player, leaving restores lights, panorama sphere, field of view and the rest', async () => {
  const sky = { skyboxType: 'color', skyboxColor: '#224466', lights: { ambient: true, hemisphere: true, directional: true } };
  const { page } = await harness([scene('s', [floor(), box(0, -3, 1, 1, 1)], { environment: sky })]);
  const snapshot = () => page.evaluate(() => {
    const H = window.__harness;
    const canvas = H.renderer.domElement;
    return {
      templateLight: H.templateLight.visible, hiddenLight: H.hiddenLight.visible, pano: H.panoramaMesh.visible,
      fov: H.camera.fov, background: H.scene.background?.getHexString(), mode: H.mode, id: H.current3DSceneId,
      controlsEnabled: H.controls.enabled, ownUpdate: H.controls.update === window.__ownUpdate,
      worlds: H.scene.children.filter((c) => c.name === '__kivraWorld').length,
      touchAction: canvas.style.touchAction, cursor: canvas.style.cursor,
      camera: H.camera.position.toArray().concat(H.camera.quaternion.toArray()),
      hud: document.getElementById('__3dhud')?.style.display ?? null,
      overlay: document.getElementById('overlay').style.opacity,
    };
  });
  await page.evaluate(() => {
    const H = window.__harness;
    window.__ownUpdate = H.controls.update;
    H.renderer.domElement.style.cursor = 'grab';
  });
  await page.clock.runFor(17);
  const before = await snapshot();
  const geometriesBefore = await page.evaluate(() => window.__harness.renderer.info.memory.geometries);

  await page.evaluate(() => window.switchTo3DScene('s'));
  await page.clock.runFor(50);
  const inside = await snapshot();
  assert.deepEqual(
    { ...inside, camera: undefined },
    {
      ...before, templateLight: false, pano: false, fov: 70, background: '224466', mode: '3d', id: 's',
      controlsEnabled: false, ownUpdate: false, worlds: 1, touchAction: 'none', cursor: inside.cursor,
      camera: undefined, hud: 'block', overlay: '0',
    });
  assert.equal(await page.evaluate(() => window.__harness.log.cleared), 1);
  assert.ok(await page.evaluate(() => window.__harness.renderer.info.memory.geometries) > geometriesBefore);

  // The player's own switch to panorama mode goes through the runtime's wrapper.
  await page.evaluate(() => window.__harness.callSwitchToPanoramaMode());
  await page.clock.runFor(17);
  const left = await snapshot();
  assert.deepEqual(left, { ...before, hud: 'none', overlay: '0' });
  assert.equal(await page.evaluate(() => window.__harness.log.panoramaModeCalls), 1);
  assert.equal(await page.evaluate(() => window.__harness.renderer.info.memory.geometries), geometriesBefore);

  // exit3DMode is the older name of the same switch; leaving twice is harmless.
  await page.evaluate(() => window.switchTo3DScene('s'));
  await page.evaluate(() => window.exit3DMode());
  await page.evaluate(() => window.__kivraFP.leave());
  assert.equal(await page.evaluate(() => window.__harness.log.panoramaModeCalls), 2);
  assert.equal((await snapshot()).worlds, 0);
});

test('an unknown scene id only logs; a second copy of the script changes nothing', async () => {
  const h = await harness([scene('s', [floor()])]);
  const { page } = h;
  await page.evaluate(() => { window.__kivraFP.mark = 'first copy'; window.switchTo3DScene('nope'); });
  assert.ok(await logged(h, (l) => l === '[3D] Scene not found: nope'));
  assert.deepEqual(await page.evaluate(() => [window.__harness.mode, window.__kivraFP.state.active]), ['panorama', false]);
  await page.addScriptTag({ content: runtimeText() });
  await page.evaluate(() => window.__kivraFP.enter('s'));
  const r = await page.evaluate(() => ({
    mark: window.__kivraFP.mark, worlds: window.__harness.scene.children.filter((c) => c.name === '__kivraWorld').length,
    huds: document.querySelectorAll('#__3dhud').length,
  }));
  assert.deepEqual(r, { mark: 'first copy', worlds: 1, huds: 1 });
  assert.deepEqual(h.pageErrors, []);
});

test('the world: lights, background, sky sphere and meshes from the scene data', async (t) => {
  const png = makePng(4, 4, () => [255, 0, 0, 255]);
  const pano = fs.readFileSync(path.join(sourceDir, 'assets/template/panoramas/testpanorama.jpg'));
  const files = { 'images/wall tile.png': png, 'images/photo.jpg': pano, 'panoramas/sky 1.jpg': pano };
  const objects = [
    obj('cube', { width: 0, height: 2, scaleX: 0, scaleY: 2, rotY: 90, posX: 1, posY: 2, posZ: 3 }),
    obj('sphere', { color: 0x00ff00, opacity: 0.5 }),
    obj('plane', { materialType: 'texture', texture: 'wall tile.png', actions: 'not a list' }),
    obj('cone'),
    obj('cube', { materialType: 'texture', texture: 'photo.jpg', color: 0x123456 }),
    obj('cube', { materialType: 'texture', texture: '', color: 0x123456, opacity: 0.0005 }),
  ];
  const envs = {
    'all lights': { skyboxType: 'none', lights: { ambient: true, hemisphere: true, directional: true } },
    'lights off only when false': { skyboxType: 'color', skyboxColor: 'not a colour', lights: { ambient: false, hemisphere: null, directional: 0 } },
    'no environment': undefined,
    'colour sky': { skyboxType: 'color', skyboxColor: '#ff8800' },
    'panorama sky': { skyboxType: 'panorama', skyboxPanorama: 'sky 1.jpg', lights: { hemisphere: false, directional: false } },
  };
  const expected = {
    'all lights': { lights: ['AmbientLight', 'HemisphereLight', 'DirectionalLight', 'PointLight'], background: '111122', sky: false },
    'lights off only when false': { lights: ['HemisphereLight', 'DirectionalLight', 'PointLight'], background: '111122', sky: false },
    'no environment': { lights: ['AmbientLight', 'HemisphereLight', 'DirectionalLight', 'PointLight'], background: '111122', sky: false },
    'colour sky': { lights: ['AmbientLight', 'HemisphereLight', 'DirectionalLight', 'PointLight'], background: 'ff8800', sky: false },
    'panorama sky': { lights: ['AmbientLight', 'PointLight'], background: '111122', sky: true },
  };
  for (const [name, environment] of Object.entries(envs)) {
    await t.test(name, async () => {
      const sc = scene('s', objects);
      if (environment === undefined) delete sc.environment; else sc.environment = environment;
      const { page } = await harness([sc], 's', { files });
      const world = () => page.evaluate(() => {
        const fp = window.__kivraFP.state;
        const byType = (type) => fp.world.children.find((c) => c.type === type);
        const light = (l) => l && { color: l.color.getHexString(), intensity: l.intensity, pos: l.position.toArray() };
        const sun = byType('DirectionalLight');
        return {
          lights: fp.world.children.filter((c) => c.isLight).map((c) => c.type),
          ambient: light(byType('AmbientLight')),
          hemisphere: byType('HemisphereLight') && { sky: byType('HemisphereLight').color.getHexString(), ground: byType('HemisphereLight').groundColor.getHexString(), intensity: byType('HemisphereLight').intensity },
          sun: sun && { ...light(sun), shadow: sun.castShadow, map: sun.shadow.mapSize.toArray(), box: [sun.shadow.camera.left, sun.shadow.camera.right, sun.shadow.camera.bottom, sun.shadow.camera.top], target: sun.target.position.toArray() },
          fill: light(byType('PointLight')),
          background: window.__harness.scene.background.getHexString(),
          sky: fp.sky && {
            radius: fp.sky.geometry.parameters.radius, segments: [fp.sky.geometry.parameters.widthSegments, fp.sky.geometry.parameters.heightSegments],
            depthWrite: fp.sky.material.depthWrite, fog: fp.sky.material.fog, culled: fp.sky.frustumCulled,
            color: fp.sky.material.color.getHexString(), map: !!fp.sky.material.map, first: fp.sky.renderOrder < 0,
            collides: fp.meshes.includes(fp.sky),
          },
          meshes: fp.meshes.map((m) => ({
            geo: m.geometry.type, params: { ...m.geometry.parameters },
            pos: m.position.toArray(), rot: m.rotation.toArray().slice(0, 3).map((v) => Math.round(v / Math.PI * 180)), scale: m.scale.toArray(),
            color: m.material.color.getHexString(), opacity: m.material.opacity, transparent: m.material.transparent,
            alphaTest: m.material.alphaTest, side: m.material.side, visible: m.visible, map: !!m.material.map,
            id: m.userData.id, actions: m.userData.actions,
          })),
        };
      });
      let w = await world();
      assert.deepEqual(w.lights, expected[name].lights);
      assert.equal(w.background, expected[name].background);
      if (name === 'all lights') {
        assert.deepEqual(w.ambient, { color: '404060', intensity: 1, pos: [0, 0, 0] });
        assert.deepEqual(w.hemisphere, { sky: 'ffffff', ground: '444444', intensity: 0.9 });
        assert.deepEqual(w.sun, { color: 'ffffff', intensity: 1, pos: [8, 15, 10], shadow: true, map: [1024, 1024], box: [-30, 30, -30, 30], target: [0, 0, 0] });
        assert.deepEqual(w.fill, { color: '4466ff', intensity: 0.4, pos: [-8, 5, 8] });
        const m = w.meshes;
        assert.equal(m.length, 5, 'the unknown type is skipped');
        assert.deepEqual(m.map((x) => x.geo), ['BoxGeometry', 'SphereGeometry', 'PlaneGeometry', 'BoxGeometry', 'BoxGeometry']);
        assert.deepEqual([m[0].params.width, m[0].params.height, m[0].params.depth], [1, 2, 1]);
        assert.deepEqual(m[0].scale, [1, 2, 1]);
        assert.deepEqual(m[0].rot, [0, 90, 0]);
        assert.deepEqual(m[0].pos, [1, 2, 3]);
        assert.deepEqual([m[1].params.radius, m[1].params.widthSegments, m[1].params.heightSegments], [0.7, 32, 24]);
        assert.deepEqual([m[1].color, m[1].opacity, m[1].transparent, m[1].side], ['00ff00', 0.5, true, 0]);
        assert.deepEqual([m[2].params.width, m[2].params.height, m[2].side], [50, 50, 2]);
        assert.deepEqual([m[2].transparent, m[2].alphaTest, m[2].color], [true, 0.5, 'ffffff']);
        assert.deepEqual(m[2].actions, []);
        assert.deepEqual([m[3].transparent, m[3].alphaTest, m[3].color], [false, 0, 'ffffff']);
        assert.deepEqual([m[4].color, m[4].visible, m[4].transparent], ['123456', false, true]);
        assert.equal(m[0].id, objects[0].id);
        // Both images arrive and show on their surfaces.
        for (let i = 0; i < 100 && !(w.meshes[2].map && w.meshes[3].map); i++) { await sleep(50); w = await world(); }
        assert.ok(w.meshes[2].map && w.meshes[3].map, 'object textures loaded');
      }
      if (expected[name].sky) {
        assert.equal(w.sky.radius, 500);
        assert.deepEqual(w.sky.segments, [48, 32]);
        assert.deepEqual([w.sky.depthWrite, w.sky.fog, w.sky.culled, w.sky.first, w.sky.collides], [false, false, false, true, false]);
        for (let i = 0; i < 100 && !w.sky.map; i++) { await sleep(50); w = await world(); }
        assert.ok(w.sky.map, 'sky image loaded');
        assert.equal(w.sky.color, 'ffffff');
        const inverted = await page.evaluate(() => {
          const g = window.__kivraFP.state.sky.geometry;
          // Turned inside out: mirrored in x against a plain sphere.
          const plain = new window.THREE.SphereGeometry(500, 48, 32).attributes.position;
          const p = g.attributes.position;
          return [100, 500, 1000].every((i) => p.getX(i) === -plain.getX(i) && p.getY(i) === plain.getY(i) && p.getX(i) !== 0);
        });
        assert.ok(inverted);
        // The sky follows the camera.
        await page.evaluate(() => { window.__kivraFP.state.pos.x = 42; });
        await page.clock.runFor(17);
        assert.equal(await page.evaluate(() => window.__kivraFP.state.sky.position.x), 42);
      } else {
        assert.equal(w.sky, null);
      }
    });
  }
});

test('the hint box shows on every entry and fades after 7 seconds', async () => {
  const { page } = await harness([scene('s', [floor()])], 's');
  const hud = () => page.evaluate(() => {
    const el = document.getElementById('__3dhud');
    const cs = getComputedStyle(el);
    return { text: el.textContent, display: el.style.display, opacity: el.style.opacity, z: cs.zIndex, events: cs.pointerEvents, position: cs.position };
  });
  const first = await hud();
  assert.deepEqual(first, {
    text: 'W A S D: walk  \u00B7  Shift: run  \u00B7  Space: jump  \u00B7  Drag mouse: look around  \u00B7  Click objects to interact',
    display: 'block', opacity: '1', z: '15', events: 'none', position: 'fixed',
  });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('__3djoy'), document.getElementById('__3djump')]), [null, null]);
  await page.clock.fastForward(6900);
  assert.equal((await hud()).opacity, '1');
  await page.clock.fastForward(200);
  assert.equal((await hud()).opacity, '0');
  await page.evaluate(() => { window.__kivraFP.leave(); window.__kivraFP.enter('s'); });
  assert.equal((await hud()).opacity, '1');
});

test('touch devices: joystick walks, the jump button jumps, both blocked by an open overlay', async () => {
  const h = await harness([scene('s', [floor()], { cameraPos: { x: 0, y: 1.6, z: 0 } })], 's', { touch: true });
  const { page, context } = h;
  const ui = await page.evaluate(() => {
    const r = (id) => { const b = document.getElementById(id).getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; };
    return { hud: document.getElementById('__3dhud').textContent, joy: r('__3djoy'), jump: r('__3djump'), jumpText: document.getElementById('__3djump').textContent };
  });
  assert.equal(ui.hud, 'Joystick: walk  \u00B7  Drag screen: look around  \u00B7  Tap objects to interact');
  assert.deepEqual([ui.joy[2], ui.joy[3], ui.jump[2], ui.jump[3], ui.jumpText], [120, 120, 64, 64, 'JUMP']);
  assert.ok(ui.joy[0] < 100 && ui.jump[0] > 600, 'joystick bottom left, jump bottom right');
  await steps(page, 5);

  const cdp = await context.newCDPSession(page);
  const cx = ui.joy[0] + 60, cy = ui.joy[1] + 60;
  const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });
  await touch('touchStart', cx, cy);
  await touch('touchMove', cx + 100, cy); // beyond the 40-pixel travel
  const held = await page.evaluate(() => ({ ...window.__kivraFP.state.joy }));
  assert.ok(near(held.x, 1, 1e-3) && near(held.y, 0, 1e-3), `full deflection to the right: ${JSON.stringify(held)}`);
  let end = (await steps(page, 50)).at(-1);
  assert.ok(end.x > 1 && Math.abs(end.z) < 1e-3, `walked right, x=${end.x} z=${end.z}`);
  // The canvas never saw the joystick's touches: the view did not turn.
  assert.equal((await state(page)).yaw, 0);
  await touch('touchEnd');
  assert.deepEqual(await page.evaluate(() => ({ ...window.__kivraFP.state.joy })), { x: 0, y: 0 });

  await page.evaluate(() => { const d = document.createElement('div'); d.id = '__kivraOverlay'; document.body.append(d); });
  await page.touchscreen.tap(ui.jump[0] + 32, ui.jump[1] + 32);
  end = (await steps(page, 5)).at(-1);
  assert.ok(near(end.y, 1.6), 'no jump behind an overlay');
  await page.evaluate(() => document.getElementById('__kivraOverlay').remove());
  await page.touchscreen.tap(ui.jump[0] + 32, ui.jump[1] + 32);
  const jump = await steps(page, 10);
  assert.ok(jump.at(-1).y > 2, `jumped, y=${jump.at(-1).y}`);

  await page.evaluate(() => window.__kivraFP.leave());
  assert.deepEqual(await page.evaluate(() => ['__3dhud', '__3djoy', '__3djump'].map((id) => document.getElementById(id).style.display)), ['none', 'none', 'none']);
});
