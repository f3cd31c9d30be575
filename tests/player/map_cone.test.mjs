// The view cone of the tour map: its direction from the panorama's north and the view's
// yaw, its width from the field of view, and the sector drawn for it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { coneAngle, coneFor, horizontalFov, sectorPath } from '../../assets/player/src/map_cone.js';

const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;

test('the cone points up when the view looks north and turns clockwise as the view turns right', () => {
  const cases = [
    // yaw, north, angle on the map
    [0, 0, 0],
    [90, 0, 90],
    [-90, 0, -90],
    [30, 30, 0],
    [120, 30, 90],
    [-170, 30, 160],
    [170, -30, -160],
    [0, 180, 180],
    [360 + 45, 0, 45],
  ];
  for (const [yaw, north, angle] of cases)
    assert.ok(near(coneAngle(yaw, north), angle), JSON.stringify({ yaw, north, got: coneAngle(yaw, north) }));
});

test('the cone is as wide as the horizontal field of view', () => {
  assert.ok(near(horizontalFov(90, 1), 90));
  assert.ok(near(horizontalFov(60, 16 / 9), 2 * Math.atan(Math.tan(Math.PI / 6) * 16 / 9) * 180 / Math.PI));
  assert.ok(horizontalFov(75, 390 / 844) < 75, 'a phone held upright sees less across than up');
  assert.ok(horizontalFov(100, 10) <= 179);
  assert.ok(near(horizontalFov(90, 0), 90), 'a window without a size counts as square');
});

test('no north, no cone; the cone is rounded so the page only changes when it shows something new', () => {
  for (const north of [undefined, null, NaN, '10'])
    assert.equal(coneFor({ yaw: 10, fov: 75, aspect: 1 }, north), null, String(north));
  assert.deepEqual(coneFor({ yaw: 10.04, fov: 90, aspect: 1 }, 0), { angle: 10, width: 90 });
  assert.deepEqual(coneFor({ yaw: 10.06, fov: 90, aspect: 1 }, 0), { angle: 10.1, width: 90 });
  assert.deepEqual(coneFor({ yaw: -90, fov: 90, aspect: 1 }, 90), { angle: 180, width: 90 });
  assert.equal(Object.is(coneFor({ yaw: -0.01, fov: 90, aspect: 1 }, 0).angle, -0), false);
});

test('the sector opens upwards, symmetric about the up direction', () => {
  assert.equal(sectorPath(90, 100), 'M0 0L-70.711 -70.711A100.000 100.000 0 0 1 70.711 -70.711Z');
  assert.equal(sectorPath(0, 10), 'M0 0L0.000 -10.000A10.000 10.000 0 0 1 0.000 -10.000Z');
});
