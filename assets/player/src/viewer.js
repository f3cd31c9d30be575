// The viewer: shows the panoramas from the inside, with their hotspots. It owns the
// renderer, scene, camera and controls, the frame loop and what is on show; the page's
// other parts follow it through its events.
import * as THREE from 'three';
import { PanoramaControls, installInput } from './controls.js';
import { createEvents } from './events.js';
import { createHotspotLayer } from './hotspots.js';
import { hideLoading, showFailure, showLoading } from './loading.js';
import { mediaUrl } from './media_url.js';
import { buildPictureMeshes, disposeMesh } from './panorama_sphere.js';
import * as cubeTiles from './tiles.js';

export function createViewer(options) {
  options = options || {};
  const events = createEvents();

  const view = {
    renderer: null,
    camera: null,
    scene: null,
    controls: null,
    panoramaMesh: null,
    raycaster: null,
    mode: 'panorama',
    current3DSceneId: null,
  };

  let booted = false;
  let currentName = '';
  let loadToken = 0;
  let pending = null;           // { texture, token, name } while a start-up texture loads
  let tiled = null;             // the tiled panorama on show, if any
  let currentTiles = null;      // the tile set of the panorama opened last, if it has one
  let input = null;             // installInput's answer
  let queuedSwitch = null;

  // ---- the rest of the 3D library ---------------------------------------------------
  // The page starts with the part of the 3D library it uses itself (lib/three/three.min.js);
  // the rest, which hotspot scripts may use, loads once the first panorama is on screen
  // (sharp, for one in tiles), or at once when a hotspot is used.
  let wholeLibrary = null;
  let wholeLibraryDone = false;
  const wholeLibraryUrl = new URL('../three/three.all.js', import.meta.url).href;
  function loadWholeLibrary() {
    if (!wholeLibrary) {
      wholeLibrary = import(wholeLibraryUrl).catch((err) => {
        console.warn('[Tour] the rest of the 3D library could not be loaded:', err && err.message || err);
      }).then(() => { wholeLibraryDone = true; });
    }
    return wholeLibrary;
  }

  function fail(message) {
    showFailure(message);
  }
  function shown() {
    hideLoading();
    events.emit('shown', currentName);
    // A panorama in tiles gets sharp first (its tiles are what the visitor waits for).
    if (tiled) setTimeout(loadWholeLibrary, 3000);
    else loadWholeLibrary();
  }

  // ---- input and hotspots ---------------------------------------------------------------
  function interactive() {
    return booted && view.controls && view.controls.enabled && view.mode !== '3d';
  }

  const hotspots = createHotspotLayer({
    booted: () => booted,
    scene: () => view.scene,
    camera: () => view.camera,
    renderer: () => view.renderer,
    raycaster: () => view.raycaster,
  }, events, requestRender, () => (wholeLibraryDone ? null : loadWholeLibrary()));

  function hover(x, y) {
    if (!view.renderer || !interactive()) return;
    const h = hotspots.pick(x, y);
    view.renderer.domElement.style.cursor = h ? 'pointer' : '';
    events.emit('hover', h);
  }

  // ---- panoramas ----------------------------------------------------------------------
  function maxTextureSize() {
    let limit = view.renderer.capabilities.maxTextureSize || 4096;
    if (options.maxTextureSize) limit = Math.min(limit, options.maxTextureSize);
    return limit;
  }

  function replacePanorama(meshes, tiledPanorama) {
    view.panoramaMesh.children.slice().forEach((m) => {
      view.panoramaMesh.remove(m);
      disposeMesh(m);
    });
    tiled = tiledPanorama || null;
    meshes.forEach((m) => view.panoramaMesh.add(m));
    requestRender();
  }

  function panoramaLoaded(token, name, image, texture) {
    if (token !== loadToken) { texture.dispose(); return; }
    const max = maxTextureSize();
    buildPictureMeshes(image, texture, max).then(({ meshes, w, h, layout }) => {
      if (token !== loadToken) {
        meshes.forEach(disposeMesh);
        return;
      }
      if (!layout.whole) {
        console.info('[Tour] panorama of ' + w + ' x ' + h + ' shown in ' + meshes.length +
                     ' tile(s) at ' + Math.round(layout.scale * 100) + ' % (texture limit ' + max + ')');
      }
      replacePanorama(meshes);
      shown();
    }, (err) => {
      if (token === loadToken) fail('The panorama "' + name + '" could not be shown: ' + (err && err.message || err));
    });
  }
  function panoramaFailed(token, name) {
    if (token !== loadToken) return;
    fail('The panorama "' + name + '" could not be loaded.');
  }

  // ---- panoramas cut into tiles -------------------------------------------------------
  function tilesFor(name) {
    if (options.tiles === false) return null;
    return cubeTiles.lookup(name);
  }

  // Shows the tile set's preview as soon as it is there; the view's tiles follow frame by
  // frame (tiledFrame). A set that cannot be loaded falls back to the single picture.
  function openTiled(token, name, desc) {
    const pano = cubeTiles.create(desc, {
      renderer: view.renderer, url: mediaUrl, requestRender, budget: options.tileBudget,
    });
    pano.loadPreview().then(() => {
      if (token !== loadToken) { pano.dispose(); return; }
      replacePanorama([pano.group], pano);
      shown();
    }, (err) => {
      pano.dispose();
      if (token !== loadToken) return;
      console.warn('[Tour] the tiles of ' + name + ' could not be loaded, showing the picture:', err && err.message || err);
      currentTiles = null;
      openPicture(token, name, null);
    });
  }

  // A panorama with tiles may be zoomed closer than a single picture, from the moment it is
  // opened (so that a start view or a link of a close view is kept).
  function setClosestZoom() {
    const controls = view.controls;
    controls.minFov = currentTiles ? Math.min(30, cubeTiles.closestFov(currentTiles, view.renderer.domElement.height)) : 30;
    if (controls.fov < controls.minFov) controls.zoomTo(controls.fov);
  }

  function tiledFrame() {
    setClosestZoom();
    if (tiled && view.mode !== '3d' && tiled.update(view.camera, view.renderer.domElement.height)) requestRender();
    if (tiled && !wholeLibrary && tiled.stats().sharp) loadWholeLibrary();
  }

  // Shows a panorama. `load`, from the start-up code, starts loading its texture; a
  // file name the browser would not address as written ("#", "?", "%", "\\") is
  // loaded here by its encoded name instead.
  function open(name, load) {
    name = String(name == null ? '' : name);
    if (starting && startTarget !== null && startTarget !== name) { name = startTarget; load = null; }
    currentName = name;
    if (!booted) { queuedSwitch = name; return; }
    const token = ++loadToken;
    pending = null;
    opened = true;
    if (!name) {
      fail('This tour has no main panorama. In Kivra, open Panoramas, choose "Set as Main" on the panorama ' +
           'the tour should start with, and run the tour again.');
      return;
    }
    showLoading();
    view.controls.lookAt(0, 0);
    const desc = tilesFor(name);
    currentTiles = desc;
    setClosestZoom();
    events.emit('open', name);
    requestRender();
    if (desc) openTiled(token, name, desc);
    else openPicture(token, name, load);
  }

  function openPicture(token, name, load) {
    if (typeof load === 'function' && !/[#?%\\]/.test(name)) {
      pending = { token, name, texture: load() };
      return;
    }
    const t = new THREE.TextureLoader().load(mediaUrl('panoramas/' + name),
      () => panoramaLoaded(token, name, t.image, t),
      undefined,
      () => panoramaFailed(token, name));
  }

  function checkPending() {
    if (!pending) return;
    const p = pending;
    if (p.texture.image) {
      pending = null;
      panoramaLoaded(p.token, p.name, p.texture.image, p.texture);
    }
  }

  // ---- frame loop -----------------------------------------------------------------------
  function resize() {
    if (!view.renderer) return;
    const w = window.innerWidth, h = window.innerHeight;
    view.renderer.setSize(w, h, false);
    view.camera.aspect = w / Math.max(1, h);
    view.camera.updateProjectionMatrix();
  }

  // Draws every frame while a 3D scene is shown; in panorama mode only when the view or
  // the scene changed (and a few times a second in case page scripts changed it).
  let renderRequested = true;
  let lastView = '';
  let lastRender = 0;
  function requestRender() { renderRequested = true; }

  function frame(now) {
    requestAnimationFrame(frame);
    checkPending();
    const back = document.getElementById('kv-back');
    if (back) back.hidden = view.mode !== '3d';
    events.emit('beforeFrame', now);
    const { controls, camera, renderer, scene } = view;
    controls.update();
    tiledFrame();
    const viewState = [view.mode, controls.yaw, controls.pitch, controls.fov, camera.fov, camera.aspect,
                       renderer.domElement.width, renderer.domElement.height, scene.children.length].join();
    if (viewState !== lastView && input) input.followPointer();
    if (view.mode === '3d' || renderRequested || viewState !== lastView || now - lastRender > 250) {
      renderRequested = false;
      lastView = viewState;
      lastRender = now;
      events.emit('beforeRender', now);
      renderer.render(view.scene, view.camera);
    }
    events.emit('afterFrame', now);
  }

  // ---- start-up ---------------------------------------------------------------------------
  // Start-up code that never opens a panorama (an old page's, carried over by an
  // upgrade) would leave the loading screen up for ever: say so after a while.
  let starting = false;
  let startTarget = null;       // a panorama the address asks for, opened instead of the main one
  let opened = false;
  function watchStart() {
    setTimeout(() => {
      if (opened || queuedSwitch !== null) return;
      console.error('[Tour] the start-up code did not open a panorama');
      fail('The tour did not open a panorama: the start-up code of this page (index.html) does not show one. ' +
           'It may come from an older version of Kivra; build the tour again in Kivra, and if this stays, ' +
           'take index.html from a new project.');
    }, options.startTimeout || 10000);
  }

  // `start()` runs the page's start-up code (which opens the main panorama); `setup3D()`
  // reads the page's 3D scenes; `afterStart(name)` is asked to switch to a panorama asked
  // for before the player was up.
  function boot({ setup3D, start, afterStart }) {
    if (booted) return;
    try {
      view.renderer = new THREE.WebGLRenderer({ antialias: true });
    } catch (err) {
      fail('This browser cannot show the tour: WebGL is not available.');
      return;
    }
    const renderer = view.renderer;
    renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    document.getElementById('viewer').appendChild(renderer.domElement);
    view.scene = new THREE.Scene();
    view.scene.background = new THREE.Color(0x000000);
    view.camera = new THREE.PerspectiveCamera(75, 1, 0.1, 2000);
    view.panoramaMesh = new THREE.Group();
    view.panoramaMesh.name = 'panorama';
    view.scene.add(view.panoramaMesh);
    view.controls = new PanoramaControls(view.camera, renderer.domElement);
    view.raycaster = new THREE.Raycaster();
    input = installInput(renderer.domElement, {
      controls: () => view.controls,
      interactive,
      hover,
      click: hotspots.click,
      pointerLeft: () => events.emit('hover', null),
    });
    resize();
    window.addEventListener('resize', resize);
    // A texture of the start-up code that cannot be loaded.
    THREE.DefaultLoadingManager.onError = (url) => {
      if (!pending || url !== 'panoramas/' + pending.name) return;
      const p = pending;
      pending = null;
      panoramaFailed(p.token, p.name);
    };
    booted = true;
    view.controls.update();
    try {
      setup3D();
    } catch (err) {
      console.error('[Tour] the 3D scenes could not be set up:', err);
    }
    events.emit('boot');
    starting = true;
    try {
      start();
    } catch (err) {
      console.error('[Tour] the tour could not start:', err);
      fail('The tour could not start: ' + (err && err.message || err));
      opened = true;
    }
    starting = false;
    watchStart();
    if (queuedSwitch !== null) {
      const name = queuedSwitch;
      queuedSwitch = null;
      afterStart(name);
    }
    requestAnimationFrame(frame);
  }

  return {
    view,
    events,
    hotspots,
    boot,
    open,
    fail,
    requestRender,
    loadWholeLibrary,
    current: () => currentName,
    booted: () => booted,
    pointer() {
      const p = input && input.pointer();
      return p && { x: p.x, y: p.y };
    },
    setStartTarget(name) { startTarget = name == null ? null : String(name); },
    startName: (name) => (starting && startTarget !== null ? startTarget : name),
    tiles: () => (tiled ? tiled.stats() : null),
  };
}
