// How the visitor turns and zooms the panorama: a drag turns the view (the picture follows
// the pointer), the wheel and a pinch zoom, the arrow keys and +/- do both.
import * as THREE from 'three';
import { clampPitch, viewDirection } from './view_math.js';

const CLICK_SLOP = 6;   // pixels a press may move and still count as a click

export class PanoramaControls {
  constructor(camera, domElement) {
    this.camera = camera;
    this.domElement = domElement;
    this.enabled = true;
    this.yaw = 0;
    this.pitch = 0;
    this.fov = 75;
    this.minFov = 30;
    this.maxFov = 100;
  }

  direction() {
    const d = viewDirection(this.yaw, this.pitch);
    return new THREE.Vector3(d.x, d.y, d.z);
  }

  lookAt(yaw, pitch) {
    this.yaw = yaw;
    this.pitch = clampPitch(pitch);
  }

  zoomTo(fov) {
    this.fov = Math.max(this.minFov, Math.min(this.maxFov, fov));
  }

  update() {
    const cam = this.camera;
    cam.position.set(0, 0, 0);
    cam.up.set(0, 1, 0);
    cam.lookAt(this.direction());
    if (cam.fov !== this.fov) {
      cam.fov = this.fov;
      cam.updateProjectionMatrix();
    }
  }
}

// Wires pointer, wheel and keys of `dom` to the view. `host` answers:
//   controls()          the PanoramaControls
//   interactive()       whether the view takes input now
//   hover(x, y)         the pointer rests or moves over the view
//   click(x, y)         a press that did not move was released
//   pointerLeft()       the pointer left the view
// Returns followPointer(): finds again what a resting mouse is over once the view has
// turned by itself (autorotation, the gyroscope, the keyboard).
export function installInput(dom, host) {
  const active = new Map();   // pointerId -> { x, y }
  let press = null;           // { id, x, y, moved }
  let pinch = null;           // { distance, fov }
  let pointer = null;         // { x, y, type } while a pointer is over the view

  function pinchDistance() {
    const pts = Array.from(active.values());
    return Math.hypot(pts[0].x - pts[1].x, pts[0].y - pts[1].y);
  }

  dom.addEventListener('pointerdown', (e) => {
    if (!host.interactive()) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    active.set(e.pointerId, { x: e.clientX, y: e.clientY });
    try { dom.setPointerCapture(e.pointerId); } catch (err) { /* already released */ }
    if (active.size === 1) {
      press = { id: e.pointerId, x: e.clientX, y: e.clientY, moved: false };
      pinch = null;
    } else if (active.size === 2) {
      press = null;
      pinch = { distance: pinchDistance(), fov: host.controls().fov };
    }
  });

  dom.addEventListener('pointermove', (e) => {
    pointer = { x: e.clientX, y: e.clientY, type: e.pointerType };
    const last = active.get(e.pointerId);
    if (!last || !host.interactive()) {
      if (!last) host.hover(e.clientX, e.clientY);
      return;
    }
    const controls = host.controls();
    const dx = e.clientX - last.x;
    const dy = e.clientY - last.y;
    last.x = e.clientX;
    last.y = e.clientY;
    if (pinch && active.size >= 2) {
      const d = pinchDistance();
      if (pinch.distance > 0 && d > 0) controls.zoomTo(pinch.fov * pinch.distance / d);
      return;
    }
    if (press && press.id === e.pointerId) {
      if (!press.moved && Math.hypot(e.clientX - press.x, e.clientY - press.y) > CLICK_SLOP) press.moved = true;
      const perPixel = THREE.MathUtils.degToRad(controls.fov) / Math.max(1, dom.clientHeight);
      controls.lookAt(controls.yaw - dx * perPixel, controls.pitch + dy * perPixel);
      dom.style.cursor = 'grabbing';
    }
  });

  function release(e, cancelled) {
    if (!active.has(e.pointerId)) return;
    active.delete(e.pointerId);
    try { dom.releasePointerCapture(e.pointerId); } catch (err) { /* not captured */ }
    if (active.size < 2) pinch = null;
    if (press && press.id === e.pointerId) {
      const wasClick = !press.moved && !cancelled;
      press = null;
      dom.style.cursor = '';
      if (wasClick && host.interactive()) host.click(e.clientX, e.clientY);
      host.hover(e.clientX, e.clientY);
    }
  }
  dom.addEventListener('pointerup', (e) => release(e, false));
  dom.addEventListener('pointercancel', (e) => release(e, true));
  dom.addEventListener('pointerleave', () => { pointer = null; host.pointerLeft(); });

  dom.addEventListener('wheel', (e) => {
    if (!host.interactive()) return;
    e.preventDefault();
    const dy = e.deltaY * (e.deltaMode === 1 ? 33 : e.deltaMode === 2 ? 400 : 1);
    const controls = host.controls();
    controls.zoomTo(controls.fov + dy * 0.04);
  }, { passive: false });

  window.addEventListener('keydown', (e) => {
    if (!host.interactive() || e.defaultPrevented) return;
    const t = e.target;
    if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return;
    const controls = host.controls();
    const step = THREE.MathUtils.degToRad(4);
    if (e.key === 'ArrowLeft') controls.lookAt(controls.yaw - step, controls.pitch);
    else if (e.key === 'ArrowRight') controls.lookAt(controls.yaw + step, controls.pitch);
    else if (e.key === 'ArrowUp') controls.lookAt(controls.yaw, controls.pitch + step);
    else if (e.key === 'ArrowDown') controls.lookAt(controls.yaw, controls.pitch - step);
    else if (e.key === '+' || e.key === '=') controls.zoomTo(controls.fov - 5);
    else if (e.key === '-') controls.zoomTo(controls.fov + 5);
    else return;
    e.preventDefault();
  });

  return {
    pointer: () => pointer,
    followPointer() {
      if (pointer && pointer.type !== 'touch' && !active.size) host.hover(pointer.x, pointer.y);
    },
  };
}
