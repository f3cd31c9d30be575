// Builds what a scene looks like: the lights, the background, the panorama sky
// and one mesh per object. The rules are those of the first-person walk runtime
// in the built tour, so the editor shows what a visitor will see.
import * as THREE from 'three';

export const DEFAULT_BACKGROUND = 0x111122;

// The fixed light rig. Each light but the fill light can be switched off by the
// scene's "lights" settings.
export function createLights() {
  const group = new THREE.Group();
  group.name = 'lights';

  const ambient = new THREE.AmbientLight(0x404060, 1.0);
  const hemisphere = new THREE.HemisphereLight(0xffffff, 0x444444, 0.9);
  const directional = new THREE.DirectionalLight(0xffffff, 1.0);
  directional.position.set(8, 15, 10);
  directional.target.position.set(0, 0, 0);
  directional.castShadow = true;
  directional.shadow.mapSize.set(1024, 1024);
  const cam = directional.shadow.camera;
  cam.left = -30;
  cam.right = 30;
  cam.top = 30;
  cam.bottom = -30;
  cam.updateProjectionMatrix();
  directional.shadow.bias = -0.0005; // no shadow acne on large floors
  directional.shadow.normalBias = 0.02;
  const fill = new THREE.PointLight(0x4466ff, 0.4);
  fill.position.set(-8, 5, 8);

  group.add(ambient, hemisphere, directional, directional.target, fill);
  return { group, ambient, hemisphere, directional, fill };
}

// A light is on unless its setting is exactly false.
export function applyLights(lights, env) {
  const l = env && typeof env.lights === 'object' && env.lights !== null ? env.lights : {};
  lights.ambient.visible = l.ambient !== false;
  lights.hemisphere.visible = l.hemisphere !== false;
  lights.directional.visible = l.directional !== false;
}

// Background colour: the dark default, or the sky colour when the sky is a plain
// colour. Text the colour parser does not understand keeps the default.
export function backgroundColor(env) {
  const color = new THREE.Color(DEFAULT_BACKGROUND);
  if (env && env.skyboxType === 'color' && typeof env.skyboxColor === 'string' && env.skyboxColor) {
    color.setStyle(env.skyboxColor);
  }
  return color;
}

// File name of the panorama sky, or '' when the sky is not a panorama.
export function skyPanorama(env) {
  if (!env || env.skyboxType !== 'panorama') return '';
  return typeof env.skyboxPanorama === 'string' ? env.skyboxPanorama : '';
}

// The inside-out sphere that shows a panorama around the scene. Its image is
// set by the caller once it has loaded.
export function createSky() {
  const geometry = new THREE.SphereGeometry(500, 48, 32);
  geometry.scale(-1, 1, 1);
  const material = new THREE.MeshBasicMaterial({ color: DEFAULT_BACKGROUND, depthWrite: false, fog: false });
  const sky = new THREE.Mesh(geometry, material);
  sky.name = 'sky';
  sky.renderOrder = -1000;
  sky.frustumCulled = false;
  return sky;
}

export function showSkyImage(sky, texture) {
  sky.material.map = texture;
  sky.material.color.set(0xffffff);
  sky.material.needsUpdate = true;
}

function num(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

// A size that is missing or 0 takes the default.
function size(value, fallback) {
  const n = num(value, 0);
  return n === 0 ? fallback : n;
}

export function isKnownType(type) {
  return type === 'cube' || type === 'sphere' || type === 'plane';
}

export function createGeometry(d) {
  switch (d.type) {
    case 'cube':
      return new THREE.BoxGeometry(size(d.width, 1), size(d.height, 1), size(d.depth, 1));
    case 'sphere':
      return new THREE.SphereGeometry(size(d.radius, 0.7), 32, 24);
    case 'plane':
      return new THREE.PlaneGeometry(size(d.width, 50), size(d.height, 50));
    default:
      return null;
  }
}

export function objectOpacity(d) {
  return num(d.opacity, 1);
}

// Image file of a textured object, or '' when the object shows its colour.
export function objectTexture(d) {
  if (d.materialType !== 'texture') return '';
  return typeof d.texture === 'string' ? d.texture : '';
}

// The object's material. A textured object is white until its image has
// loaded; attachTexture(fileName, material) is asked to set the map then (and
// leaves the surface blank when the image cannot be loaded).
export function createMaterial(d, attachTexture) {
  const opacity = objectOpacity(d);
  const file = objectTexture(d);
  const png = /\.png$/i.test(file);
  const material = new THREE.MeshStandardMaterial({
    color: file ? 0xffffff : typeof d.color === 'number' && Number.isFinite(d.color) ? d.color : 0xffffff,
    transparent: opacity < 1 || (file !== '' && png),
    alphaTest: file && png ? 0.5 : 0,
    opacity,
    side: d.type === 'plane' ? THREE.DoubleSide : THREE.FrontSide,
  });
  if (file && attachTexture) attachTexture(file, material);
  return material;
}

// Position in scene units, rotation in degrees (x, y, z order), scale factors
// where 0 counts as 1.
export function applyTransform(mesh, d) {
  mesh.position.set(num(d.posX, 0), num(d.posY, 0), num(d.posZ, 0));
  mesh.rotation.set(
    THREE.MathUtils.degToRad(num(d.rotX, 0)),
    THREE.MathUtils.degToRad(num(d.rotY, 0)),
    THREE.MathUtils.degToRad(num(d.rotZ, 0)),
    'XYZ',
  );
  mesh.scale.set(size(d.scaleX, 1), size(d.scaleY, 1), size(d.scaleZ, 1));
}

// The mesh of one object, or null for a type that is not drawn.
export function createMesh(d, attachTexture) {
  const geometry = createGeometry(d);
  if (!geometry) return null;
  const mesh = new THREE.Mesh(geometry, createMaterial(d, attachTexture));
  mesh.castShadow = true;
  mesh.receiveShadow = true;
  applyTransform(mesh, d);
  return mesh;
}

export function disposeMesh(mesh) {
  mesh.traverse((node) => {
    if (node.geometry) node.geometry.dispose();
    if (node.material) {
      const materials = Array.isArray(node.material) ? node.material : [node.material];
      for (const m of materials) m.dispose();
    }
  });
}
