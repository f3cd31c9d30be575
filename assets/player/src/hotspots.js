// Hotspots: clickable markers with an icon at points of the panorama sphere.
import * as THREE from 'three';
import { mediaUrl } from './media_url.js';

const HOTSPOT_SIZE = 40;   // marker height in scene units at the hotspot radius of 400

function fallbackIcon() {
  const c = document.createElement('canvas');
  c.width = c.height = 64;
  const g = c.getContext('2d');
  g.fillStyle = 'rgba(0,0,0,0.35)';
  g.beginPath(); g.arc(32, 33, 27, 0, Math.PI * 2); g.fill();
  g.fillStyle = '#00b16d'; g.strokeStyle = '#fff'; g.lineWidth = 5;
  g.beginPath(); g.arc(32, 32, 24, 0, Math.PI * 2); g.fill(); g.stroke();
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  return t;
}

// `view` gives the scene, camera, renderer and raycaster once the player has started;
// `events` is the player's; `beforeAction()` is a promise that an action may run (the
// whole 3D library is there, which hotspot scripts may use) or null when it already may.
export function createHotspotLayer(view, events, requestRender, beforeAction) {
  const hotspots = [];        // { sprite, onClick, icon, title? }
  const iconTextures = {};
  let swallowClick = false;   // a long press showed a label: its release is no click

  function iconTexture(path, onReady) {
    const url = mediaUrl(path);
    let entry = iconTextures[url];
    if (!entry) {
      entry = iconTextures[url] = { texture: null, ready: false, waiting: [] };
      const done = () => {
        entry.ready = true;
        entry.waiting.splice(0).forEach((f) => f(entry.texture));
      };
      entry.texture = new THREE.TextureLoader().load(url, done, undefined, () => {
        console.warn('[Tour] hotspot icon not found:', path);
        entry.texture = fallbackIcon();
        done();
      });
      entry.texture.colorSpace = THREE.SRGBColorSpace;
    }
    if (entry.ready) onReady(entry.texture);
    else entry.waiting.push(onReady);
  }

  function add(icon, position, onClick) {
    if (!view.booted()) throw new Error('addHotspot: the tour player has not started yet');
    const material = new THREE.SpriteMaterial({ transparent: true, depthTest: false, depthWrite: false, opacity: 0 });
    const sprite = new THREE.Sprite(material);
    const p = position || {};
    sprite.position.set(Number(p.x) || 0, Number(p.y) || 0, Number(p.z) || 0);
    if (sprite.position.lengthSq() === 0) sprite.position.set(0, 0, -400);
    // Markers keep their size on screen whatever radius they were placed at.
    const size = HOTSPOT_SIZE * sprite.position.length() / 400;
    sprite.scale.set(size, size, 1);
    sprite.renderOrder = 10;
    sprite.name = 'hotspot';
    const record = { sprite, onClick, icon: String(icon) };
    hotspots.push(record);
    view.scene().add(sprite);
    events.emit('hotspot', record);
    iconTexture(icon, (texture) => {
      if (hotspots.indexOf(record) < 0) return;
      material.map = texture;
      material.opacity = 1;
      material.needsUpdate = true;
      requestRender();
      const img = texture.image;
      const w = img && (img.naturalWidth || img.width), h = img && (img.naturalHeight || img.height);
      if (w && h) sprite.scale.set(size * Math.min(w / h, 3), size, 1);
    });
    return sprite;
  }

  function clear() {
    hotspots.splice(0).forEach((h) => {
      if (h.sprite.parent) h.sprite.parent.remove(h.sprite);
      h.sprite.material.dispose();
    });
    const renderer = view.renderer();
    if (renderer) renderer.domElement.style.cursor = '';
    events.emit('hotspotsCleared');
    requestRender();
  }

  // The hotspot under a point of the window, or null.
  function pick(clientX, clientY) {
    const renderer = view.renderer(), camera = view.camera();
    if (!hotspots.length || !renderer) return null;
    const rect = renderer.domElement.getBoundingClientRect();
    if (!rect.width || !rect.height) return null;
    const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1,
                                  -((clientY - rect.top) / rect.height) * 2 + 1);
    camera.updateMatrixWorld();
    const raycaster = view.raycaster();
    raycaster.setFromCamera(ndc, camera);
    const hits = raycaster.intersectObjects(hotspots.map((h) => h.sprite), false);
    if (!hits.length) return null;
    return hotspots.find((h) => h.sprite === hits[0].object) || null;
  }

  function activate(h) {
    if (!h || typeof h.onClick !== 'function') return;
    const waiting = beforeAction();
    if (waiting) { waiting.then(() => activate(h)); return; }
    try {
      h.onClick();
    } catch (err) {
      console.warn('[Tour] hotspot action failed:', err);
    }
  }

  function click(x, y) {
    if (swallowClick) { swallowClick = false; return; }
    activate(pick(x, y));
  }

  return {
    add,
    clear,
    pick,
    activate,
    click,
    list: () => hotspots.slice(),
    count: () => hotspots.length,
    swallowNextClick() { swallowClick = true; },
  };
}
