// The page's 3D library as a module: lib/three/three.min.js fills the global THREE with
// the part the player uses before the player runs; the player's modules import it from
// here ('three' is this file when the player is bundled), so they read like plain three
// code and the page loads the library once. Exactly the names three_player.js puts on
// the global (a unit test keeps the two lists equal).
const T = globalThis.THREE || {};

export const WebGLRenderer = T.WebGLRenderer;
export const Scene = T.Scene;
export const PerspectiveCamera = T.PerspectiveCamera;
export const Group = T.Group;
export const Mesh = T.Mesh;
export const Sprite = T.Sprite;
export const BufferGeometry = T.BufferGeometry;
export const BufferAttribute = T.BufferAttribute;
export const Raycaster = T.Raycaster;
export const SphereGeometry = T.SphereGeometry;
export const BoxGeometry = T.BoxGeometry;
export const PlaneGeometry = T.PlaneGeometry;
export const MeshBasicMaterial = T.MeshBasicMaterial;
export const MeshStandardMaterial = T.MeshStandardMaterial;
export const SpriteMaterial = T.SpriteMaterial;
export const Texture = T.Texture;
export const CanvasTexture = T.CanvasTexture;
export const TextureLoader = T.TextureLoader;
export const DefaultLoadingManager = T.DefaultLoadingManager;
export const AmbientLight = T.AmbientLight;
export const DirectionalLight = T.DirectionalLight;
export const HemisphereLight = T.HemisphereLight;
export const PointLight = T.PointLight;
export const Vector2 = T.Vector2;
export const Vector3 = T.Vector3;
export const Quaternion = T.Quaternion;
export const Euler = T.Euler;
export const Matrix3 = T.Matrix3;
export const Matrix4 = T.Matrix4;
export const Frustum = T.Frustum;
export const Box3 = T.Box3;
export const Color = T.Color;
export const MathUtils = T.MathUtils;
export const SRGBColorSpace = T.SRGBColorSpace;
export const LinearFilter = T.LinearFilter;
export const ClampToEdgeWrapping = T.ClampToEdgeWrapping;
export const FrontSide = T.FrontSide;
export const DoubleSide = T.DoubleSide;
