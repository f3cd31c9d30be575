// The whole 3D library, added to the global THREE once the first panorama is on screen
// (see three_player.js). It shares the classes of the first part: the bundler puts what
// both use in one shared file.
import * as ALL from 'three/src/Three.js';

Object.assign(window.THREE, ALL);
