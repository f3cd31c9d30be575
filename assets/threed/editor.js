// The 3D scene editor page: shows one scene, lets the user orbit around it,
// pick objects, move, rotate and scale them with a gizmo, duplicate and ask to
// delete them. The application drives it through window.handleHostMessage and
// hears back through the bridge (bridge.js).
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { TransformControls } from 'three/addons/controls/TransformControls.js';
import * as World from './world.js';
import { postEvent, connectBridge } from './bridge.js';

const START_POSITION = new THREE.Vector3(4.5, 3.5, 6);
const START_TARGET = new THREE.Vector3(0, 0.5, 0);
const CLICK_SLOP = 6; // pixels a press may move and still count as a click
const OUTLINE = 0xffb74d;
const SELECTED_GLOW = 0x08402c;
const INVISIBLE_OPACITY = 0.001;
const MIN_SCALE = 0.001;

// ---------------------------------------------------------------------------
// Renderer, camera, controls

const viewport = document.getElementById('viewport');
const renderer = new THREE.WebGLRenderer({ antialias: true });
renderer.setPixelRatio(window.devicePixelRatio || 1);
renderer.shadowMap.enabled = true;
viewport.appendChild(renderer.domElement);
const canvas = renderer.domElement;

const scene = new THREE.Scene();
scene.background = new THREE.Color(World.DEFAULT_BACKGROUND);

const camera = new THREE.PerspectiveCamera(60, 1, 0.05, 2000);
camera.position.copy(START_POSITION);

const lights = World.createLights();
scene.add(lights.group);

const objectsGroup = new THREE.Group();
objectsGroup.name = 'objects';
scene.add(objectsGroup);

const sky = World.createSky();

const selectionBox = new THREE.BoxHelper(undefined, OUTLINE);
selectionBox.visible = false;
selectionBox.material.depthTest = false;
selectionBox.material.transparent = true;
selectionBox.renderOrder = 10;
scene.add(selectionBox);

// The gizmo first, so that its pointer handlers run before the page's own
// and a press on a handle is known to be a drag, not a click.
const gizmo = new TransformControls(camera, canvas);
gizmo.setSize(0.9);
scene.add(gizmo.getHelper());

const orbit = new OrbitControls(camera, canvas);
orbit.enableDamping = true;
orbit.dampingFactor = 0.12;
orbit.target.copy(START_TARGET);
orbit.maxDistance = 400;
orbit.update();

// ---------------------------------------------------------------------------
// Page state

const state = {
  sceneId: null,
  sceneName: '',
  baseUrl: '',
  environment: {},
  // id -> { data: the object's JSON as last received or produced, mesh }
  entries: new Map(),
  selectedId: null,
  skyFile: '',
  skyStatus: 'none',
};

// url -> { texture, status: 'loading' | 'loaded' | 'failed' }
const textures = new Map();
const textureLoader = new THREE.TextureLoader();

function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function clone(value) {
  return JSON.parse(JSON.stringify(value));
}

function round4(value) {
  return Number(value.toFixed(4)) || 0;
}

function reportError(message) {
  postEvent('error', { message: String(message) });
}

// ---------------------------------------------------------------------------
// Drawing on demand

let frameQueued = false;

function requestRender() {
  if (frameQueued) return;
  frameQueued = true;
  requestAnimationFrame(drawFrame);
}

function drawFrame() {
  frameQueued = false;
  orbit.update();
  renderNow();
}

function renderNow() {
  if (selectionBox.visible) selectionBox.update();
  sky.position.copy(camera.position);
  renderer.render(scene, camera);
}

function resize() {
  const width = Math.max(1, viewport.clientWidth);
  const height = Math.max(1, viewport.clientHeight);
  renderer.setSize(width, height, false);
  camera.aspect = width / height;
  camera.updateProjectionMatrix();
  requestRender();
}

new ResizeObserver(resize).observe(viewport);
orbit.addEventListener('change', requestRender);
gizmo.addEventListener('change', requestRender);

// ---------------------------------------------------------------------------
// Media from the project's web server

function mediaUrl(folder, file) {
  return state.baseUrl + folder + '/' + encodeURIComponent(file);
}

function loadTexture(url, onLoad, onError) {
  const texture = textureLoader.load(url, onLoad, undefined, onError);
  texture.colorSpace = THREE.SRGBColorSpace;
  return texture;
}

// Shows an image of the project's images/ folder on a material once it has
// loaded. Every object showing the same image shares one texture. Nothing is
// loaded when the page has no server to load from.
function attachTexture(file, material) {
  if (!state.baseUrl) return;
  const url = mediaUrl('images', file);
  let slot = textures.get(url);
  if (!slot) {
    slot = { texture: null, status: 'loading', waiting: [] };
    textures.set(url, slot);
    slot.texture = loadTexture(
      url,
      () => {
        if (textures.get(url) !== slot) return;
        slot.status = 'loaded';
        for (const m of slot.waiting) {
          m.map = slot.texture;
          m.needsUpdate = true;
        }
        slot.waiting = [];
        requestRender();
      },
      () => {
        if (textures.get(url) !== slot) return;
        slot.status = 'failed';
        slot.waiting = [];
        reportError('Could not load the image images/' + file);
      },
    );
  }
  if (slot.status === 'loaded') material.map = slot.texture;
  else if (slot.status === 'loading') slot.waiting.push(material);
}

function dropTextures() {
  for (const slot of textures.values()) slot.texture.dispose();
  textures.clear();
}

// ---------------------------------------------------------------------------
// Environment

function applyEnvironment(env) {
  state.environment = isObject(env) ? env : {};
  World.applyLights(lights, state.environment);
  scene.background = World.backgroundColor(state.environment);

  const file = state.baseUrl ? World.skyPanorama(state.environment) : '';
  if (!file) {
    scene.remove(sky);
    setSkyImage('', null);
  } else if (file !== state.skyFile) {
    scene.add(sky);
    setSkyImage(file, null);
    state.skyStatus = 'loading';
    const texture = loadTexture(
      mediaUrl('panoramas', file),
      () => {
        if (state.skyFile !== file) return texture.dispose();
        World.showSkyImage(sky, texture);
        state.skyStatus = 'loaded';
        requestRender();
      },
      () => {
        if (state.skyFile !== file) return;
        state.skyStatus = 'failed';
        reportError('Could not load the panorama panoramas/' + file);
      },
    );
  }
  requestRender();
}

function setSkyImage(file, texture) {
  if (sky.material.map) sky.material.map.dispose();
  sky.material.map = texture;
  sky.material.color.set(World.DEFAULT_BACKGROUND);
  sky.material.needsUpdate = true;
  state.skyFile = file;
  state.skyStatus = file ? 'loading' : 'none';
}

// ---------------------------------------------------------------------------
// Objects

// Objects at opacity 0 are not drawn in the tour but can still be clicked
// there, so the editor outlines them to keep them findable.
function markInvisible(mesh) {
  mesh.material.visible = false;
  mesh.castShadow = false;
  const outline = new THREE.LineSegments(
    new THREE.EdgesGeometry(mesh.geometry),
    new THREE.LineBasicMaterial({ color: 0xc5ced8, transparent: true, opacity: 0.55 }),
  );
  outline.name = 'outline';
  mesh.add(outline);
}

function buildMesh(data) {
  const mesh = World.createMesh(data, attachTexture);
  if (!mesh) return null;
  mesh.name = typeof data.name === 'string' ? data.name : '';
  mesh.userData.objectId = data.id;
  if (World.objectOpacity(data) <= INVISIBLE_OPACITY) markInvisible(mesh);
  return mesh;
}

const LOOK_KEYS = ['type', 'width', 'height', 'depth', 'radius', 'materialType', 'color', 'texture', 'opacity'];

function sameLook(a, b) {
  return LOOK_KEYS.every((key) => a[key] === b[key]);
}

function dropMesh(entry) {
  if (!entry.mesh) return;
  if (gizmo.object === entry.mesh) gizmo.detach();
  objectsGroup.remove(entry.mesh);
  World.disposeMesh(entry.mesh);
  entry.mesh = null;
}

// Adds an object or replaces the one with the same id, keeping its place.
function putObject(data) {
  const entry = state.entries.get(data.id);
  if (entry && entry.mesh && sameLook(entry.data, data)) {
    entry.data = data;
    entry.mesh.name = typeof data.name === 'string' ? data.name : '';
    World.applyTransform(entry.mesh, data);
  } else if (entry) {
    dropMesh(entry);
    entry.data = data;
    entry.mesh = buildMesh(data);
    if (entry.mesh) objectsGroup.add(entry.mesh);
  } else {
    const fresh = { data, mesh: buildMesh(data) };
    state.entries.set(data.id, fresh);
    if (fresh.mesh) objectsGroup.add(fresh.mesh);
  }
  if (state.selectedId === data.id) showSelection();
  requestRender();
}

function removeObject(id) {
  const entry = state.entries.get(id);
  if (!entry) return;
  if (state.selectedId === id) setSelection(null);
  dropMesh(entry);
  state.entries.delete(id);
  requestRender();
}

function clearObjects() {
  setSelection(null);
  for (const entry of state.entries.values()) dropMesh(entry);
  state.entries.clear();
}

function objectMeshes() {
  const meshes = [];
  for (const entry of state.entries.values()) if (entry.mesh) meshes.push(entry.mesh);
  return meshes;
}

// ---------------------------------------------------------------------------
// Selection

let highlighted = null;

function setGlow(mesh, on) {
  const material = mesh.material;
  if (material && material.emissive) material.emissive.setHex(on ? SELECTED_GLOW : 0x000000);
}

function showSelection() {
  const entry = state.selectedId !== null ? state.entries.get(state.selectedId) : null;
  const mesh = entry ? entry.mesh : null;
  if (highlighted && highlighted !== mesh) setGlow(highlighted, false);
  highlighted = mesh;
  if (mesh) {
    setGlow(mesh, true);
    selectionBox.setFromObject(mesh);
    selectionBox.visible = true;
    if (gizmo.object !== mesh) gizmo.attach(mesh);
  } else {
    selectionBox.visible = false;
    gizmo.detach();
  }
  updateStatus();
  requestRender();
}

function setSelection(id) {
  state.selectedId = id !== null && state.entries.has(id) ? id : null;
  showSelection();
}

function selectedEntry() {
  return state.selectedId !== null ? state.entries.get(state.selectedId) || null : null;
}

const raycaster = new THREE.Raycaster();
const pointerNdc = new THREE.Vector2();

// The object under a point of the page, or null. Nearer objects hide those
// behind them, also when they are invisible.
function pickAt(clientX, clientY) {
  const rect = canvas.getBoundingClientRect();
  if (rect.width === 0 || rect.height === 0) return null;
  pointerNdc.set(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
  raycaster.setFromCamera(pointerNdc, camera);
  const hits = raycaster.intersectObjects(objectMeshes(), false);
  return hits.length > 0 ? hits[0].object.userData.objectId : null;
}

function clickAt(clientX, clientY) {
  const id = pickAt(clientX, clientY);
  if (id !== null) {
    setSelection(id);
    postEvent('objectSelected', { data: clone(state.entries.get(id).data) });
  } else if (state.selectedId !== null) {
    setSelection(null);
    postEvent('objectDeselected', {});
  }
}

let press = null;

canvas.addEventListener('pointerdown', (event) => {
  if (event.button !== 0) return;
  press = {
    pointerId: event.pointerId,
    x: event.clientX,
    y: event.clientY,
    onGizmo: gizmo.dragging,
  };
});

canvas.addEventListener('pointerup', (event) => {
  if (!press || press.pointerId !== event.pointerId) return;
  const start = press;
  press = null;
  if (start.onGizmo) return;
  if (Math.hypot(event.clientX - start.x, event.clientY - start.y) > CLICK_SLOP) return;
  clickAt(event.clientX, event.clientY);
});

canvas.addEventListener('pointercancel', () => {
  press = null;
});

// ---------------------------------------------------------------------------
// Gizmo

const MODE_FIELDS = {
  translate: [
    ['posX', 'position', 'x'],
    ['posY', 'position', 'y'],
    ['posZ', 'position', 'z'],
  ],
  rotate: [
    ['rotX', 'rotation', 'x'],
    ['rotY', 'rotation', 'y'],
    ['rotZ', 'rotation', 'z'],
  ],
  scale: [
    ['scaleX', 'scale', 'x'],
    ['scaleY', 'scale', 'y'],
    ['scaleZ', 'scale', 'z'],
  ],
};

function fieldValue(mesh, part, axis) {
  const value = mesh[part][axis];
  if (part === 'rotation') return round4(THREE.MathUtils.radToDeg(value));
  if (part === 'scale') {
    const magnitude = Math.max(Math.abs(value), MIN_SCALE);
    return round4(value < 0 ? -magnitude : magnitude);
  }
  return round4(value);
}

gizmo.addEventListener('dragging-changed', (event) => {
  orbit.enabled = !event.value;
});

// A finished drag sends the object once, with every key it had.
gizmo.addEventListener('mouseUp', () => {
  const entry = selectedEntry();
  if (!entry || !entry.mesh) return;
  const fields = MODE_FIELDS[gizmo.mode] || [];
  const data = { ...entry.data };
  let changed = false;
  for (const [key, part, axis] of fields) {
    const value = fieldValue(entry.mesh, part, axis);
    if (data[key] !== value) {
      data[key] = value;
      changed = true;
    }
  }
  World.applyTransform(entry.mesh, data);
  if (!changed) return;
  entry.data = data;
  showSelection();
  postEvent('objectChanged', { data: clone(data) });
});

function setGizmoMode(mode) {
  if (!MODE_FIELDS[mode]) return;
  gizmo.setMode(mode);
  for (const button of document.querySelectorAll('[data-mode]')) {
    button.classList.toggle('active', button.dataset.mode === mode);
  }
  requestRender();
}

for (const button of document.querySelectorAll('[data-mode]')) {
  button.addEventListener('click', () => setGizmoMode(button.dataset.mode));
}

// ---------------------------------------------------------------------------
// Duplicate, delete, camera

function newObjectId(type) {
  const base = 'obj_' + Date.now() + '_' + (typeof type === 'string' && type ? type : 'object');
  let id = base;
  for (let n = 2; state.entries.has(id); n++) id = base + '_' + n;
  return id;
}

// The copy is placed right beside the original along x, so it can be seen
// and both can be picked.
function duplicateSelected() {
  const entry = selectedEntry();
  if (!entry) return;
  const data = clone(entry.data);
  data.id = newObjectId(data.type);
  data.name = (typeof entry.data.name === 'string' ? entry.data.name : String(data.type || 'Object')) + ' copy';
  let offset = 1;
  if (entry.mesh) {
    const box = new THREE.Box3().setFromObject(entry.mesh);
    if (!box.isEmpty()) offset = Math.max(box.max.x - box.min.x, 0.5);
  }
  data.posX = round4((typeof data.posX === 'number' ? data.posX : 0) + offset);
  putObject(data);
  setSelection(data.id);
  postEvent('objectDuplicated', { data: clone(data) });
}

function requestDelete() {
  if (state.selectedId === null) return;
  postEvent('deleteRequest', { id: state.selectedId });
}

// Moves the view to an exact pose; motion left over from a flick of the mouse
// is used up first so that it does not carry the view away again.
function placeCamera(position, target) {
  orbit.enableDamping = false;
  orbit.update();
  camera.position.copy(position);
  orbit.target.copy(target);
  orbit.update();
  orbit.enableDamping = true;
  requestRender();
}

function resetCamera() {
  placeCamera(START_POSITION, START_TARGET);
}

function focusSelected() {
  const entry = selectedEntry();
  if (!entry || !entry.mesh) return;
  const box = new THREE.Box3().setFromObject(entry.mesh);
  const centre = box.getCenter(new THREE.Vector3());
  placeCamera(camera.position.clone().add(centre.clone().sub(orbit.target)), centre);
}

function typingInField(event) {
  const target = event.target;
  return target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

window.addEventListener('keydown', (event) => {
  if (typingInField(event)) return;
  const command = event.ctrlKey || event.metaKey;
  if (command && event.code === 'KeyD') {
    event.preventDefault();
    duplicateSelected();
    return;
  }
  if (command || event.altKey) return;
  switch (event.key) {
    case 'Delete':
    case 'Backspace':
      event.preventDefault();
      requestDelete();
      return;
    case 'Escape':
      if (state.selectedId !== null) {
        setSelection(null);
        postEvent('objectDeselected', {});
      }
      return;
  }
  switch (event.code) {
    case 'KeyW':
      setGizmoMode('translate');
      break;
    case 'KeyE':
      setGizmoMode('rotate');
      break;
    case 'KeyR':
      setGizmoMode('scale');
      break;
    case 'KeyF':
      focusSelected();
      break;
  }
});

// ---------------------------------------------------------------------------
// Status line

const statusEl = document.getElementById('status');

function updateStatus() {
  const entry = selectedEntry();
  if (!statusEl) return;
  statusEl.textContent = entry
    ? (typeof entry.data.name === 'string' ? entry.data.name : entry.data.id)
    : state.entries.size + (state.entries.size === 1 ? ' object' : ' objects');
}

// ---------------------------------------------------------------------------
// Commands from the application

function loadScene(payload) {
  const scene3d = isObject(payload) ? payload : {};
  const id = typeof scene3d.id === 'string' ? scene3d.id : null;
  let baseUrl = typeof scene3d.baseUrl === 'string' ? scene3d.baseUrl : '';
  if (baseUrl && !baseUrl.endsWith('/')) baseUrl += '/';
  const keepSelection = state.selectedId;
  const sameScene = id !== null && id === state.sceneId;

  clearObjects();
  dropTextures();
  setSkyImage('', null);
  state.sceneId = id;
  state.sceneName = typeof scene3d.name === 'string' ? scene3d.name : '';
  state.baseUrl = baseUrl;

  const objects = Array.isArray(scene3d.objects) ? scene3d.objects : [];
  for (const object of objects) {
    if (isObject(object) && typeof object.id === 'string') putObject(object);
  }
  applyEnvironment(scene3d.environment);
  if (!sameScene) resetCamera();
  setSelection(sameScene ? keepSelection : null);
}

function checkedObject(payload, command) {
  if (isObject(payload) && typeof payload.id === 'string') return payload;
  reportError(command + ': the object has no id');
  return null;
}

const commands = {
  loadScene,
  updateObject(payload) {
    const data = checkedObject(payload, 'updateObject');
    if (data) putObject(data);
  },
  removeObject(payload) {
    if (isObject(payload) && typeof payload.id === 'string') removeObject(payload.id);
  },
  selectObject(payload) {
    setSelection(isObject(payload) && typeof payload.id === 'string' ? payload.id : null);
  },
  resetCamera,
  updateEnvironment(payload) {
    applyEnvironment(payload);
  },
};

function handleHostMessage(text) {
  let message;
  try {
    message = typeof text === 'string' ? JSON.parse(text) : text;
  } catch (error) {
    reportError('A command could not be read: ' + error.message);
    return;
  }
  if (!isObject(message) || typeof message.cmd !== 'string') {
    reportError('A command without "cmd" was ignored');
    return;
  }
  const run = Object.hasOwn(commands, message.cmd) ? commands[message.cmd] : null;
  if (!run) {
    reportError('Unknown command: ' + message.cmd);
    return;
  }
  try {
    run(message.payload ?? {});
  } catch (error) {
    reportError(message.cmd + ' failed: ' + (error && error.message ? error.message : error));
  }
}

window.addEventListener('error', (event) => reportError(event.message || 'Script error'));
window.addEventListener('unhandledrejection', (event) => {
  const reason = event.reason;
  reportError(reason && reason.message ? reason.message : String(reason));
});

// ---------------------------------------------------------------------------
// Start

// Inspection handle for tests and the browser's developer tools.
window.__kivraEditor = {
  state,
  scene,
  camera,
  gizmo,
  objects: () => [...state.entries.values()].map((entry) => clone(entry.data)),
  textureStatus(file) {
    const slot = textures.get(mediaUrl('images', file));
    return slot ? slot.status : 'none';
  },
  // Page coordinates of the centre of an object's bounding box.
  screenPoint(id) {
    const entry = state.entries.get(id);
    if (!entry || !entry.mesh) return null;
    const centre = new THREE.Box3().setFromObject(entry.mesh).getCenter(new THREE.Vector3());
    centre.project(camera);
    const rect = canvas.getBoundingClientRect();
    return { x: rect.left + ((centre.x + 1) / 2) * rect.width, y: rect.top + ((1 - centre.y) / 2) * rect.height };
  },
  // The drawn colour [r, g, b] at a page point.
  colorAt(x, y) {
    renderNow();
    const gl = renderer.getContext();
    const rect = canvas.getBoundingClientRect();
    const px = Math.floor(((x - rect.left) / rect.width) * canvas.width);
    const py = Math.floor(((rect.bottom - y) / rect.height) * canvas.height);
    const pixel = new Uint8Array(4);
    gl.readPixels(px, py, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    return [pixel[0], pixel[1], pixel[2]];
  },
  setGizmoMode,
};

window.handleHostMessage = handleHostMessage;
const early = Array.isArray(window.__kivraEarlyMessages) ? window.__kivraEarlyMessages : [];
delete window.__kivraEarlyMessages;
for (const text of early) handleHostMessage(text);

resize();
updateStatus();
connectBridge().catch((error) => console.warn('[3D Editor] no connection to the application:', error));
