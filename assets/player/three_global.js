// The 3D library of the tour page: bundled and minified when the template is packed,
// and exposed as the global THREE that the player, the generated tour code, the
// runtime scripts and hotspot scripts use.
import * as THREE from 'three';

window.THREE = THREE;
