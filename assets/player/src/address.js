// The tour's address: "#pano=<file>&yaw=<deg>&pitch=<deg>&fov=<deg>" names a panorama and
// a view of it, so that a link opens exactly what the visitor saw.
import { normYaw } from './view_math.js';

export function formatHash(name, view) {
  return '#pano=' + encodeURIComponent(name) + '&yaw=' + normYaw(view.yaw).toFixed(1) +
    '&pitch=' + view.pitch.toFixed(1) + '&fov=' + view.fov.toFixed(1);
}

// { pano, view }: the panorama's file name or null, and the parts of the view the address
// gives ({ yaw?, pitch?, fov? } in degrees) or null. Parts that do not decode or are not
// numbers are left out.
export function parseHash(hash) {
  const out = { pano: null, view: null };
  const view = {};
  for (const part of String(hash || '').replace(/^#/, '').split('&')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    const key = part.slice(0, eq);
    let value = part.slice(eq + 1);
    try {
      value = decodeURIComponent(value);
    } catch (err) {
      continue;
    }
    if (key === 'pano') out.pano = value;
    else if (key === 'yaw' || key === 'pitch' || key === 'fov') {
      const n = parseFloat(value);
      if (isFinite(n)) view[key] = n;
    }
  }
  if ('yaw' in view || 'pitch' in view || 'fov' in view) out.view = view;
  return out;
}

// The view to open: the parts an address gives, the rest from the panorama's start view
// (or straight ahead at the field of view in use).
export function resolveView(startView, partial, currentFov) {
  const start = startView || { yaw: 0, pitch: 0, fov: currentFov };
  if (!partial) return start;
  return {
    yaw: 'yaw' in partial ? partial.yaw : start.yaw,
    pitch: 'pitch' in partial ? partial.pitch : start.pitch,
    fov: 'fov' in partial ? partial.fov : start.fov,
  };
}
