// The 3D scene editor page in headless Chromium: commands in, events out with
// complete object JSON, picking, the gizmo, duplicate and delete, media from
// the project's server.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  editorDir, serveFolder, launch, openEditor, defaultScene, solidPng,
} from './support/threed_editor.mjs';

const FLOOR = 'obj_1700000000000_plane';
const CUBE = 'obj_1700000000000_cube';

let browser;
let editorServer;
let projectServer;
let projectDir;
let editor;

before(async () => {
  assert.ok(fs.existsSync(path.join(editorDir, 'editor.html')), 'build the project first: ' + editorDir);
  projectDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-threed-'));
  fs.mkdirSync(path.join(projectDir, 'images'));
  fs.mkdirSync(path.join(projectDir, 'panoramas'));
  fs.writeFileSync(path.join(projectDir, 'images', 'red brick.png'), solidPng(16, 16, [255, 0, 0]));
  fs.writeFileSync(path.join(projectDir, 'images', 'blue.png'), solidPng(16, 16, [0, 0, 255]));
  fs.writeFileSync(path.join(projectDir, 'panoramas', 'Hall #1.png'), solidPng(64, 32, [255, 255, 0]));
  editorServer = await serveFolder(editorDir);
  projectServer = await serveFolder(projectDir);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await editorServer?.close();
  await projectServer?.close();
  if (projectDir) fs.rmSync(projectDir, { recursive: true, force: true });
});

beforeEach(async () => {
  editor = await openEditor(browser, editorServer);
});

afterEach(async () => {
  const errors = editor.pageErrors;
  await editor.context.close();
  assert.deepEqual(errors, [], 'the page threw');
});

function withoutBaseUrl(scene) {
  const { baseUrl, ...rest } = scene;
  return rest;
}

const cubeOf = (scene) => scene.objects.find((o) => o.id === CUBE);

test('loadScene shows every object and keeps names with quotes and backslashes intact', async () => {
  const scene = defaultScene({ name: "Bob's \\ \"hall\" \u00e9" });
  await editor.send('loadScene', scene);
  assert.deepEqual(await editor.objects(), scene.objects);
  assert.equal(await editor.page.evaluate(() => window.__kivraEditor.state.sceneName), scene.name);
  // Both objects are drawn: the cube green, the floor white-ish, the sky dark.
  const cube = await editor.screenPoint(CUBE);
  const [r, g, b] = await editor.colorAt(cube.x, cube.y);
  assert.ok(g > 80 && g > r + 40 && g > b + 40, `cube drawn green, got ${[r, g, b]}`);
  const [fr, fg, fb] = await editor.colorAt(480, 600);
  assert.ok(fr > 120 && fg > 120 && fb > 120, `floor drawn light, got ${[fr, fg, fb]}`);
  assert.deepEqual(await editor.colorAt(480, 3), [0x11, 0x11, 0x22]);
});

test('clicking an object selects it and sends its complete JSON; clicking empty space deselects', async () => {
  const scene = defaultScene();
  // Keys the page knows nothing about travel too, and the actions stay.
  cubeOf(scene).actions = [{ type: 6, target: 'https://example.org/' }, { type: 7, target: "alert('hi')" }];
  cubeOf(scene).texture = 'left over.png';
  await editor.send('loadScene', scene);

  await editor.click(CUBE);
  const selected = await editor.nextEvent('objectSelected');
  assert.deepEqual(selected.payload, { data: cubeOf(scene) });
  assert.equal(await editor.selectedId(), CUBE);

  await editor.page.mouse.click(480, 600);
  assert.deepEqual((await editor.nextEvent('objectSelected')).payload.data, scene.objects[0]);
  assert.equal(await editor.selectedId(), FLOOR);

  await editor.page.mouse.click(480, 5);
  assert.deepEqual((await editor.nextEvent('objectDeselected')).payload, {});
  assert.equal(await editor.selectedId(), null);
  // A drag that orbits the view is no click.
  await editor.takeEvents();
  const cube = await editor.screenPoint(CUBE);
  await editor.page.mouse.move(cube.x, cube.y);
  await editor.page.mouse.down();
  await editor.page.mouse.move(cube.x + 40, cube.y + 10, { steps: 4 });
  await editor.page.mouse.up();
  assert.deepEqual(await editor.takeEvents(), []);
  assert.equal(await editor.selectedId(), null);
});

test('an object at opacity 0 is outlined and can still be picked', async () => {
  const scene = defaultScene();
  cubeOf(scene).opacity = 0;
  await editor.send('loadScene', scene);
  await editor.click(CUBE);
  assert.equal((await editor.nextEvent('objectSelected')).payload.data.opacity, 0);
});

for (const [mode, key, changed, unchanged] of [
  ['move', null, ['posX', 'posY', 'posZ'], ['rotX', 'rotY', 'rotZ', 'scaleX', 'scaleY', 'scaleZ']],
  ['rotate', 'e', ['rotX', 'rotY', 'rotZ'], ['posX', 'posY', 'posZ', 'scaleX', 'scaleY', 'scaleZ']],
  ['scale', 'r', ['scaleX', 'scaleY', 'scaleZ'], ['posX', 'posY', 'posZ', 'rotX', 'rotY', 'rotZ']],
]) {
  test(`dragging the ${mode} gizmo sends objectChanged once, with every key of the object`, async () => {
    const scene = defaultScene();
    cubeOf(scene).actions = [{ type: 1, target: 'images/a.png' }];
    await editor.send('loadScene', scene);
    await editor.click(CUBE);
    await editor.nextEvent('objectSelected');
    if (key) await editor.page.keyboard.press(key);

    const start = await editor.screenPoint(CUBE);
    await editor.page.mouse.move(start.x, start.y);
    await editor.page.mouse.down();
    await editor.page.mouse.move(start.x + 60, start.y - 45, { steps: 8 });
    await editor.page.mouse.up();

    const event = await editor.nextEvent('objectChanged');
    const data = event.payload.data;
    const before = cubeOf(scene);
    assert.deepEqual(Object.keys(data), Object.keys(before));
    for (const k of Object.keys(before)) {
      if (!changed.includes(k)) assert.deepEqual(data[k], before[k], k);
    }
    assert.ok(changed.some((k) => data[k] !== before[k]), `one of ${changed} changed: ${JSON.stringify(data)}`);
    for (const k of [...changed, ...unchanged]) {
      assert.equal(Number(data[k].toFixed(4)), data[k], `${k} is rounded to four decimals`);
    }
    // The drag is not a click: no selection change, and nothing else was sent.
    assert.deepEqual(await editor.takeEvents(), []);
    assert.equal(await editor.selectedId(), CUBE);
    assert.deepEqual((await editor.objects()).find((o) => o.id === CUBE), data);
  });
}

test('Delete asks the application, which removes the object with removeObject', async () => {
  await editor.send('loadScene', defaultScene());
  await editor.page.keyboard.press('Delete');
  assert.deepEqual(await editor.takeEvents(), [], 'nothing selected, nothing asked');

  await editor.click(CUBE);
  await editor.nextEvent('objectSelected');
  await editor.page.keyboard.press('Delete');
  assert.deepEqual((await editor.nextEvent('deleteRequest')).payload, { id: CUBE });
  assert.equal((await editor.objects()).length, 2, 'the page waits for the answer');

  await editor.page.keyboard.press('Backspace');
  assert.deepEqual((await editor.nextEvent('deleteRequest')).payload, { id: CUBE });

  await editor.send('removeObject', { id: CUBE });
  assert.deepEqual((await editor.objects()).map((o) => o.id), [FLOOR]);
  assert.equal(await editor.selectedId(), null);
  const p = { x: 480, y: 320 };
  await editor.page.mouse.click(p.x, p.y);
  assert.equal((await editor.nextEvent('objectSelected')).payload.data.id, FLOOR);
});

test('Ctrl+D duplicates the selection under a new id, beside the original', async () => {
  const scene = defaultScene();
  cubeOf(scene).actions = [{ type: 5, target: '3dscene:other' }];
  await editor.send('loadScene', scene);
  await editor.page.keyboard.press('Control+d');
  assert.deepEqual(await editor.takeEvents(), [], 'nothing selected, nothing duplicated');

  await editor.click(CUBE);
  await editor.nextEvent('objectSelected');
  await editor.page.keyboard.press('Control+d');
  const first = (await editor.nextEvent('objectDuplicated')).payload.data;
  await editor.page.keyboard.press('Control+d');
  const second = (await editor.nextEvent('objectDuplicated')).payload.data;

  const original = cubeOf(scene);
  const ids = new Set([original.id, FLOOR, first.id, second.id]);
  assert.equal(ids.size, 4, 'every copy has its own id');
  assert.deepEqual(Object.keys(first), Object.keys(original));
  assert.deepEqual({ ...first, id: 0, name: 0, posX: 0 }, { ...original, id: 0, name: 0, posX: 0 });
  assert.equal(first.name, 'Cube copy');
  assert.equal(first.posX, 1);
  assert.equal(second.posX, 2, 'the copy of the copy sits beside it');
  assert.equal(await editor.selectedId(), second.id);
  assert.deepEqual((await editor.objects()).map((o) => o.id), [FLOOR, CUBE, first.id, second.id]);
  // The application answers with updateObject: nothing is added twice.
  await editor.send('updateObject', first);
  assert.equal((await editor.objects()).length, 4);
});

test('updateObject replaces or appends; selectObject highlights without telling back', async () => {
  const scene = defaultScene();
  await editor.send('loadScene', scene);
  const cube = await editor.screenPoint(CUBE);

  await editor.send('updateObject', { ...cubeOf(scene), color: 0x0000ff, name: 'Blue' });
  let [r, g, b] = await editor.colorAt(cube.x, cube.y);
  assert.ok(b > r + 40 && b > g + 40, `cube redrawn blue, got ${[r, g, b]}`);

  const sphere = {
    id: 'obj_1700000000001_sphere', type: 'sphere', name: 'Sphere 3',
    posX: -3, posY: 0.5, posZ: 0, rotX: 0, rotY: 0, rotZ: 0, scaleX: 1, scaleY: 1, scaleZ: 1,
    materialType: 'color', color: 0x00ff88, opacity: 1, radius: 0.7, actions: [],
  };
  await editor.send('updateObject', sphere);
  await editor.send('selectObject', { id: sphere.id });
  assert.deepEqual((await editor.objects()).map((o) => o.name), ['Floor', 'Blue', 'Sphere 3']);
  assert.equal(await editor.selectedId(), sphere.id);
  assert.equal(await editor.page.evaluate(() => window.__kivraEditor.gizmo.object?.userData.objectId), sphere.id);

  // Moving the selected object from outside keeps it selected, under the gizmo.
  await editor.send('updateObject', { ...sphere, posX: -4 });
  assert.equal(await editor.page.evaluate(() => window.__kivraEditor.gizmo.object?.position.x), -4);

  await editor.send('selectObject', { id: null });
  assert.equal(await editor.selectedId(), null);
  assert.equal(await editor.page.evaluate(() => window.__kivraEditor.gizmo.object ?? null), null);
  assert.deepEqual(await editor.takeEvents(), []);

  // Broken commands are reported, not thrown.
  await editor.send('updateObject', { name: 'no id' });
  await editor.page.evaluate(() => window.handleHostMessage('{not json'));
  await editor.send('fly', {});
  const messages = (await editor.takeEvents()).map((e) => [e.event, e.payload.message]);
  assert.deepEqual(messages.map((m) => m[0]), ['error', 'error', 'error']);
  assert.match(messages[2][1], /Unknown command: fly/);
  assert.equal((await editor.objects()).length, 3);
});

test('textures and the panorama sky load from the base URL', async () => {
  const scene = defaultScene({ baseUrl: projectServer.baseUrl });
  Object.assign(cubeOf(scene), { materialType: 'texture', texture: 'red brick.png', color: 0x00ff00 });
  // A texture name kept while the colour is shown is not loaded.
  Object.assign(scene.objects[0], { materialType: 'color', texture: 'blue.png' });
  scene.environment = { skyboxType: 'panorama', skyboxPanorama: 'Hall #1.png', lights: {} };
  await editor.send('loadScene', scene);

  await editor.page.waitForFunction(() => window.__kivraEditor.textureStatus('red brick.png') === 'loaded');
  await editor.page.waitForFunction(() => window.__kivraEditor.state.skyStatus === 'loaded');
  assert.ok(projectServer.requests.includes('/images/red%20brick.png'));
  assert.ok(projectServer.requests.includes('/panoramas/Hall%20%231.png'));
  assert.ok(!projectServer.requests.includes('/images/blue.png'));

  const cube = await editor.screenPoint(CUBE);
  const [r, g, b] = await editor.colorAt(cube.x, cube.y);
  assert.ok(r > 80 && r > g + 40 && r > b + 40, `cube shows the red image, got ${[r, g, b]}`);
  const [sr, sg, sb] = await editor.colorAt(480, 3);
  assert.ok(sr > 150 && sg > 150 && sb < 80, `the sky shows the yellow panorama, got ${[sr, sg, sb]}`);

  // A missing image is reported and the object stays blank.
  await editor.takeEvents();
  await editor.send('updateObject', { ...cubeOf(scene), texture: 'gone.png' });
  const error = await editor.nextEvent('error');
  assert.equal(error.payload.message, 'Could not load the image images/gone.png');
});

test('without a base URL nothing is fetched and the sky stays dark', async () => {
  const scene = defaultScene({ baseUrl: '' });
  Object.assign(cubeOf(scene), { materialType: 'texture', texture: 'red brick.png' });
  scene.environment = { skyboxType: 'panorama', skyboxPanorama: 'Hall #1.png', lights: {} };
  const before = projectServer.requests.length;
  await editor.send('loadScene', scene);
  assert.equal(await editor.page.evaluate(() => window.__kivraEditor.textureStatus('red brick.png')), 'none');
  assert.deepEqual(await editor.colorAt(480, 3), [0x11, 0x11, 0x22]);
  assert.equal(projectServer.requests.length, before);
});

test('updateEnvironment changes the sky colour and switches the lights', async () => {
  const scene = defaultScene();
  await editor.send('loadScene', scene);
  const cube = await editor.screenPoint(CUBE);
  const lit = (await editor.colorAt(cube.x, cube.y))[1];

  await editor.send('updateEnvironment', {
    skyboxType: 'color', skyboxColor: '#ff8000', lights: { ambient: false, hemisphere: false, directional: false },
  });
  assert.deepEqual(await editor.colorAt(480, 3), [0xff, 0x80, 0x00]);
  const dark = (await editor.colorAt(cube.x, cube.y))[1];
  assert.ok(dark < lit / 2, `lights off darken the cube: ${lit} -> ${dark}`);

  // A colour the parser cannot read keeps the dark default; a null light stays on.
  await editor.send('updateEnvironment', {
    skyboxType: 'color', skyboxColor: 'not a colour', lights: { ambient: null, hemisphere: 0, directional: true },
  });
  assert.deepEqual(await editor.colorAt(480, 3), [0x11, 0x11, 0x22]);
  assert.equal((await editor.colorAt(cube.x, cube.y))[1], lit);
});

test('resetCamera returns the view to its start after orbiting and panning', async () => {
  await editor.send('loadScene', defaultScene());
  const pose = () => editor.page.evaluate(() => {
    const { camera } = window.__kivraEditor;
    return [camera.position.x, camera.position.y, camera.position.z, camera.quaternion.x, camera.quaternion.y];
  });
  const start = await pose();
  const cube = await editor.screenPoint(CUBE);
  await editor.page.mouse.move(100, 100);
  await editor.page.mouse.down();
  await editor.page.mouse.move(300, 160, { steps: 6 });
  await editor.page.mouse.up();
  await editor.page.mouse.move(400, 300);
  await editor.page.mouse.down({ button: 'right' });
  await editor.page.mouse.move(480, 340, { steps: 6 });
  await editor.page.mouse.up({ button: 'right' });
  await editor.page.waitForFunction(([id, x, y]) => {
    const p = window.__kivraEditor.screenPoint(id);
    return Math.hypot(p.x - x, p.y - y) > 20;
  }, [CUBE, cube.x, cube.y]);
  assert.notDeepEqual(await pose(), start);

  await editor.send('resetCamera', {});
  // Left-over motion of the flick does not carry the view away again.
  await editor.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const back = await pose();
  back.forEach((v, i) => assert.ok(Math.abs(v - start[i]) < 1e-9, `${back} vs ${start}`));
  const p = await editor.screenPoint(CUBE);
  assert.ok(Math.hypot(p.x - cube.x, p.y - cube.y) < 0.5);
});
