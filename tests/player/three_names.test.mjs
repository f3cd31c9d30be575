// The player's modules import the page's 3D library through src/three.js: it must offer
// exactly what the page's first part of the library (three_player.js) puts on the global.
import { test } from 'node:test';
import assert from 'node:assert/strict';

test('the player\'s view of the 3D library names exactly the first part\'s classes', async () => {
  globalThis.window = globalThis;
  await import('../../assets/player/three_player.js');
  const onGlobal = Object.keys(globalThis.THREE).sort();
  const shim = await import('../../assets/player/src/three.js');
  assert.deepEqual(Object.keys(shim).sort(), onGlobal);
  for (const name of onGlobal) assert.equal(shim[name], globalThis.THREE[name], name);
});
