// Builds what a 3D scene looks like: the lights, the background, the panorama sky
// and one mesh per object. The tour's first-person walk and the 3D editor page both
// build their scenes with these functions, so the editor shows what a visitor will see.
import * as THREE from 'three';

export const DEFAULT_BACKGROUND = 0x111122;

function createAmbient() {
  return new THREE.AmbientLight(0x404060, 1.0);
}

function createHemisphere() {
  return new THREE.HemisphereLight(0xffffff, 0x444444, 0.9);
}

// The sun; its target must be added to the scene beside it.
function createSun() {
  const sun = new THREE.DirectionalLight(0xffffff, 1.0);
  sun.position.set(8, 15, 10);
  sun.target.position.set(0, 0, 0);
  sun.castShadow = true;
  sun.shadow.mapSize.set(1024, 1024);
  const cam = sun.shadow.camera;
  cam.left = -30;
  cam.right = 30;
  cam.top = 30;
  cam.bottom = -30;
  cam.updateProjectionMatrix();
  sun.shadow.bias = -0.0005; // no shadow acne on large floors
  sun.shadow.normalBias = 0.02;
  return sun;
}

function createFill() {
  const fill = new THREE.PointLight(0x4466ff, 0.4);
  fill.position.set(-8, 5, 8);
  return fill;
}

// A light is on unless the scene's "lights" setting for it is exactly false.
function lightOn(env, key) {
  const l = env && typeof env.lights === 'object' && env.lights !== null ? env.lights : {};
  return l[key] !== false;
}

// The fixed light rig, every light in it; applyLights switches them for a scene.
export function createLights() {
  const group = new THREE.Group();
  group.name = 'lights';
  const ambient = createAmbient();
  const hemisphere = createHemisphere();
  const directional = createSun();
  const fill = createFill();
  group.add(ambient, hemisphere, directional, directional.target, fill);
  return { group, ambient, hemisphere, directional, fill };
}

// Each light but the fill light can be switched off by the scene's "lights" settings.
export function applyLights(lights, env) {
  lights.ambient.visible = lightOn(env, 'ambient');
  lights.hemisphere.visible = lightOn(env, 'hemisphere');
  lights.directional.visible = lightOn(env, 'directional');
}

// Only the lights of the rig that a scene switches on, in the rig's order (with the
// sun's target after the sun), for a scene that is built once and not edited.
export function sceneLights(env) {
  const list = [];
  if (lightOn(env, 'ambient')) list.push(createAmbient());
  if (lightOn(env, 'hemisphere')) list.push(createHemisphere());
  if (lightOn(env, 'directional')) {
    const sun = createSun();
    list.push(sun, sun.target);
  }
  list.push(createFill());
  return list;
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
