// The walk as a file of its own (lib/kivra/walk.js): the player imports it only when
// the tour has 3D scenes.
export { createWalk } from './walk/walk.js';
