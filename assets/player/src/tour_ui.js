// What visitors expect around the panorama: hotspot titles as labels, keyboard access
// to hotspots, start views, deep links with Back, and the control group (panorama
// list, autorotate, gyroscope, fullscreen). Reads window.__kivraTourData, written by
// the builder; a page without it keeps the player's plain behaviour.
import * as THREE from 'three';
import { formatHash, parseHash, resolveView } from './address.js';
import { autorotateInteracted, autorotateStep, autorotating, createAutorotate } from './autorotate.js';
import { orientationView, touchDevice } from './gyro.js';
import { labelFlips, labelShift } from './labels.js';
import { loadingDone } from './loading.js';
import { DEG, hotspotButtonPixels, lookAtPoint, normYaw } from './view_math.js';

export function createTourUi(player) {
  var LONG_PRESS_MS = 500;
  var HASH_INTERVAL_MS = 250;     // the address follows the view at most four times a second

  var data = null;
  var byFile = {};
  var mainName = null;            // the panorama the tour started with
  var nextView = null;            // a view from the address, used by the next 'open'
  var fromHistory = false;        // the next 'open' comes from Back/Forward: no new history entry
  var lastHash = '';
  var lastHashWrite = 0;
  var hotspotsPanorama = '';
  var buttons = [];               // { record, button, label }
  var hovered = null;
  var autorotate = createAutorotate(null);
  var gyro = { supported: false, active: false, offset: null, applied: 0 };
  var ui = {};

  function $(id) { return document.getElementById(id); }
  function el(tag, attrs, parent) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'text') e.textContent = attrs[k];
      else if (k === 'className') e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    if (parent) parent.appendChild(e);
    return e;
  }
  function icon(paths) {
    return '<svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ' +
      'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + paths + '</svg>';
  }
  var ICONS = {
    list: icon('<rect x="3" y="4" width="7" height="7" rx="1"/><rect x="14" y="4" width="7" height="7" rx="1"/>' +
               '<rect x="3" y="14" width="7" height="7" rx="1"/><rect x="14" y="14" width="7" height="7" rx="1"/>'),
    rotate: icon('<path d="M21 12a9 9 0 1 1-3-6.7"/><polyline points="21 3 21 9 15 9"/>'),
    gyro: icon('<rect x="7" y="2" width="10" height="20" rx="2"/><path d="M2 9a12 12 0 0 0 0 6M22 9a12 12 0 0 1 0 6"/>'),
    enter: icon('<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/>'),
    leave: icon('<path d="M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5"/>')
  };

  function currentView() {
    var controls = player.controls;
    return { yaw: normYaw(controls.yaw / DEG), pitch: controls.pitch / DEG, fov: controls.fov };
  }
  function applyView(v) {
    var controls = player.controls;
    if (!v || !controls) return;
    controls.lookAt((v.yaw || 0) * DEG, (v.pitch || 0) * DEG);
    if (typeof v.fov === 'number' && isFinite(v.fov)) controls.zoomTo(v.fov);
    player.requestRender();
  }

  // ---- deep links ---------------------------------------------------------------------
  function viewFor(name, partial) {
    return resolveView(startViewOf(name), partial, player.controls ? player.controls.fov : 75);
  }
  function known(name) { return !!(name && data && byFile[name]); }

  function writeHash(replace) {
    var name = player.current();
    if (!name || player.mode === '3d') return;
    var hash = formatHash(name, currentView());
    if (hash === lastHash) return;
    lastHash = hash;
    lastHashWrite = performance.now();
    try {
      if (replace) history.replaceState(history.state, '', hash);
      else history.pushState(null, '', hash);
    } catch (err) { /* a page shown from a file or a sandbox may refuse */ }
  }
  function followAddress() {
    if (!data) return;
    if (location.hash === lastHash) return;
    var link = parseHash(location.hash);
    var name = known(link.pano) ? link.pano : mainName;
    if (!name) return;
    if (name !== player.current() || player.mode === '3d') {
      nextView = viewFor(name, link.view);
      fromHistory = true;
      player.switchPanorama(name);
    } else {
      applyView(viewFor(name, link.view));
    }
    lastHash = location.hash;
  }

  // ---- start views ----------------------------------------------------------------------
  function startViewOf(name) {
    var p = byFile[name];
    return p && p.startview ? p.startview : null;
  }
  var baseTitle = null;
  var opens = 0;
  function onOpen(name) {
    if (mainName === null) mainName = name;
    var v = nextView || startViewOf(name);
    nextView = null;
    if (v) applyView(v);
    autorotate.frame = 0;
    updateList();
    showTitle(name);
    if (fromHistory) { fromHistory = false; lastHash = location.hash; opens++; return; }
    // Each later change of panorama is a new place to go Back from; the address of the
    // first one follows the view without a history entry of its own.
    if (opens++ > 0) writeHash(false);
  }
  // A panorama with a title of its own names the page while it shows; the caption at the
  // top names every panorama (its title, or its file name without the extension).
  function showTitle(name) {
    if (baseTitle === null) baseTitle = document.title;
    var p = byFile[name];
    var dot = String(name).lastIndexOf('.');
    var stem = dot > 0 ? String(name).slice(0, dot) : String(name);
    var own = p && p.title && p.title !== stem && p.title !== name ? p.title : '';
    document.title = own ? own + (baseTitle && baseTitle !== own ? ' – ' + baseTitle : '') : baseTitle;
    if (ui.caption) {
      var shown = p && p.title != null && String(p.title).trim() ? String(p.title).trim() : stem;
      ui.caption.textContent = shown;
      ui.caption.hidden = !shown;
    }
  }

  // ---- hotspot labels and keyboard access -------------------------------------------------
  function hotspotTitle(index) {
    var p = byFile[hotspotsPanorama];
    var t = p && p.hotspots ? p.hotspots[index] : null;
    return t == null || t === '' ? 'Hotspot ' + (index + 1) : String(t);
  }
  function addHotspotButton(record) {
    var index = buttons.length;
    var title = hotspotTitle(index);
    var button = el('button', { type: 'button', className: 'kv-hs kv-off', 'aria-label': title }, ui.hotspots);
    var label = el('span', { className: 'kv-label', text: title, 'aria-hidden': 'true' }, button);
    var entry = { record: record, button: button, label: label };
    button.addEventListener('click', function () { player.activate(record); });
    button.addEventListener('focus', function () { faceIfHidden(entry); positionHotspots(); });
    buttons.push(entry);
    record.title = title;
    positionHotspots();
  }
  function clearHotspotButtons() {
    buttons.splice(0).forEach(function (b) { b.button.remove(); });
    hovered = null;
  }
  function faceIfHidden(entry) {
    if (!entry.button.classList.contains('kv-off')) return;
    var v = lookAtPoint(entry.record.sprite.position);
    player.controls.lookAt(v.yaw, v.pitch);
    player.requestRender();
  }
  var projected = null;
  function positionHotspots() {
    var camera = player.camera;
    if (!buttons.length || !camera) return;
    if (!projected) projected = new THREE.Vector3();
    camera.updateMatrixWorld();
    var w = window.innerWidth, h = window.innerHeight;
    var size = hotspotButtonPixels(camera.fov, h);
    buttons.forEach(function (b) {
      var s = b.record.sprite;
      projected.copy(s.position).applyMatrix4(camera.matrixWorldInverse);
      var inFront = projected.z < 0;
      projected.copy(s.position).project(camera);
      var x = (projected.x + 1) / 2 * w, y = (1 - projected.y) / 2 * h;
      var visible = inFront && x > -40 && x < w + 40 && y > -40 && y < h + 40;
      b.button.classList.toggle('kv-off', !visible);
      if (visible) {
        b.button.style.transform = 'translate(' + x.toFixed(1) + 'px,' + y.toFixed(1) + 'px)';
        b.button.style.width = b.button.style.height = size.toFixed(0) + 'px';
        b.button.style.margin = (-size / 2).toFixed(1) + 'px 0 0 ' + (-size / 2).toFixed(1) + 'px';
      }
      b.button.classList.toggle('kv-show', hovered === b.record || b.pressed === true);
      if (visible) keepLabelOnScreen(b, x, w);
    });
  }
  // A label never runs off the side of the screen: beside the icon it flips to the
  // other side; under the icon it slides along. Measured only while it shows.
  function keepLabelOnScreen(b, x, w) {
    var always = document.body.classList.contains('kv-labels-always');
    if (!always && !b.button.classList.contains('kv-show') && document.activeElement !== b.button) return;
    var lw = b.label.offsetWidth, margin = 4;
    if (!lw) return;
    if (always) b.label.style.setProperty('--kv-dx', labelShift(x, lw, w, margin).toFixed(1) + 'px');
    else b.button.classList.toggle('kv-flip', labelFlips(x, b.button.offsetWidth / 2, lw, w, margin));
  }
  // The pointer over a label that shows counts as over its hotspot: the label stays, and
  // autorotation keeps still while the visitor reads it.
  function onHover(record) {
    if (!record) record = labelUnderPointer();
    if (hovered === record) return;
    hovered = record;
    positionHotspots();
  }
  function labelUnderPointer() {
    var p = player.pointer();
    if (!p) return null;
    var always = document.body.classList.contains('kv-labels-always');
    for (var i = buttons.length - 1; i >= 0; i--) {
      var b = buttons[i];
      if (b.button.classList.contains('kv-off')) continue;
      if (!always && !b.button.classList.contains('kv-show') && document.activeElement !== b.button) continue;
      var r = b.label.getBoundingClientRect();
      if (p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom) return b.record;
    }
    return null;
  }
  function hotspotFocused() {
    var f = document.activeElement;
    return !!(f && ui.hotspots && f.parentNode === ui.hotspots);
  }
  function installLongPress(dom) {
    var timer = null, start = null;
    dom.addEventListener('pointerdown', function (e) {
      if (e.pointerType === 'mouse') return;
      start = { x: e.clientX, y: e.clientY };
      clearTimeout(timer);
      timer = setTimeout(function () {
        var r = player.pick(start.x, start.y);
        var entry = buttons.filter(function (b) { return b.record === r; })[0];
        if (!entry) return;
        player.swallowNextClick();
        buttons.forEach(function (b) { b.pressed = false; });
        entry.pressed = true;
        positionHotspots();
        setTimeout(function () { entry.pressed = false; positionHotspots(); }, 2500);
      }, LONG_PRESS_MS);
    });
    dom.addEventListener('pointermove', function (e) {
      if (start && Math.hypot(e.clientX - start.x, e.clientY - start.y) > 6) clearTimeout(timer);
    });
    ['pointerup', 'pointercancel'].forEach(function (type) {
      dom.addEventListener(type, function () { clearTimeout(timer); });
    });
  }

  // ---- autorotate -------------------------------------------------------------------------
  function interacted(e) {
    if (e && e.type === 'pointermove' && !e.buttons) return; // only a held pointer is a drag
    autorotateInteracted(autorotate, performance.now());
  }
  // A hotspot under the pointer or with the keyboard focus holds the view still, so that
  // it stays where the visitor is about to click; the quiet time counts from then on.
  function stepAutorotate(now) {
    var blocked = player.mode === '3d' || gyro.active || !player.current() ||
      !!$('__kivraOverlay') || !!$('tourmap') || !loadingDone();
    var turn = autorotateStep(autorotate, now, { held: !!hovered || hotspotFocused(), blocked: blocked });
    if (turn) player.controls.lookAt(player.controls.yaw + turn, player.controls.pitch);
  }

  // ---- gyroscope --------------------------------------------------------------------------
  function onOrientation(e) {
    if (e.alpha === null || e.alpha === undefined) return;
    if (!gyro.supported && touchDevice()) { gyro.supported = true; ui.gyro.hidden = false; }
    var controls = player.controls;
    if (!gyro.active || player.mode === '3d' || !controls) return;
    var v = orientationView(e);
    if (gyro.offset === null) gyro.offset = controls.yaw - v.yaw;
    else gyro.offset += controls.yaw - gyro.applied;   // a drag meanwhile turns the whole frame
    controls.lookAt(v.yaw + gyro.offset, v.pitch);
    gyro.applied = controls.yaw;
    player.requestRender();
  }
  function setGyro(on) {
    gyro.active = on;
    gyro.offset = null;
    ui.gyro.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  function toggleGyro() {
    if (gyro.active) { setGyro(false); return; }
    var D = window.DeviceOrientationEvent;
    if (D && typeof D.requestPermission === 'function') {
      D.requestPermission().then(function (answer) {
        if (answer === 'granted') setGyro(true);
      }, function () { /* refused: stays off */ });
    } else {
      setGyro(true);
    }
  }

  // ---- fullscreen ---------------------------------------------------------------------------
  function fullscreenElement() { return document.fullscreenElement || document.webkitFullscreenElement || null; }
  function toggleFullscreen() {
    var root = document.documentElement;
    var p;
    if (fullscreenElement()) p = (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    else p = (root.requestFullscreen || root.webkitRequestFullscreen).call(root);
    if (p && p.catch) p.catch(function (err) { console.warn('[Tour] fullscreen refused:', err); });
  }
  function updateFullscreen() {
    var on = !!fullscreenElement();
    ui.fullscreen.setAttribute('aria-pressed', on ? 'true' : 'false');
    ui.fullscreen.setAttribute('aria-label', on ? 'Leave fullscreen' : 'Fullscreen');
    ui.fullscreen.title = on ? 'Leave fullscreen' : 'Fullscreen';
    ui.fullscreen.innerHTML = on ? ICONS.leave : ICONS.enter;
  }

  // ---- panorama list ----------------------------------------------------------------------
  function buildList() {
    var list = el('ul', {}, ui.panel);
    data.panoramas.forEach(function (p) {
      var li = el('li', {}, list);
      var b = el('button', { type: 'button' }, li);
      b.dataset.file = p.file;
      var thumb = el(p.preview ? 'img' : 'span', { className: 'kv-thumb' }, b);
      if (p.preview) { thumb.alt = ''; thumb.loading = 'lazy'; thumb.src = player.mediaUrl(p.preview); }
      el('span', { className: 'kv-title', text: p.title || p.file }, b);
      b.addEventListener('click', function () {
        setList(false);
        if (p.file !== player.current() || player.mode === '3d') player.switchPanorama(p.file);
      });
    });
  }
  function updateList() {
    if (!ui.panel) return;
    var current = player.current();
    Array.prototype.forEach.call(ui.panel.querySelectorAll('button'), function (b) {
      if (b.dataset.file === current) b.setAttribute('aria-current', 'true');
      else b.removeAttribute('aria-current');
    });
  }
  function setList(open) {
    ui.panel.hidden = !open;
    ui.list.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (open) {
      var cur = ui.panel.querySelector('button[aria-current="true"]') || ui.panel.querySelector('button');
      if (cur) { cur.scrollIntoView({ block: 'nearest', inline: 'nearest' }); cur.focus({ preventScroll: true }); }
    }
  }

  // ---- start-up -------------------------------------------------------------------------------
  function control(id, label, svg) {
    var b = el('button', { id: id, type: 'button', className: 'kv-ctl', 'aria-label': label, title: label }, ui.controls);
    b.innerHTML = svg;
    return b;
  }
  function build() {
    data = window.__kivraTourData && typeof window.__kivraTourData === 'object' ? window.__kivraTourData : null;
    var list = data && Array.isArray(data.panoramas) ? data.panoramas : [];
    if (data) data.panoramas = list;
    list.forEach(function (p) { if (p && p.file) byFile[p.file] = p; });
    if (data && known(data.main)) mainName = data.main;
    var labels = data && data.hotspotlabels === 'always' ? 'always' : 'hover';
    document.body.classList.add('kv-labels-' + labels);

    ui.hotspots = el('div', { id: 'kv-hotspots' }, document.body);
    // The caption sits between the buttons of the top corners and reads on bright and dark
    // pictures alike (light text on a dark chip); it gives way to a 3D scene.
    var captionStyle = el('style', { id: 'kv-caption-style' }, document.head);
    captionStyle.textContent = '#kv-caption{position:fixed;z-index:10;top:calc(1em + 2px);left:50%;' +
      'transform:translateX(-50%);max-width:calc(100vw - 2 * (1em + 72px));box-sizing:border-box;' +
      'padding:8px 16px;border-radius:20px;background:rgba(20,26,33,0.72);color:#fff;' +
      'font:600 16px/1.4 Arial,Helvetica,sans-serif;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;' +
      'text-shadow:0 1px 2px rgba(0,0,0,0.6);pointer-events:none;}' +
      '#kv-caption[hidden],body.kv-in-3d #kv-caption{display:none;}';
    ui.caption = el('div', { id: 'kv-caption', role: 'status', 'aria-live': 'polite' }, document.body);
    ui.caption.hidden = true;
    ui.panel = el('nav', { id: 'kv-panolist', 'aria-label': 'Panoramas' }, document.body);
    ui.panel.hidden = true;
    ui.controls = el('div', { id: 'kv-controls', role: 'toolbar', 'aria-label': 'Tour controls' }, document.body);

    ui.list = control('kv-list', 'Panoramas', ICONS.list);
    ui.list.setAttribute('aria-expanded', 'false');
    ui.list.setAttribute('aria-controls', 'kv-panolist');
    ui.list.hidden = list.length < 2;
    if (list.length >= 2) buildList();
    ui.list.addEventListener('click', function () { setList(ui.panel.hidden); });

    autorotate = createAutorotate(data && data.autorotate);
    ui.rotate = control('kv-autorotate', 'Turn automatically', ICONS.rotate);
    ui.rotate.hidden = autorotate.speed === 0;
    ui.rotate.setAttribute('aria-pressed', autorotate.enabled ? 'true' : 'false');
    ui.rotate.addEventListener('click', function () {
      autorotate.enabled = !autorotate.enabled;
      ui.rotate.setAttribute('aria-pressed', autorotate.enabled ? 'true' : 'false');
      if (autorotate.enabled) autorotate.last = -Infinity;
    });

    ui.gyro = control('kv-gyro', 'Look around by moving the device', ICONS.gyro);
    ui.gyro.setAttribute('aria-pressed', 'false');
    var D = window.DeviceOrientationEvent;
    gyro.supported = !!(D && typeof D.requestPermission === 'function') && touchDevice();
    ui.gyro.hidden = !gyro.supported;
    ui.gyro.addEventListener('click', toggleGyro);
    window.addEventListener('deviceorientation', onOrientation);

    ui.fullscreen = control('kv-fullscreen', 'Fullscreen', ICONS.enter);
    var root = document.documentElement;
    var canFullscreen = (document.fullscreenEnabled || document.webkitFullscreenEnabled) &&
      (root.requestFullscreen || root.webkitRequestFullscreen);
    ui.fullscreen.hidden = !canFullscreen;
    ui.fullscreen.addEventListener('click', toggleFullscreen);
    document.addEventListener('fullscreenchange', updateFullscreen);
    document.addEventListener('webkitfullscreenchange', updateFullscreen);
    updateFullscreen();

    ['pointerdown', 'pointermove', 'pointerup', 'wheel', 'keydown', 'touchstart', 'touchmove'].forEach(function (type) {
      window.addEventListener(type, interacted, { capture: true, passive: true });
    });
    window.addEventListener('keydown', function (e) {
      if (e.key === 'Escape' && !ui.panel.hidden) { setList(false); ui.list.focus(); }
    });
    if (player.renderer) {
      installLongPress(player.renderer.domElement);
      player.renderer.domElement.addEventListener('pointerdown', function () { if (!ui.panel.hidden) setList(false); });
    }
    window.addEventListener('popstate', followAddress);
    window.addEventListener('hashchange', followAddress);

    // A link to a panorama of this tour starts there; anything else starts at the main one.
    var link = parseHash(location.hash);
    if (known(link.pano)) {
      player.setStartTarget(link.pano);
      nextView = viewFor(link.pano, link.view);
      fromHistory = true;
    }
  }

  player.on('boot', build);
  player.on('open', onOpen);
  player.on('hotspotsFor', function (name) { hotspotsPanorama = name; });
  player.on('hotspot', addHotspotButton);
  player.on('hotspotsCleared', clearHotspotButtons);
  player.on('hover', onHover);
  player.on('beforeFrame', stepAutorotate);
  player.on('afterFrame', function (now) {
    document.body.classList.toggle('kv-in-3d', player.mode === '3d');
    positionHotspots();
    if (data && now - lastHashWrite >= HASH_INTERVAL_MS) writeHash(true);
  });

  return {
    data: function () { return data; },
    view: currentView,
    autorotating: function () { return autorotating(autorotate); },
    labels: function () { return buttons.map(function (b) { return b.label; }); }
  };
}
