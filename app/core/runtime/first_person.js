/* Kivra first-person walk: turns a 3D scene of the tour into a walkable world.
   Written into the tour page right after the threeDScenes data. */
(function () {
  'use strict';
  if (window.__kivraFPReady) return; // a second copy on the same page does nothing
  window.__kivraFPReady = true;

  // Tuning table; read at every use, so it can be changed live from the developer tools.
  var CFG = {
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
    fallLimit: 25
  };

  var PITCH_LIMIT = Math.PI / 2 - 0.05;
  var MAX_SUBSTEP = 0.02;
  var MAX_FRAME = 0.1;
  var MAX_FALL_SPEED = 60;
  var HOVER_INTERVAL = 0.1;
  var JOY_TRAVEL = 40;
  var HINT_MS = 7000;
  var DEG = Math.PI / 180;
  // Wall probes: three heights above the feet and twelve horizontal directions.
  var PROBE_HEIGHTS = [CFG.stepHeight + 0.02, 1.0, CFG.eyeHeight - 0.1];
  var PROBE_DIRS = [];
  for (var i = 0; i < 12; i++) {
    var a = i * 30 * DEG;
    PROBE_DIRS.push({ x: Math.cos(a), z: Math.sin(a) });
  }

  var fp = {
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
    hooked: false,
    inputReady: false
  };

  // Counts entries, so that an image arriving after its scene was left is freed, not shown.
  var generation = 0;

  // ---- the player's globals (module or classic script alike) -------------------------

  function g3() { return typeof THREE !== 'undefined' ? THREE : window.THREE; }
  function gRenderer() { return typeof renderer !== 'undefined' ? renderer : window.renderer; }
  function gCamera() { return typeof camera !== 'undefined' ? camera : window.camera; }
  function gScene() { return typeof scene !== 'undefined' ? scene : window.scene; }
  function gControls() { return typeof controls !== 'undefined' ? controls : window.controls; }
  function gPanoramaMesh() { return typeof panoramaMesh !== 'undefined' ? panoramaMesh : window.panoramaMesh; }
  function gScenes() { return typeof threeDScenes !== 'undefined' ? threeDScenes : window.threeDScenes; }
  function gFunc(name) {
    var f;
    switch (name) {
      case 'clearHotspots': f = typeof clearHotspots !== 'undefined' ? clearHotspots : undefined; break;
      case 'switchPanorama': f = typeof switchPanorama !== 'undefined' ? switchPanorama : undefined; break;
      case '__kivraShowOverlay': f = typeof __kivraShowOverlay !== 'undefined' ? __kivraShowOverlay : undefined; break;
    }
    if (typeof f !== 'function') f = window[name];
    return typeof f === 'function' ? f : null;
  }
  function setMode(v) {
    try { mode = v; } catch (e) { window.mode = v; }
  }
  function setCurrentSceneId(v) {
    try { current3DSceneId = v; } catch (e) { window.current3DSceneId = v; }
  }

  // ---- small helpers -------------------------------------------------------------------

  function num(v, d) { return typeof v === 'number' && isFinite(v) ? v : d; }
  function size(v, d) { var n = num(v, 0); return n === 0 ? d : n; }
  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

  // Allocated once and reused by every ray.
  var T = null;
  function temps() {
    if (T) return T;
    var K = g3();
    T = {
      ray: new K.Raycaster(),
      origin: new K.Vector3(),
      dir: new K.Vector3(),
      normal: new K.Vector3(),
      nmat: new K.Matrix3(),
      ndc: new K.Vector2(),
      box: new K.Box3(),
      euler: new K.Euler(0, 0, 0, 'YXZ'),
      loader: new K.TextureLoader()
    };
    return T;
  }

  // Nearest hit of one ray against the object meshes only (not their children, not the sky).
  var hitList = [];
  function castRay(ox, oy, oz, dx, dy, dz, len) {
    var t = temps();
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
  var GROUND_SAMPLES = [0, 0, 1, 0, -1, 0, 0, 1, 0, -1];
  function groundHeight(x, z, from, len) {
    var r = 0.6 * CFG.radius;
    var best = -Infinity;
    for (var i = 0; i < GROUND_SAMPLES.length; i += 2) {
      var hit = castRay(x + GROUND_SAMPLES[i] * r, from, z + GROUND_SAMPLES[i + 1] * r, 0, -1, 0, len);
      if (hit && hit.point.y > best) best = hit.point.y;
    }
    return best;
  }

  // ---- world building ------------------------------------------------------------------

  function loadTexture(url, onLoad) {
    var K = g3();
    var gen = generation;
    temps().loader.load(url, function (tex) {
      if (gen !== generation || !fp.active) { tex.dispose(); return; }
      tex.colorSpace = K.SRGBColorSpace;
      onLoad(tex);
    }, undefined, function () { /* a missing image leaves the surface blank */ });
  }

  function buildMesh(d) {
    var K = g3();
    var geo;
    if (d.type === 'cube') geo = new K.BoxGeometry(size(d.width, 1), size(d.height, 1), size(d.depth, 1));
    else if (d.type === 'sphere') geo = new K.SphereGeometry(size(d.radius, 0.7), 32, 24);
    else if (d.type === 'plane') geo = new K.PlaneGeometry(size(d.width, 50), size(d.height, 50));
    else return null;

    var opacity = num(d.opacity, 1);
    var mat;
    if (d.materialType === 'texture' && typeof d.texture === 'string' && d.texture !== '') {
      var png = /\.png$/i.test(d.texture);
      mat = new K.MeshStandardMaterial({
        color: 0xffffff,
        transparent: opacity < 1 || png,
        alphaTest: png ? 0.5 : 0,
        opacity: opacity
      });
      loadTexture('images/' + encodeURIComponent(d.texture), function (tex) {
        mat.map = tex;
        mat.needsUpdate = true;
      });
    } else {
      mat = new K.MeshStandardMaterial({
        color: typeof d.color === 'number' && isFinite(d.color) ? d.color : 0xffffff,
        transparent: opacity < 1,
        opacity: opacity
      });
    }
    mat.side = d.type === 'plane' ? K.DoubleSide : K.FrontSide;

    var mesh = new K.Mesh(geo, mat);
    mesh.position.set(num(d.posX, 0), num(d.posY, 0), num(d.posZ, 0));
    mesh.rotation.set(num(d.rotX, 0) * DEG, num(d.rotY, 0) * DEG, num(d.rotZ, 0) * DEG, 'XYZ');
    mesh.scale.set(size(d.scaleX, 1), size(d.scaleY, 1), size(d.scaleZ, 1));
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    if (opacity <= 0.001) {
      // Invisible, but it still collides and can be clicked (rays ignore visibility).
      mesh.visible = false;
      mesh.castShadow = false;
    }
    mesh.userData.id = d.id;
    mesh.userData.actions = Array.isArray(d.actions) ? d.actions : [];
    return mesh;
  }

  function buildWorld(sd) {
    var K = g3();
    var world = new K.Group();
    world.name = '__kivraWorld';
    var env = sd.environment && typeof sd.environment === 'object' ? sd.environment : {};
    var lights = env.lights && typeof env.lights === 'object' ? env.lights : {};
    function on(key) { return lights[key] !== false; }

    if (on('ambient')) world.add(new K.AmbientLight(0x404060, 1.0));
    if (on('hemisphere')) world.add(new K.HemisphereLight(0xffffff, 0x444444, 0.9));
    if (on('directional')) {
      var sun = new K.DirectionalLight(0xffffff, 1.0);
      sun.position.set(8, 15, 10);
      sun.target.position.set(0, 0, 0);
      sun.castShadow = true;
      sun.shadow.mapSize.set(1024, 1024);
      sun.shadow.camera.left = -30;
      sun.shadow.camera.right = 30;
      sun.shadow.camera.bottom = -30;
      sun.shadow.camera.top = 30;
      sun.shadow.camera.updateProjectionMatrix();
      sun.shadow.bias = -0.0005; // no shadow acne on large floors
      sun.shadow.normalBias = 0.02;
      world.add(sun);
      world.add(sun.target);
    }
    var fill = new K.PointLight(0x4466ff, 0.4);
    fill.position.set(-8, 5, 8);
    world.add(fill);

    var background = new K.Color(0x111122);
    if (env.skyboxType === 'color' && typeof env.skyboxColor === 'string' && env.skyboxColor !== '') {
      background.setStyle(env.skyboxColor); // text it cannot read leaves the default
    }

    var sky = null;
    if (env.skyboxType === 'panorama' && typeof env.skyboxPanorama === 'string' && env.skyboxPanorama !== '') {
      var skyGeo = new K.SphereGeometry(500, 48, 32);
      skyGeo.scale(-1, 1, 1);
      var skyMat = new K.MeshBasicMaterial({ color: 0x111122, depthWrite: false, fog: false });
      sky = new K.Mesh(skyGeo, skyMat);
      sky.name = '__kivraSky';
      sky.renderOrder = -1000;
      sky.frustumCulled = false;
      loadTexture('panoramas/' + encodeURIComponent(env.skyboxPanorama), function (tex) {
        skyMat.map = tex;
        skyMat.color.set(0xffffff);
        skyMat.needsUpdate = true;
      });
      world.add(sky);
    }

    var meshes = [];
    var objects = Array.isArray(sd.objects) ? sd.objects : [];
    for (var i = 0; i < objects.length; i++) {
      var d = objects[i];
      if (!d || typeof d !== 'object') continue;
      var mesh = buildMesh(d);
      if (!mesh) continue;
      world.add(mesh);
      meshes.push(mesh);
    }
    return { world: world, sky: sky, meshes: meshes, background: background };
  }

  function disposeWorld(world) {
    world.traverse(function (o) {
      if (o.geometry) o.geometry.dispose();
      if (o.material) {
        var mats = Array.isArray(o.material) ? o.material : [o.material];
        mats.forEach(function (m) {
          if (m.map) m.map.dispose();
          m.dispose();
        });
      }
      if (o.isLight && typeof o.dispose === 'function') o.dispose();
    });
  }

  // ---- spawn ---------------------------------------------------------------------------

  function placeAtSpawn() {
    var sp = fp.spawn;
    fp.vel.x = fp.vel.y = fp.vel.z = 0;
    fp.visOff = 0;
    var feet = sp.y - CFG.eyeHeight;
    if (fp.meshes.length) {
      // A surface between the spawn's eye and feet lifts the feet onto it.
      var g = groundHeight(sp.x, sp.z, sp.y, 1000);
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
    var t = temps();
    for (var pass = 0; pass < 2; pass++) {
      var pushed = false;
      var feet = fp.pos.y - CFG.eyeHeight;
      for (var hi = 0; hi < PROBE_HEIGHTS.length; hi++) {
        var y = feet + PROBE_HEIGHTS[hi];
        for (var di = 0; di < PROBE_DIRS.length; di++) {
          var d = PROBE_DIRS[di];
          var hit = castRay(fp.pos.x, y, fp.pos.z, d.x, 0, d.z, CFG.radius);
          if (!hit || !hit.face) continue;
          t.nmat.getNormalMatrix(hit.object.matrixWorld);
          var n = t.normal.copy(hit.face.normal).applyMatrix3(t.nmat).normalize();
          var len = Math.sqrt(n.x * n.x + n.z * n.z);
          if (len < 0.2) continue; // floors and ceilings
          var nx = n.x / len, nz = n.z / len;
          var cos = -(nx * d.x + nz * d.z);
          if (cos < 0) { nx = -nx; nz = -nz; cos = -cos; } // a two-sided plane hit from behind
          var p = CFG.radius - hit.distance * cos;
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
    var tmp = document.getElementById('tmp');
    if (tmp && tmp.style.display && tmp.style.display !== 'none') return false;
    return true;
  }

  // One physics step of h seconds. While movement is not allowed, keys, joystick and
  // jump count as released, but gravity and collision go on.
  function step(h, allowed) {
    if (allowed === undefined) allowed = movementAllowed();
    h = num(h, 0);
    var keys = fp.keys, vel = fp.vel, pos = fp.pos;

    var f = 0, r = 0;
    if (allowed) {
      if (keys.KeyW || keys.ArrowUp) f += 1;
      if (keys.KeyS || keys.ArrowDown) f -= 1;
      if (keys.KeyD || keys.ArrowRight) r += 1;
      if (keys.KeyA || keys.ArrowLeft) r -= 1;
      if (fp.joy.x !== 0 || fp.joy.y !== 0) { f = -fp.joy.y; r = fp.joy.x; }
    }
    var len = Math.sqrt(f * f + r * r);
    if (len > 1) { f /= len; r /= len; }
    var speed = allowed && (keys.ShiftLeft || keys.ShiftRight) ? CFG.runSpeed : CFG.walkSpeed;

    var s = Math.sin(fp.yaw), c = Math.cos(fp.yaw);
    var tx = (-s * f + c * r) * speed;
    var tz = (-c * f - s * r) * speed;
    var blend = 1 - Math.exp(-(fp.grounded ? 14 : 3) * h);
    vel.x += (tx - vel.x) * blend;
    vel.z += (tz - vel.z) * blend;

    var world = fp.meshes.length > 0;
    if (world && fp.grounded && allowed && (fp.jumpQueued || keys.Space)) {
      vel.y = CFG.jumpSpeed;
      fp.grounded = false;
    }
    fp.jumpQueued = false;
    vel.y = world ? Math.max(vel.y - CFG.gravity * h, -MAX_FALL_SPEED) : 0;

    var mx = vel.x * h, mz = vel.z * h;
    pos.x += mx;
    pos.z += mz;
    if ((mx !== 0 || mz !== 0) && world) pushOutOfWalls();
    if (!world) return; // no falling without a world: the eye keeps its height

    var feet = pos.y - CFG.eyeHeight;
    var newFeet = feet + vel.y * h;
    if (vel.y > 0 && castRay(pos.x, pos.y, pos.z, 0, 1, 0, vel.y * h + 0.12)) {
      vel.y = 0; // head against a ceiling
      newFeet = feet;
    }
    var drop = Math.max(0, feet - newFeet) + (fp.grounded ? CFG.snapDown : 0.02);
    var g = groundHeight(pos.x, pos.z, feet + CFG.stepHeight, CFG.stepHeight + drop);
    var landed = false;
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
    var cam = gCamera();
    if (!cam) return;
    cam.position.set(fp.pos.x, fp.pos.y + fp.visOff, fp.pos.z);
    var e = temps().euler;
    e.set(fp.pitch, fp.yaw, 0, 'YXZ');
    cam.quaternion.setFromEuler(e);
    cam.updateMatrixWorld();
    if (fp.sky) fp.sky.position.copy(cam.position);
  }

  function frame() {
    var now = performance.now();
    var dt = Math.min(MAX_FRAME, Math.max(0, (now - fp.lastT) / 1000));
    fp.lastT = now;
    var allowed = movementAllowed();
    if (dt > 0) {
      var n = Math.max(1, Math.ceil(dt / MAX_SUBSTEP));
      for (var i = 0; i < n && fp.active; i++) step(dt / n, allowed);
    }
    fp.visOff *= Math.exp(-12 * dt);
    applyCamera();
    hover(dt);
  }

  function canvasEl() {
    var r = gRenderer();
    return r && r.domElement ? r.domElement : null;
  }

  // The nearest object mesh under a point of the window, or null. An invisible object
  // in front hides those behind it.
  function pick(clientX, clientY) {
    var canvas = canvasEl(), cam = gCamera();
    if (!canvas || !cam || !fp.meshes.length) return null;
    var rect = canvas.getBoundingClientRect();
    if (!rect.width || !rect.height) return null;
    var t = temps();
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
    var canvas = canvasEl();
    if (!canvas) return;
    var hit = pick(fp.pointer.x, fp.pointer.y);
    canvas.style.cursor = hit && hit.userData.actions.length > 0 ? 'pointer' : 'default';
  }

  // ---- actions -------------------------------------------------------------------------

  var OVERLAY_KINDS = { 1: 'image', 2: 'video', 3: 'audio', 4: 'pdf' };

  function runAction(act) {
    if (!act || typeof act !== 'object') return;
    var type = act.type;
    var target = act.target ? String(act.target) : '';
    if (type === 0) {
      var sp = gFunc('switchPanorama');
      if (target && sp) sp(target.slice(target.lastIndexOf('/') + 1));
    } else if (type === 1 || type === 2 || type === 3 || type === 4) {
      var show = gFunc('__kivraShowOverlay');
      if (show) show(OVERLAY_KINDS[type], target);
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
    var list = mesh && mesh.userData.actions ? mesh.userData.actions.slice() : [];
    for (var i = 0; i < list.length; i++) {
      try {
        runAction(list[i]);
      } catch (e) {
        console.error('[3D] action error:', e);
      }
    }
  }

  function click(clientX, clientY) {
    var mesh = pick(clientX, clientY);
    if (mesh && mesh.userData.actions.length) runActions(mesh);
  }

  // ---- input ---------------------------------------------------------------------------

  function clearInput() {
    fp.keys = {};
    fp.joy.x = 0;
    fp.joy.y = 0;
    fp.joyId = null;
    fp.jumpQueued = false;
    var canvas = canvasEl();
    if (fp.drag && canvas) {
      try { canvas.releasePointerCapture(fp.drag.id); } catch (e) { /* already released */ }
    }
    fp.drag = null;
  }

  function installInput() {
    if (fp.inputReady) return;
    var canvas = canvasEl();
    if (!canvas) return;
    fp.inputReady = true;

    window.addEventListener('keydown', function (e) {
      if (!fp.active) return;
      fp.keys[e.code] = true;
      if (e.code === 'Space' || e.code.indexOf('Arrow') === 0) e.preventDefault();
    });
    window.addEventListener('keyup', function (e) { delete fp.keys[e.code]; });
    window.addEventListener('blur', function () { fp.keys = {}; });

    canvas.addEventListener('pointerdown', function (e) {
      if (!fp.active || fp.drag) return;
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      fp.drag = { id: e.pointerId, sx: e.clientX, sy: e.clientY, lx: e.clientX, ly: e.clientY, moved: false };
      try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
    });

    canvas.addEventListener('pointermove', function (e) {
      if (!fp.active) return;
      fp.pointer.x = e.clientX;
      fp.pointer.y = e.clientY;
      fp.pointer.inside = true;
      var d = fp.drag;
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
      var d = fp.drag;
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
    canvas.addEventListener('pointerleave', function () { fp.pointer.inside = false; });
  }

  function installHook() {
    if (fp.hooked) return;
    var r = gRenderer();
    if (!r || typeof r.render !== 'function') return;
    fp.hooked = true;
    var render = r.render;
    r.render = function () {
      if (fp.active) {
        try {
          frame();
        } catch (e) {
          console.error('[3D] frame error:', e);
        }
      }
      return render.apply(this, arguments);
    };
  }

  // ---- on-screen elements ----------------------------------------------------------------

  function isTouchDevice() {
    if (typeof window.matchMedia === 'function') return window.matchMedia('(pointer: coarse)').matches;
    return 'ontouchstart' in window;
  }

  function stopAll(el) {
    ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'click', 'mousedown', 'mouseup',
     'touchstart', 'touchend', 'contextmenu'].forEach(function (type) {
      el.addEventListener(type, function (e) { e.stopPropagation(); });
    });
  }

  function createUi() {
    if (fp.ui) return fp.ui;
    var touch = isTouchDevice();
    var ui = { touch: touch, hud: null, joy: null, knob: null, jump: null };

    var hud = document.createElement('div');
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
      var joy = document.createElement('div');
      joy.id = '__3djoy';
      joy.style.cssText = 'position:fixed;left:28px;bottom:28px;width:120px;height:120px;border-radius:50%;' +
        'z-index:15;display:none;touch-action:none;user-select:none;-webkit-user-select:none;' +
        'background:rgba(20,26,33,0.35);border:2px solid rgba(255,255,255,0.6);box-sizing:border-box;';
      var knob = document.createElement('div');
      knob.style.cssText = 'position:absolute;left:50%;top:50%;width:50px;height:50px;margin:-25px 0 0 -25px;' +
        'border-radius:50%;background:rgba(255,255,255,0.75);box-shadow:0 1px 6px rgba(0,0,0,0.4);pointer-events:none;';
      joy.appendChild(knob);
      stopAll(joy);
      var moveKnob = function (e) {
        var rect = joy.getBoundingClientRect();
        var ox = e.clientX - (rect.left + rect.width / 2);
        var oy = e.clientY - (rect.top + rect.height / 2);
        var l = Math.sqrt(ox * ox + oy * oy);
        if (l > JOY_TRAVEL) { ox *= JOY_TRAVEL / l; oy *= JOY_TRAVEL / l; }
        knob.style.transform = 'translate(' + ox + 'px,' + oy + 'px)';
        fp.joy.x = ox / JOY_TRAVEL;
        fp.joy.y = oy / JOY_TRAVEL;
      };
      var releaseJoy = function (e) {
        if (e.pointerId !== fp.joyId) return;
        try { joy.releasePointerCapture(e.pointerId); } catch (err) { /* already released */ }
        fp.joyId = null;
        fp.joy.x = 0;
        fp.joy.y = 0;
        knob.style.transform = '';
      };
      joy.addEventListener('pointerdown', function (e) {
        e.preventDefault();
        if (!fp.active || fp.joyId !== null) return;
        fp.joyId = e.pointerId;
        try { joy.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
        moveKnob(e);
      });
      joy.addEventListener('pointermove', function (e) {
        if (e.pointerId === fp.joyId) moveKnob(e);
      });
      joy.addEventListener('pointerup', releaseJoy);
      joy.addEventListener('pointercancel', releaseJoy);
      document.body.appendChild(joy);
      ui.joy = joy;
      ui.knob = knob;

      var jump = document.createElement('div');
      jump.id = '__3djump';
      jump.textContent = 'JUMP';
      jump.style.cssText = 'position:fixed;right:28px;bottom:44px;width:64px;height:64px;border-radius:50%;' +
        'z-index:15;display:none;touch-action:none;user-select:none;-webkit-user-select:none;' +
        'background:rgba(20,26,33,0.45);border:2px solid rgba(255,255,255,0.6);box-sizing:border-box;' +
        'color:#fff;font:bold 13px/60px Inter,system-ui,sans-serif;text-align:center;';
      stopAll(jump);
      jump.addEventListener('pointerdown', function (e) {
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
    var ui = createUi();
    ui.hud.style.display = 'block';
    ui.hud.style.opacity = '1';
    if (fp.hudTimer) clearTimeout(fp.hudTimer);
    fp.hudTimer = setTimeout(function () {
      fp.hudTimer = null;
      ui.hud.style.opacity = '0';
    }, HINT_MS);
    if (ui.joy) ui.joy.style.display = 'block';
    if (ui.jump) ui.jump.style.display = 'block';
  }

  function hideUi() {
    var ui = fp.ui;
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
    var scenes = gScenes();
    var sd = scenes && typeof scenes === 'object' && Object.prototype.hasOwnProperty.call(scenes, id)
      ? scenes[id] : undefined;
    if (!sd || typeof sd !== 'object') {
      console.log('[3D] Scene not found:', id);
      return;
    }
    if (fp.active) leave();

    var sc = gScene(), cam = gCamera(), r = gRenderer(), ctl = gControls(), pano = gPanoramaMesh();
    var canvas = canvasEl();
    generation++;

    var lights = [];
    sc.children.forEach(function (c) {
      if (c.isLight) lights.push({ light: c, visible: c.visible });
    });
    fp.prev = {
      fov: cam.fov,
      camPos: cam.position.clone(),
      camQuat: cam.quaternion.clone(),
      background: sc.background,
      lights: lights,
      pano: pano || null,
      panoVisible: pano ? pano.visible : true,
      touchAction: canvas ? canvas.style.touchAction : '',
      cursor: canvas ? canvas.style.cursor : '',
      controls: ctl || null,
      controlsUpdate: ctl ? ctl.update : undefined,
      shadows: r && r.shadowMap ? r.shadowMap.enabled : undefined
    };

    lights.forEach(function (l) { l.light.visible = false; });
    if (pano) pano.visible = false;
    var clear = gFunc('clearHotspots');
    if (clear) clear();

    if (ctl) {
      ctl.enabled = false;
      ctl.update = function () {};
    }
    setMode('3d');
    setCurrentSceneId(id);
    fp.sceneId = id;

    var built = buildWorld(sd);
    fp.world = built.world;
    fp.sky = built.sky;
    fp.meshes = built.meshes;
    sc.add(fp.world);
    fp.world.updateMatrixWorld(true);
    sc.background = built.background;
    if (r && r.shadowMap) r.shadowMap.enabled = true;

    var box = temps().box.makeEmpty();
    fp.meshes.forEach(function (m) { box.expandByObject(m); });
    fp.voidY = fp.meshes.length ? box.min.y - CFG.fallLimit : -Infinity;

    var cp = sd.cameraPos && typeof sd.cameraPos === 'object' ? sd.cameraPos : {};
    fp.spawn = {
      x: num(cp.x, 0),
      y: num(cp.y, 1.6),
      z: num(cp.z, 5),
      yaw: num(sd.cameraYaw, 0) * DEG,
      pitch: clamp(num(sd.cameraPitch, 0) * DEG, -PITCH_LIMIT, PITCH_LIMIT)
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

    var overlay = document.getElementById('overlay');
    if (overlay) {
      overlay.style.opacity = '0';
      overlay.style.pointerEvents = 'none';
    }

    installHook();
    installInput();
    showUi();
  }

  function leave() {
    if (!fp.active) return;
    fp.active = false;
    generation++;
    var sc = gScene(), cam = gCamera(), r = gRenderer();
    var canvas = canvasEl();

    if (fp.world) {
      if (fp.world.parent) fp.world.parent.remove(fp.world);
      disposeWorld(fp.world);
    }
    fp.world = null;
    fp.sky = null;
    fp.meshes = [];

    var p = fp.prev;
    if (p) {
      p.lights.forEach(function (l) { l.light.visible = l.visible; });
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
    setCurrentSceneId(null);
  }

  // ---- install into the page -------------------------------------------------------------

  function publish(name, fn) {
    try {
      switch (name) {
        case 'switchTo3DScene': switchTo3DScene = fn; break;
        case 'switchToPanoramaMode': switchToPanoramaMode = fn; break;
        case 'exit3DMode': exit3DMode = fn; break;
      }
    } catch (e) { /* not declared by the page: the window property below serves */ }
    window[name] = fn;
  }

  var previousSwitch = typeof switchToPanoramaMode === 'function' ? switchToPanoramaMode
    : typeof window.switchToPanoramaMode === 'function' ? window.switchToPanoramaMode : null;

  function switchToPanoramaModeWrapped() {
    leave();
    if (previousSwitch) return previousSwitch.apply(this, arguments);
    setMode('panorama');
  }

  function currentSwitch() {
    return typeof switchToPanoramaMode === 'function' ? switchToPanoramaMode : window.switchToPanoramaMode;
  }

  publish('switchTo3DScene', enter);
  publish('switchToPanoramaMode', switchToPanoramaModeWrapped);
  publish('exit3DMode', function () { return currentSwitch().apply(this, arguments); });

  window.__kivraFP = {
    state: fp,
    cfg: CFG,
    step: step,
    enter: enter,
    leave: leave,
    pick: pick
  };
})();

