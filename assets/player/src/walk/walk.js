// The first-person walk: turns a 3D scene of the tour into a walkable world.
// The player loads this module when the tour has 3D scenes and enters and leaves a
// scene through the object createWalk returns; the walk reaches the page only through
// the player it is given.
import * as THREE from 'three';
import * as World from './world.js';

// Tuning table; read at every use, so it can be changed live from the developer tools.
const CFG = {
  eyeHeight: 1.6,
  radius: 0.35,
  stepHeight: 0.4,
  snapDown: 0.25,
  gravity: 22,
  jumpSpeed: 7.5,
  walkSpeed: 3.6,
  runSpeed: 6.5,
  fov: 70,
  lookSpeed: 0.0045,
  dragThreshold: 6,
  fallLimit: 25,
};

const PITCH_LIMIT = Math.PI / 2 - 0.05;
const MAX_SUBSTEP = 0.02;
const MAX_FRAME = 0.1;
const MAX_FALL_SPEED = 60;
const HOVER_INTERVAL = 0.1;
const JOY_TRAVEL = 40;
const HINT_MS = 7000;
const DEG = Math.PI / 180;
// Wall probes: three heights above the feet and twelve horizontal directions.
const PROBE_HEIGHTS = [CFG.stepHeight + 0.02, 1.0, CFG.eyeHeight - 0.1];
const PROBE_DIRS = [];
for (let i = 0; i < 12; i++) {
  const a = i * 30 * DEG;
  PROBE_DIRS.push({ x: Math.cos(a), z: Math.sin(a) });
}

const fp = {
  active: false,
  sceneId: null,
  world: null,
  sky: null,
  meshes: [],
  pos: { x: 0, y: 1.6, z: 5 },
  vel: { x: 0, y: 0, z: 0 },
  yaw: 0,
  pitch: 0,
  visOff: 0,
  grounded: false,
  jumpQueued: false,
  spawn: { x: 0, y: 1.6, z: 5, yaw: 0, pitch: 0 },
  voidY: -Infinity,
  keys: {},
  joy: { x: 0, y: 0 },
  joyId: null,
  pointer: { x: 0, y: 0, inside: false },
  drag: null,
  hoverT: 0,
  prev: null,
  ui: null,
  hudTimer: null,
  lastT: 0,
  inputReady: false,
};

// The tour player this walk runs in (set once by createWalk).
let player = null;

// Counts entries, so that an image arriving after its scene was left is freed, not shown.
let generation = 0;

// ---- small helpers -------------------------------------------------------------------

function num(v, d) { return typeof v === 'number' && isFinite(v) ? v : d; }
function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }
function isObject(v) { return !!v && typeof v === 'object'; }

// Allocated once and reused by every ray.
let T = null;
function temps() {
  if (T) return T;
  T = {
    ray: new THREE.Raycaster(),
    origin: new THREE.Vector3(),
    dir: new THREE.Vector3(),
    normal: new THREE.Vector3(),
    nmat: new THREE.Matrix3(),
    ndc: new THREE.Vector2(),
    box: new THREE.Box3(),
    euler: new THREE.Euler(0, 0, 0, 'YXZ'),
    loader: new THREE.TextureLoader(),
  };
  return T;
}

// Nearest hit of one ray against the object meshes only (not their children, not the sky).
const hitList = [];
function castRay(ox, oy, oz, dx, dy, dz, len) {
  const t = temps();
  t.origin.set(ox, oy, oz);
  t.dir.set(dx, dy, dz);
  t.ray.set(t.origin, t.dir);
  t.ray.near = 0;
  t.ray.far = len;
  hitList.length = 0;
  t.ray.intersectObjects(fp.meshes, false, hitList);
  return hitList.length ? hitList[0] : null;
}

// Highest ground under (x, z): five downward rays from height `from`, each `len` long;
// -Infinity when none hits.
const GROUND_SAMPLES = [0, 0, 1, 0, -1, 0, 0, 1, 0, -1];
function groundHeight(x, z, from, len) {
  const r = 0.6 * CFG.radius;
  let best = -Infinity;
  for (let i = 0; i < GROUND_SAMPLES.length; i += 2) {
    const hit = castRay(x + GROUND_SAMPLES[i] * r, from, z + GROUND_SAMPLES[i + 1] * r, 0, -1, 0, len);
    if (hit && hit.point.y > best) best = hit.point.y;
  }
  return best;
}

// ---- world building ------------------------------------------------------------------

function loadTexture(url, onLoad) {
  const gen = generation;
  temps().loader.load(url, (tex) => {
    if (gen !== generation || !fp.active) { tex.dispose(); return; }
    tex.colorSpace = THREE.SRGBColorSpace;
    onLoad(tex);
  }, undefined, () => { /* a missing image leaves the surface blank */ });
}

function attachTexture(file, material) {
  loadTexture('images/' + encodeURIComponent(file), (tex) => {
    material.map = tex;
    material.needsUpdate = true;
  });
}

function buildMesh(d) {
  const mesh = World.createMesh(d, attachTexture);
  if (!mesh) return null;
  if (World.objectOpacity(d) <= 0.001) {
    // Invisible, but it still collides and can be clicked (rays ignore visibility).
    mesh.visible = false;
    mesh.castShadow = false;
  }
  mesh.userData.id = d.id;
  mesh.userData.actions = Array.isArray(d.actions) ? d.actions : [];
  return mesh;
}

function buildWorld(sd) {
  const world = new THREE.Group();
  world.name = '__kivraWorld';
  const env = isObject(sd.environment) ? sd.environment : {};
  for (const light of World.sceneLights(env)) world.add(light);

  let sky = null;
  const skyFile = World.skyPanorama(env);
  if (skyFile !== '') {
    sky = World.createSky();
    sky.name = '__kivraSky';
    loadTexture('panoramas/' + encodeURIComponent(skyFile), (tex) => World.showSkyImage(sky, tex));
    world.add(sky);
  }

  const meshes = [];
  const objects = Array.isArray(sd.objects) ? sd.objects : [];
  for (const d of objects) {
    if (!isObject(d)) continue;
    const mesh = buildMesh(d);
    if (!mesh) continue;
    world.add(mesh);
    meshes.push(mesh);
  }
  return { world, sky, meshes, background: World.backgroundColor(env) };
}

// The walk's world owns its images, so they go with it.
function disposeWorld(world) {
  world.traverse((o) => {
    if (o.geometry) o.geometry.dispose();
    if (o.material) {
      const mats = Array.isArray(o.material) ? o.material : [o.material];
      for (const m of mats) {
        if (m.map) m.map.dispose();
        m.dispose();
      }
    }
    if (o.isLight && typeof o.dispose === 'function') o.dispose();
  });
}

// ---- spawn ---------------------------------------------------------------------------

function placeAtSpawn() {
  const sp = fp.spawn;
  fp.vel.x = fp.vel.y = fp.vel.z = 0;
  fp.visOff = 0;
  let feet = sp.y - CFG.eyeHeight;
  if (fp.meshes.length) {
    // A surface between the spawn's eye and feet lifts the feet onto it.
    const g = groundHeight(sp.x, sp.z, sp.y, 1000);
    if (g > feet) feet = g;
  }
  fp.pos.x = sp.x;
  fp.pos.y = feet + CFG.eyeHeight;
  fp.pos.z = sp.z;
  fp.grounded = false;
}

function respawn() {
  fp.yaw = fp.spawn.yaw;
  fp.pitch = fp.spawn.pitch;
  placeAtSpawn();
}

// ---- physics -------------------------------------------------------------------------

function pushOutOfWalls() {
  const t = temps();
  for (let pass = 0; pass < 2; pass++) {
    let pushed = false;
    const feet = fp.pos.y - CFG.eyeHeight;
    for (const height of PROBE_HEIGHTS) {
      const y = feet + height;
      for (const d of PROBE_DIRS) {
        const hit = castRay(fp.pos.x, y, fp.pos.z, d.x, 0, d.z, CFG.radius);
        if (!hit || !hit.face) continue;
        t.nmat.getNormalMatrix(hit.object.matrixWorld);
        const n = t.normal.copy(hit.face.normal).applyMatrix3(t.nmat).normalize();
        const len = Math.sqrt(n.x * n.x + n.z * n.z);
        if (len < 0.2) continue; // floors and ceilings
        let nx = n.x / len, nz = n.z / len;
        let cos = -(nx * d.x + nz * d.z);
        if (cos < 0) { nx = -nx; nz = -nz; cos = -cos; } // a two-sided plane hit from behind
        const p = CFG.radius - hit.distance * cos;
        if (p > 0.001) {
          fp.pos.x += nx * p;
          fp.pos.z += nz * p;
          pushed = true;
        }
      }
    }
    if (!pushed) break;
  }
}

function movementAllowed() {
  if (document.getElementById('__kivraOverlay')) return false;
  if (document.getElementById('tourmap')) return false;
  const tmp = document.getElementById('tmp');
  if (tmp && tmp.style.display && tmp.style.display !== 'none') return false;
  return true;
}

// One physics step of h seconds. While movement is not allowed, keys, joystick and
// jump count as released, but gravity and collision go on.
function step(h, allowed) {
  if (allowed === undefined) allowed = movementAllowed();
  h = num(h, 0);
  const keys = fp.keys, vel = fp.vel, pos = fp.pos;

  let f = 0, r = 0;
  if (allowed) {
    if (keys.KeyW || keys.ArrowUp) f += 1;
    if (keys.KeyS || keys.ArrowDown) f -= 1;
    if (keys.KeyD || keys.ArrowRight) r += 1;
    if (keys.KeyA || keys.ArrowLeft) r -= 1;
    if (fp.joy.x !== 0 || fp.joy.y !== 0) { f = -fp.joy.y; r = fp.joy.x; }
  }
  const len = Math.sqrt(f * f + r * r);
  if (len > 1) { f /= len; r /= len; }
  const speed = allowed && (keys.ShiftLeft || keys.ShiftRight) ? CFG.runSpeed : CFG.walkSpeed;

  const s = Math.sin(fp.yaw), c = Math.cos(fp.yaw);
  const tx = (-s * f + c * r) * speed;
  const tz = (-c * f - s * r) * speed;
  const blend = 1 - Math.exp(-(fp.grounded ? 14 : 3) * h);
  vel.x += (tx - vel.x) * blend;
  vel.z += (tz - vel.z) * blend;

  const world = fp.meshes.length > 0;
  if (world && fp.grounded && allowed && (fp.jumpQueued || keys.Space)) {
    vel.y = CFG.jumpSpeed;
    fp.grounded = false;
  }
  fp.jumpQueued = false;
  vel.y = world ? Math.max(vel.y - CFG.gravity * h, -MAX_FALL_SPEED) : 0;

  const mx = vel.x * h, mz = vel.z * h;
  pos.x += mx;
  pos.z += mz;
  if ((mx !== 0 || mz !== 0) && world) pushOutOfWalls();
  if (!world) return; // no falling without a world: the eye keeps its height

  const feet = pos.y - CFG.eyeHeight;
  let newFeet = feet + vel.y * h;
  if (vel.y > 0 && castRay(pos.x, pos.y, pos.z, 0, 1, 0, vel.y * h + 0.12)) {
    vel.y = 0; // head against a ceiling
    newFeet = feet;
  }
  const drop = Math.max(0, feet - newFeet) + (fp.grounded ? CFG.snapDown : 0.02);
  const g = groundHeight(pos.x, pos.z, feet + CFG.stepHeight, CFG.stepHeight + drop);
  let landed = false;
  if (g > -Infinity && vel.y <= 0 &&
      (newFeet <= g + 0.001 || (fp.grounded && feet - g <= CFG.snapDown))) {
    if (fp.grounded && Math.abs(g - feet) > 0.02) {
      fp.visOff = clamp(fp.visOff + feet - g, -0.5, 0.5); // smooth the step for the eye
    }
    newFeet = g;
    vel.y = 0;
    landed = true;
  }
  fp.grounded = landed;
  pos.y = newFeet + CFG.eyeHeight;
  if (newFeet < fp.voidY) respawn();
}

// ---- camera, frame update, picking ---------------------------------------------------

function applyCamera() {
  const cam = player.camera;
  if (!cam) return;
  cam.position.set(fp.pos.x, fp.pos.y + fp.visOff, fp.pos.z);
  const e = temps().euler;
  e.set(fp.pitch, fp.yaw, 0, 'YXZ');
  cam.quaternion.setFromEuler(e);
  cam.updateMatrixWorld();
  if (fp.sky) fp.sky.position.copy(cam.position);
}

// Steps on the walk's own clock, the one enter() starts from.
function frame() {
  const now = performance.now();
  const dt = Math.min(MAX_FRAME, Math.max(0, (now - fp.lastT) / 1000));
  fp.lastT = now;
  const allowed = movementAllowed();
  if (dt > 0) {
    const n = Math.max(1, Math.ceil(dt / MAX_SUBSTEP));
    for (let i = 0; i < n && fp.active; i++) step(dt / n, allowed);
  }
  fp.visOff *= Math.exp(-12 * dt);
  applyCamera();
  hover(dt);
}

function canvasEl() {
  const r = player.renderer;
  return r && r.domElement ? r.domElement : null;
}

// The nearest object mesh under a point of the window, or null. An invisible object
// in front hides those behind it.
function pick(clientX, clientY) {
  const canvas = canvasEl(), cam = player.camera;
  if (!canvas || !cam || !fp.meshes.length) return null;
  const rect = canvas.getBoundingClientRect();
  if (!rect.width || !rect.height) return null;
  const t = temps();
  t.ndc.set(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
  cam.updateMatrixWorld();
  t.ray.setFromCamera(t.ndc, cam);
  t.ray.near = 0;
  t.ray.far = Infinity;
  hitList.length = 0;
  t.ray.intersectObjects(fp.meshes, false, hitList);
  return hitList.length ? hitList[0].object : null;
}

function hover(dt) {
  fp.hoverT -= dt;
  if (fp.hoverT > 0) return;
  fp.hoverT = HOVER_INTERVAL;
  if (!fp.pointer.inside || fp.drag) return;
  const canvas = canvasEl();
  if (!canvas) return;
  const hit = pick(fp.pointer.x, fp.pointer.y);
  canvas.style.cursor = hit && hit.userData.actions.length > 0 ? 'pointer' : 'default';
}

// ---- actions -------------------------------------------------------------------------

const OVERLAY_KINDS = { 1: 'image', 2: 'video', 3: 'audio', 4: 'pdf' };

function runAction(act) {
  if (!isObject(act)) return;
  const type = act.type;
  const target = act.target ? String(act.target) : '';
  if (type === 0) {
    if (target) player.switchPanorama(target.slice(target.lastIndexOf('/') + 1));
  } else if (type === 1 || type === 2 || type === 3 || type === 4) {
    player.showOverlay(OVERLAY_KINDS[type], target);
  } else if (type === 5) {
    enter(target.replace('3dscene:', ''));
  } else if (type === 6) {
    if (target) window.open(target, '_blank', 'noopener');
  } else if (type === 7) {
    try {
      (0, eval)(target); // global scope
    } catch (e) {
      console.error('[3D] JS action error:', e);
    }
  }
}

function runActions(mesh) {
  const list = mesh && mesh.userData.actions ? mesh.userData.actions.slice() : [];
  for (const act of list) {
    try {
      runAction(act);
    } catch (e) {
      console.error('[3D] action error:', e);
    }
  }
}

function click(clientX, clientY) {
  const mesh = pick(clientX, clientY);
  if (mesh && mesh.userData.actions.length) runActions(mesh);
}

// ---- input ---------------------------------------------------------------------------

function clearInput() {
  fp.keys = {};
  fp.joy.x = 0;
  fp.joy.y = 0;
  fp.joyId = null;
  fp.jumpQueued = false;
  const canvas = canvasEl();
  if (fp.drag && canvas) {
    try { canvas.releasePointerCapture(fp.drag.id); } catch (e) { /* already released */ }
  }
  fp.drag = null;
}

function installInput() {
  if (fp.inputReady) return;
  const canvas = canvasEl();
  if (!canvas) return;
  fp.inputReady = true;

  window.addEventListener('keydown', (e) => {
    if (!fp.active) return;
    fp.keys[e.code] = true;
    if (e.code === 'Space' || e.code.indexOf('Arrow') === 0) e.preventDefault();
  });
  window.addEventListener('keyup', (e) => { delete fp.keys[e.code]; });
  window.addEventListener('blur', () => { fp.keys = {}; });

  canvas.addEventListener('pointerdown', (e) => {
    if (!fp.active || fp.drag) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    fp.drag = { id: e.pointerId, sx: e.clientX, sy: e.clientY, lx: e.clientX, ly: e.clientY, moved: false };
    try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
  });

  canvas.addEventListener('pointermove', (e) => {
    if (!fp.active) return;
    fp.pointer.x = e.clientX;
    fp.pointer.y = e.clientY;
    fp.pointer.inside = true;
    const d = fp.drag;
    if (!d || d.id !== e.pointerId) return;
    if (!d.moved) {
      if (Math.hypot(e.clientX - d.sx, e.clientY - d.sy) <= CFG.dragThreshold) return;
      d.moved = true;
    }
    // Grab the world: dragging right turns the view left, dragging down tilts it up.
    fp.yaw += (e.clientX - d.lx) * CFG.lookSpeed;
    fp.pitch = clamp(fp.pitch + (e.clientY - d.ly) * CFG.lookSpeed, -PITCH_LIMIT, PITCH_LIMIT);
    d.lx = e.clientX;
    d.ly = e.clientY;
  });

  function endDrag(e) {
    const d = fp.drag;
    if (!d || d.id !== e.pointerId) return;
    fp.drag = null;
    try { canvas.releasePointerCapture(e.pointerId); } catch (err) { /* already released */ }
    if (e.type === 'pointerup' && fp.active && !d.moved &&
        Math.hypot(e.clientX - d.sx, e.clientY - d.sy) <= CFG.dragThreshold) {
      click(e.clientX, e.clientY);
    }
  }
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('pointerleave', () => { fp.pointer.inside = false; });
}

// ---- on-screen elements ----------------------------------------------------------------

function isTouchDevice() {
  if (typeof window.matchMedia === 'function') return window.matchMedia('(pointer: coarse)').matches;
  return 'ontouchstart' in window;
}

function stopAll(el) {
  for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'click', 'mousedown', 'mouseup',
    'touchstart', 'touchend', 'contextmenu']) {
    el.addEventListener(type, (e) => { e.stopPropagation(); });
  }
}

function createUi() {
  if (fp.ui) return fp.ui;
  const touch = isTouchDevice();
  const ui = { touch, hud: null, joy: null, knob: null, jump: null };

  const hud = document.createElement('div');
  hud.id = '__3dhud';
  // On touch screens the hint sits above the joystick and the jump button.
  hud.style.cssText = 'position:fixed;left:50%;bottom:' + (touch ? 164 : 24) + 'px;transform:translateX(-50%);' +
    'z-index:15;pointer-events:none;white-space:pre;padding:8px 16px;border-radius:18px;' +
    'background:rgba(17,17,34,0.72);color:#f5f7fa;font:13px/1.4 Inter,system-ui,sans-serif;' +
    'font-size:min(13px,3.2vw);transition:opacity 0.6s;opacity:0;display:none;';
  hud.textContent = (touch
    ? ['Joystick: walk', 'Drag screen: look around', 'Tap objects to interact']
    : ['W A S D: walk', 'Shift: run', 'Space: jump', 'Drag mouse: look around', 'Click objects to interact']
  ).join('  \u00B7  ');
  document.body.appendChild(hud);
  ui.hud = hud;

  if (touch) {
    const joy = document.createElement('div');
    joy.id = '__3djoy';
    joy.style.cssText = 'position:fixed;left:28px;bottom:28px;width:120px;height:120px;border-radius:50%;' +
      'z-index:15;display:none;touch-action:none;user-select:none;-webkit-user-select:none;' +
      'background:rgba(20,26,33,0.35);border:2px solid rgba(255,255,255,0.6);box-sizing:border-box;';
    const knob = document.createElement('div');
    knob.style.cssText = 'position:absolute;left:50%;top:50%;width:50px;height:50px;margin:-25px 0 0 -25px;' +
      'border-radius:50%;background:rgba(255,255,255,0.75);box-shadow:0 1px 6px rgba(0,0,0,0.4);pointer-events:none;';
    joy.appendChild(knob);
    stopAll(joy);
    const moveKnob = (e) => {
      const rect = joy.getBoundingClientRect();
      let ox = e.clientX - (rect.left + rect.width / 2);
      let oy = e.clientY - (rect.top + rect.height / 2);
      const l = Math.sqrt(ox * ox + oy * oy);
      if (l > JOY_TRAVEL) { ox *= JOY_TRAVEL / l; oy *= JOY_TRAVEL / l; }
      knob.style.transform = 'translate(' + ox + 'px,' + oy + 'px)';
      fp.joy.x = ox / JOY_TRAVEL;
      fp.joy.y = oy / JOY_TRAVEL;
    };
    const releaseJoy = (e) => {
      if (e.pointerId !== fp.joyId) return;
      try { joy.releasePointerCapture(e.pointerId); } catch (err) { /* already released */ }
      fp.joyId = null;
      fp.joy.x = 0;
      fp.joy.y = 0;
      knob.style.transform = '';
    };
    joy.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (!fp.active || fp.joyId !== null) return;
      fp.joyId = e.pointerId;
      try { joy.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
      moveKnob(e);
    });
    joy.addEventListener('pointermove', (e) => {
      if (e.pointerId === fp.joyId) moveKnob(e);
    });
    joy.addEventListener('pointerup', releaseJoy);
    joy.addEventListener('pointercancel', releaseJoy);
    document.body.appendChild(joy);
    ui.joy = joy;
    ui.knob = knob;

    const jump = document.createElement('div');
    jump.id = '__3djump';
    jump.textContent = 'JUMP';
    jump.style.cssText = 'position:fixed;right:28px;bottom:44px;width:64px;height:64px;border-radius:50%;' +
      'z-index:15;display:none;touch-action:none;user-select:none;-webkit-user-select:none;' +
      'background:rgba(20,26,33,0.45);border:2px solid rgba(255,255,255,0.6);box-sizing:border-box;' +
      'color:#fff;font:bold 13px/60px Inter,system-ui,sans-serif;text-align:center;';
    stopAll(jump);
    jump.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (fp.active) fp.jumpQueued = true;
    });
    document.body.appendChild(jump);
    ui.jump = jump;
  }
  fp.ui = ui;
  return ui;
}

function showUi() {
  const ui = createUi();
  ui.hud.style.display = 'block';
  ui.hud.style.opacity = '1';
  if (fp.hudTimer) clearTimeout(fp.hudTimer);
  fp.hudTimer = setTimeout(() => {
    fp.hudTimer = null;
    ui.hud.style.opacity = '0';
  }, HINT_MS);
  if (ui.joy) ui.joy.style.display = 'block';
  if (ui.jump) ui.jump.style.display = 'block';
}

function hideUi() {
  const ui = fp.ui;
  if (!ui) return;
  if (fp.hudTimer) { clearTimeout(fp.hudTimer); fp.hudTimer = null; }
  ui.hud.style.display = 'none';
  ui.hud.style.opacity = '0';
  if (ui.joy) ui.joy.style.display = 'none';
  if (ui.knob) ui.knob.style.transform = '';
  if (ui.jump) ui.jump.style.display = 'none';
}

// ---- enter and leave -------------------------------------------------------------------

function enter(id) {
  const scenes = player.scenes();
  const sd = isObject(scenes) && Object.prototype.hasOwnProperty.call(scenes, id) ? scenes[id] : undefined;
  if (!isObject(sd)) {
    console.log('[3D] Scene not found:', id);
    return;
  }
  if (fp.active) leave();

  const sc = player.scene, cam = player.camera, r = player.renderer, ctl = player.controls, pano = player.panoramaMesh;
  const canvas = canvasEl();
  generation++;

  const lights = [];
  for (const c of sc.children) {
    if (c.isLight) lights.push({ light: c, visible: c.visible });
  }
  fp.prev = {
    fov: cam.fov,
    camPos: cam.position.clone(),
    camQuat: cam.quaternion.clone(),
    background: sc.background,
    lights,
    pano: pano || null,
    panoVisible: pano ? pano.visible : true,
    touchAction: canvas ? canvas.style.touchAction : '',
    cursor: canvas ? canvas.style.cursor : '',
    controls: ctl || null,
    controlsUpdate: ctl ? ctl.update : undefined,
    shadows: r && r.shadowMap ? r.shadowMap.enabled : undefined,
  };

  for (const l of lights) l.light.visible = false;
  if (pano) pano.visible = false;
  player.clearHotspots();

  if (ctl) {
    ctl.enabled = false;
    ctl.update = function () {};
  }
  player.setMode('3d');
  player.setCurrent3DSceneId(id);
  fp.sceneId = id;

  const built = buildWorld(sd);
  fp.world = built.world;
  fp.sky = built.sky;
  fp.meshes = built.meshes;
  sc.add(fp.world);
  fp.world.updateMatrixWorld(true);
  sc.background = built.background;
  if (r && r.shadowMap) r.shadowMap.enabled = true;

  const box = temps().box.makeEmpty();
  for (const m of fp.meshes) box.expandByObject(m);
  fp.voidY = fp.meshes.length ? box.min.y - CFG.fallLimit : -Infinity;

  const cp = isObject(sd.cameraPos) ? sd.cameraPos : {};
  fp.spawn = {
    x: num(cp.x, 0),
    y: num(cp.y, 1.6),
    z: num(cp.z, 5),
    yaw: num(sd.cameraYaw, 0) * DEG,
    pitch: clamp(num(sd.cameraPitch, 0) * DEG, -PITCH_LIMIT, PITCH_LIMIT),
  };
  fp.yaw = fp.spawn.yaw;
  fp.pitch = fp.spawn.pitch;
  placeAtSpawn();

  cam.fov = CFG.fov;
  cam.updateProjectionMatrix();
  if (canvas) canvas.style.touchAction = 'none';
  clearInput();
  fp.hoverT = 0;
  fp.lastT = performance.now();
  fp.active = true;
  applyCamera();

  const overlay = document.getElementById('overlay');
  if (overlay) {
    overlay.style.opacity = '0';
    overlay.style.pointerEvents = 'none';
  }

  installInput();
  showUi();
}

function leave() {
  if (!fp.active) return;
  fp.active = false;
  generation++;
  const sc = player.scene, cam = player.camera, r = player.renderer;
  const canvas = canvasEl();

  if (fp.world) {
    if (fp.world.parent) fp.world.parent.remove(fp.world);
    disposeWorld(fp.world);
  }
  fp.world = null;
  fp.sky = null;
  fp.meshes = [];

  const p = fp.prev;
  if (p) {
    for (const l of p.lights) l.light.visible = l.visible;
    if (p.pano) p.pano.visible = p.panoVisible;
    if (cam) {
      cam.fov = p.fov;
      cam.position.copy(p.camPos);
      cam.quaternion.copy(p.camQuat);
      cam.updateProjectionMatrix();
      cam.updateMatrixWorld();
    }
    if (sc) sc.background = p.background;
    if (p.controls) p.controls.update = p.controlsUpdate;
    if (canvas) {
      canvas.style.touchAction = p.touchAction;
      canvas.style.cursor = p.cursor;
    }
    if (r && r.shadowMap && p.shadows !== undefined) r.shadowMap.enabled = p.shadows;
  }
  fp.prev = null;

  clearInput();
  hideUi();
  player.setCurrent3DSceneId(null);
}

// ---- the walk of a page ----------------------------------------------------------------

// The walk of this page for the given player, also the page's window.__kivraFP:
// enter(id) shows a 3D scene, leave() goes back to what the player showed (the player's
// switch to panorama mode calls it first); state, cfg, step and pick serve tests and the
// developer tools. A page has one walk: a second call, even from another copy of this
// module (or an older page's own walk), returns the first one and changes nothing.
export function createWalk(p) {
  if (window.__kivraFPReady && window.__kivraFP) return window.__kivraFP;
  player = p;
  window.__kivraFPReady = true;

  player.on('beforeRender', () => {
    if (!fp.active) return;
    try {
      frame();
    } catch (e) {
      console.error('[3D] frame error:', e);
    }
  });

  window.__kivraFP = { state: fp, cfg: CFG, step, enter, leave, pick };
  return window.__kivraFP;
}
