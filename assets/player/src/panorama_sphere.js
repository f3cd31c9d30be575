// The panorama as the inside of a sphere: one mesh for a picture that fits one texture,
// or one mesh per piece of a picture cut to the device's texture limit.
import * as THREE from 'three';

export const SPHERE_RADIUS = 500;

// The part of the sphere between image columns u0..u1 and rows v0..v1 (0..1), showing
// `texture`; `flipV` for a texture made from an image bitmap (not flipped on upload).
export function sphereTile(texture, u0, u1, v0, v1, flipV) {
  const geometry = new THREE.SphereGeometry(SPHERE_RADIUS,
    Math.max(4, Math.round(64 * (u1 - u0))), Math.max(4, Math.round(32 * (v1 - v0))),
    Math.PI * 2 * u0, Math.PI * 2 * (u1 - u0), Math.PI * v0, Math.PI * (v1 - v0));
  // Seen from the inside: mirrored once so that the picture reads the right way round
  // and image column u lies at yaw (u - 0.5) * 2 pi.
  geometry.scale(-1, 1, 1);
  if (flipV) {
    const uv = geometry.attributes.uv;
    for (let i = 0; i < uv.count; i++) uv.setY(i, 1 - uv.getY(i));
  }
  const material = new THREE.MeshBasicMaterial({ map: texture, depthWrite: false });
  const mesh = new THREE.Mesh(geometry, material);
  mesh.renderOrder = -1;
  return mesh;
}

export function disposeMesh(m) {
  if (m.userData.dispose) { m.userData.dispose(); return; }
  m.geometry.dispose();
  if (m.material.map) m.material.map.dispose();
  m.material.dispose();
}

// How a w x h picture is shown within a texture limit of `max` pixels a side: its scale
// (reduced when it would not fit the memory of one full-size texture) and the grid of
// pieces it is cut into ({ cols, rows }; one piece when it fits one texture as it is).
export function pictureLayout(w, h, max) {
  const scale = Math.min(1, Math.sqrt((max * max / 2) / (w * h)));
  if (scale === 1 && w <= max && h <= max) return { scale: 1, cols: 1, rows: 1, whole: true };
  const sw = Math.max(1, Math.round(w * scale));
  const sh = Math.max(1, Math.round(h * scale));
  return { scale, cols: Math.ceil(sw / max), rows: Math.ceil(sh / max), whole: false };
}

// The meshes of a decoded image: the texture itself when it fits, else pieces made from
// the image (the texture is then freed). Never left black: an image too large for the
// device is reduced.
export function buildPictureMeshes(image, texture, max) {
  const w = image.naturalWidth || image.width;
  const h = image.naturalHeight || image.height;
  if (!w || !h) return Promise.reject(new Error('the image is empty'));
  const layout = pictureLayout(w, h, max);
  if (layout.whole) {
    texture.colorSpace = THREE.SRGBColorSpace;
    texture.needsUpdate = true;
    return Promise.resolve({ meshes: [sphereTile(texture, 0, 1, 0, 1, false)], w, h, layout });
  }
  texture.dispose();
  const { scale, cols, rows } = layout;
  const jobs = [];
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const x0 = Math.round(c * w / cols), x1 = Math.round((c + 1) * w / cols);
      const y0 = Math.round(r * h / rows), y1 = Math.round((r + 1) * h / rows);
      jobs.push(createImageBitmap(image, x0, y0, x1 - x0, y1 - y0, {
        resizeWidth: Math.max(1, Math.round((x1 - x0) * scale)),
        resizeHeight: Math.max(1, Math.round((y1 - y0) * scale)),
        resizeQuality: 'high',
      }).then((bitmap) => {
        const t = new THREE.Texture(bitmap);
        t.flipY = false;
        t.colorSpace = THREE.SRGBColorSpace;
        t.needsUpdate = true;
        return sphereTile(t, x0 / w, x1 / w, y0 / h, y1 / h, true);
      }));
    }
  }
  return Promise.all(jobs).then((meshes) => ({ meshes, w, h, layout }));
}
