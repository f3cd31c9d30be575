// The part of the 3D library that the tour page itself uses (the player, the tiles player,
// the tour's generated code and its runtime scripts: overlays, tour map, walk). It is what
// loads before the first picture; the rest of the library (three_all.js) follows once the
// first panorama is on screen and completes the global THREE for hotspot scripts.
//
// Imported file by file, not through the library's index, so the bundler keeps what only
// the rest needs out of this part. A name the page starts to use must be added here: the
// web test "the page's own scripts need only the first part of the 3D library" fails otherwise.
import { WebGLRenderer } from 'three/src/renderers/WebGLRenderer.js';
import { Scene } from 'three/src/scenes/Scene.js';
import { PerspectiveCamera } from 'three/src/cameras/PerspectiveCamera.js';
import { Group } from 'three/src/objects/Group.js';
import { Mesh } from 'three/src/objects/Mesh.js';
import { Sprite } from 'three/src/objects/Sprite.js';
import { BufferGeometry } from 'three/src/core/BufferGeometry.js';
import { BufferAttribute } from 'three/src/core/BufferAttribute.js';
import { Raycaster } from 'three/src/core/Raycaster.js';
import { SphereGeometry } from 'three/src/geometries/SphereGeometry.js';
import { BoxGeometry } from 'three/src/geometries/BoxGeometry.js';
import { PlaneGeometry } from 'three/src/geometries/PlaneGeometry.js';
import { MeshBasicMaterial } from 'three/src/materials/MeshBasicMaterial.js';
import { MeshStandardMaterial } from 'three/src/materials/MeshStandardMaterial.js';
import { SpriteMaterial } from 'three/src/materials/SpriteMaterial.js';
import { Texture } from 'three/src/textures/Texture.js';
import { CanvasTexture } from 'three/src/textures/CanvasTexture.js';
import { TextureLoader } from 'three/src/loaders/TextureLoader.js';
import { DefaultLoadingManager } from 'three/src/loaders/LoadingManager.js';
import { AmbientLight } from 'three/src/lights/AmbientLight.js';
import { DirectionalLight } from 'three/src/lights/DirectionalLight.js';
import { HemisphereLight } from 'three/src/lights/HemisphereLight.js';
import { PointLight } from 'three/src/lights/PointLight.js';
import { Vector2 } from 'three/src/math/Vector2.js';
import { Vector3 } from 'three/src/math/Vector3.js';
import { Quaternion } from 'three/src/math/Quaternion.js';
import { Euler } from 'three/src/math/Euler.js';
import { Matrix3 } from 'three/src/math/Matrix3.js';
import { Matrix4 } from 'three/src/math/Matrix4.js';
import { Frustum } from 'three/src/math/Frustum.js';
import { Box3 } from 'three/src/math/Box3.js';
import { Color } from 'three/src/math/Color.js';
import { MathUtils } from 'three/src/math/MathUtils.js';
import { SRGBColorSpace, LinearFilter, ClampToEdgeWrapping, FrontSide, DoubleSide } from 'three/src/constants.js';

// A plain object, so that the rest of the library can be added to it.
window.THREE = {
  WebGLRenderer, Scene, PerspectiveCamera, Group, Mesh, Sprite, BufferGeometry, BufferAttribute, Raycaster,
  SphereGeometry, BoxGeometry, PlaneGeometry, MeshBasicMaterial, MeshStandardMaterial, SpriteMaterial,
  Texture, CanvasTexture, TextureLoader, DefaultLoadingManager,
  AmbientLight, DirectionalLight, HemisphereLight, PointLight,
  Vector2, Vector3, Quaternion, Euler, Matrix3, Matrix4, Frustum, Box3, Color, MathUtils,
  SRGBColorSpace, LinearFilter, ClampToEdgeWrapping, FrontSide, DoubleSide
};
