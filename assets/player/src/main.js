// The tour player's entry: makes the viewer, the visitor controls and the media overlay,
// offers them to the page as one object, window.kivraPlayer, and starts the tour. The
// generated tour code in the page calls the global functions it always called
// (addHotspot, switchPanorama, __kivraShowOverlay, ...): they are thin aliases of the
// object's own, and the variables page scripts knew (renderer, camera, scene, controls,
// panoramaMesh, mode, current3DSceneId, threeDScenes) read and write the player's.
// The walk through 3D scenes and the tour map load only for a tour that has them.
import * as THREE from 'three';
import { mediaUrl } from './media_url.js';
import { closeOverlay, showOverlay } from './overlay.js';
import { createTourUi } from './tour_ui.js';
import { createViewer } from './viewer.js';

const viewer = createViewer(window.kivraPlayerOptions || {});
const { view, events, hotspots } = viewer;
let scenes = {};   // the tour's 3D scenes by id, as the page's start-up code sets them

// ---- panoramas and hotspots -----------------------------------------------------------
function addHotspot(icon, position, onClick) {
  return hotspots.add(icon, position, onClick);
}

function clearHotspots() {
  hotspots.clear();
}

// Creates the hotspots of one panorama (the page's generated code, by file name).
function loadHotspotsFor(name) {
  name = String(viewer.startName(name));
  clearHotspots();
  events.emit('hotspotsFor', name);
  if (typeof window.kivraTourHotspots !== 'function') return;
  try {
    window.kivraTourHotspots(name);
  } catch (err) {
    console.error('[Tour] the hotspots of ' + name + ' could not be created:', err);
  }
}

// Shows the panorama of that file name from the panoramas folder, with its hotspots.
function switchPanorama(name) {
  if (name === undefined || name === null || String(name) === '') return;
  if (!viewer.booted()) { viewer.open(name, null); return; }
  switchToPanoramaMode();
  viewer.open(name, null);
  loadHotspotsFor(name);
}

// ---- 3D scenes ------------------------------------------------------------------------
let walk = null;
let walkLoading = null;
let sceneAsked = null;   // the scene to enter once the walk has arrived
function hasScenes() {
  return !!scenes && typeof scenes === 'object' && Object.keys(scenes).length > 0;
}
function loadWalk() {
  if (!walkLoading) {
    walkLoading = import(new URL('./walk.js', import.meta.url).href).then((m) => {
      // A page whose own code still carries an older walk (an upgraded page before its
      // next build) keeps that one.
      walk = m.createWalk(player);
      return walk;
    }).catch((err) => {
      console.error('[3D] the walk through 3D scenes could not be loaded:', err && err.message || err);
      walkLoading = null;
      return null;
    });
  }
  return walkLoading;
}

function switchTo3DScene(id) {
  if (!hasScenes()) {
    console.warn('[3D] Scene not found:', id);
    return;
  }
  if (walk) { walk.enter(id); return; }
  // Entered once the walk has arrived, unless the visitor has gone elsewhere meanwhile.
  sceneAsked = id;
  loadWalk().then((w) => {
    if (!w || sceneAsked !== id) return;
    sceneAsked = null;
    w.enter(id);
  });
}

function switchToPanoramaMode() {
  sceneAsked = null;
  // The walk of an older page's own code (carried over by an upgrade until the next
  // build) is left the same way.
  const active = walk || window.__kivraFP;
  if (active && typeof active.leave === 'function') active.leave();
  view.mode = 'panorama';
  view.current3DSceneId = null;
  if (view.controls) view.controls.enabled = true;
  if (view.panoramaMesh) view.panoramaMesh.visible = true;
  if (view.scene) view.scene.background = new THREE.Color(0x000000);
  viewer.requestRender();
}

// ---- the tour map -------------------------------------------------------------------------
let tourMap = null;
function loadTourMap() {
  const cfg = window.__kivraTourMapCfg;
  // An older page's own map code (an upgraded page before its next build) keeps its map.
  if (!cfg || !cfg.image || typeof window.showTourmap === 'function') return;
  const ready = import(new URL('./tour_map.js', import.meta.url).href).then((m) => {
    tourMap = m.installTourMap(player);
    return tourMap;
  }).catch((err) => {
    console.error('[Tour] the tour map could not be loaded:', err && err.message || err);
    return null;
  });
  // Page scripts that ask for the map before it has arrived get it when it has.
  window.showTourmap = () => { ready.then((map) => map && map.show()); };
  window.destroyTourMap = () => { ready.then((map) => map && map.close()); };
  window.tmOpenPano = (name) => { ready.then((map) => map && map.openPanorama(name)); };
}

// ---- the player object ----------------------------------------------------------------------
const player = {
  boot,
  open: viewer.open,
  requestRender: viewer.requestRender,
  fail: viewer.fail,
  on: events.on,
  emit: events.emit,
  mediaUrl,

  addHotspot,
  clearHotspots,
  loadHotspotsFor,
  hotspots: hotspots.list,
  pick: hotspots.pick,
  activate: hotspots.activate,
  swallowNextClick: hotspots.swallowNextClick,

  switchPanorama,
  switchToPanoramaMode,
  switchTo3DScene,
  exit3DMode: () => switchToPanoramaMode(),
  scenes: () => scenes,
  setMode(mode) { view.mode = mode; },
  setCurrent3DSceneId(id) { view.current3DSceneId = id; },

  showOverlay,
  closeOverlay,
  tourMap: () => tourMap,

  current: viewer.current,
  booted: viewer.booted,
  pointer: viewer.pointer,
  setStartTarget: viewer.setStartTarget,
  startName: viewer.startName,
  tiles: viewer.tiles,

  get renderer() { return view.renderer; },
  get camera() { return view.camera; },
  get scene() { return view.scene; },
  get controls() { return view.controls; },
  get panoramaMesh() { return view.panoramaMesh; },
  get mode() { return view.mode; },
  get current3DSceneId() { return view.current3DSceneId; },
};
player.ui = createTourUi(player);

// ---- what page scripts and older pages call ----------------------------------------------------
Object.assign(window, {
  kivraPlayer: player,
  kivraTourUi: player.ui,
  addHotspot,
  clearHotspots,
  loadHotspotsFor,
  switchPanorama,
  switchToPanoramaMode: () => player.switchToPanoramaMode(),
  switchTo3DScene: (id) => player.switchTo3DScene(id),
  exit3DMode: () => player.exit3DMode(),
  __kivraShowOverlay: showOverlay,
  __kivraCloseOverlay: closeOverlay,
});
// A page script that declared one of these names itself keeps its own variable (the player
// then cannot offer it there), and the tour still starts.
function offerVariable(name, get, set) {
  try {
    Object.defineProperty(window, name, { configurable: true, get, set });
  } catch (err) {
    console.warn('[Tour] the page declares "' + name + '" itself; page scripts see that one, not the player\'s');
  }
}
for (const name of ['renderer', 'camera', 'scene', 'controls', 'panoramaMesh', 'mode', 'current3DSceneId']) {
  offerVariable(name, () => view[name], (value) => { view[name] = value; });
}
offerVariable('threeDScenes', () => scenes, (value) => { scenes = value; });

// ---- the info panel and the way back from a 3D scene ------------------------------------------
function setupPanel() {
  const info = document.getElementById('kv-info');
  const panel = document.getElementById('tmp');
  const back = document.getElementById('kv-back');
  // A page edited by hand may lack them: the tour runs without.
  if (!info || !panel || !back || !panel.querySelector('h1') || !panel.querySelector('p')) return;
  const meta = document.querySelector('meta[name="description"]');
  const description = meta ? meta.getAttribute('content') || '' : '';
  panel.querySelector('h1').textContent = document.title;
  panel.querySelector('p').textContent = description;
  info.hidden = !document.title && !description;
  info.addEventListener('click', () => {
    panel.style.display = panel.style.display === 'none' ? 'block' : 'none';
  });
  back.addEventListener('click', () => {
    player.switchToPanoramaMode();
    loadHotspotsFor(viewer.current());
  });
}

// ---- start ----------------------------------------------------------------------------------
function boot() {
  viewer.boot({
    setup3D() {
      if (typeof window.kivraTour3DScenes === 'function') window.kivraTour3DScenes();
    },
    start() {
      if (typeof window.kivraTourStart !== 'function') throw new Error('the page has no start-up code');
      window.kivraTourStart();
    },
    afterStart: switchPanorama,
  });
}

// Once the first panorama is on screen, the walk of a tour with 3D scenes is fetched, so
// that entering a scene does not wait for it (a tour without scenes never loads it).
events.on('shown', () => {
  if (hasScenes()) loadWalk();
});

loadTourMap();
if (THREE.WebGLRenderer) boot();
else viewer.fail('The 3D library (lib/three) could not be loaded.');
setupPanel();
