// View maths, label placement and autorotate timing of the tour player.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEG, PITCH_LIMIT, clampPitch, hotspotButtonPixels, lookAtPoint, markerPixels, normYaw, viewDirection,
} from '../../assets/player/src/view_math.js';
import { labelFlips, labelShift } from '../../assets/player/src/labels.js';
import {
  autorotateInteracted, autorotateStep, autorotating, createAutorotate,
} from '../../assets/player/src/autorotate.js';

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('the view looks along -x at yaw 0, turns right with the yaw and up with the pitch', () => {
  const cases = [
    [0, 0, { x: -1, y: 0, z: 0 }],
    [90 * DEG, 0, { x: 0, y: 0, z: -1 }],
    [180 * DEG, 0, { x: 1, y: 0, z: 0 }],
    [0, 90 * DEG, { x: 0, y: 1, z: 0 }],
  ];
  for (const [yaw, pitch, d] of cases) {
    const v = viewDirection(yaw, pitch);
    assert.ok(near(v.x, d.x) && near(v.y, d.y) && near(v.z, d.z), JSON.stringify([yaw, pitch, v]));
  }
});

test('looking at a point gives back the view that points at it, at any distance', () => {
  for (const yaw of [-170, -90, -1, 0, 45, 135, 179]) {
    for (const pitch of [-80, -30, 0, 10, 85]) {
      for (const r of [1, 400, 1e6]) {
        const d = viewDirection(yaw * DEG, pitch * DEG);
        const v = lookAtPoint({ x: d.x * r, y: d.y * r, z: d.z * r });
        assert.ok(near(v.yaw, yaw * DEG, 1e-9) && near(v.pitch, pitch * DEG, 1e-9), `${yaw} ${pitch} ${r}`);
      }
    }
  }
  // The centre itself is no point to look at: straight ahead, not NaN.
  assert.deepEqual(lookAtPoint({ x: 0, y: 0, z: 0 }), { yaw: Math.atan2(-0, -0), pitch: 0 });
});

test('the pitch stops short of the poles and yaws are written within (-180, 180]', () => {
  assert.equal(clampPitch(2), PITCH_LIMIT);
  assert.equal(clampPitch(-2), -PITCH_LIMIT);
  assert.equal(clampPitch(0.5), 0.5);
  const cases = [[0, 0], [180, 180], [-180, 180], [181, -179], [360, 0], [-725, -5], [539, 179]];
  for (const [deg, expected] of cases) assert.ok(near(normYaw(deg), expected), `${deg} -> ${normYaw(deg)}`);
});

test('a hotspot keeps its on-screen size to the field of view, its button within 28..72 px', () => {
  // 40 units at 400 units away: a tenth of the distance, so at 90 degrees a tenth of half the height.
  assert.ok(near(markerPixels(90, 1000), 50, 1e-9));
  assert.ok(markerPixels(30, 1000) > markerPixels(75, 1000));
  assert.ok(near(hotspotButtonPixels(90, 1000), 50, 1e-9));
  assert.equal(hotspotButtonPixels(5, 1000), 72);
  assert.equal(hotspotButtonPixels(100, 300), 28);
});

test('a label under its icon slides to stay on screen; beside it, it flips left near the right edge', () => {
  // [icon x, label width, screen width] -> shift
  const shifts = [
    [500, 100, 1000, 0],       // room on both sides
    [20, 100, 1000, 34],       // would start at -30: moved right to the margin
    [990, 100, 1000, -44],     // would end at 1040: moved left to the margin
    [500, 1200, 1000, 104],    // wider than the screen: its start stays on screen
  ];
  for (const [x, lw, w, shift] of shifts) assert.equal(labelShift(x, lw, w), shift, `${x} ${lw} ${w}`);
  // [icon x, half icon, label width, screen width] -> flips
  const flips = [
    [500, 22, 100, 1000, false],
    [900, 22, 100, 1000, true],      // no room on the right, room on the left
    [100, 22, 900, 1000, false],     // no room on either side: stays right
    [871, 22, 100, 1000, true],
    [870, 22, 100, 1000, false],     // just fits on the right
  ];
  for (const [x, half, lw, w, flipped] of flips) assert.equal(labelFlips(x, half, lw, w), flipped, `${x} ${lw}`);
});

test('autorotate settings: no speed is off, the quiet time defaults to 5 s and is never negative', () => {
  const cases = [
    [undefined, { speed: 0, idle: 5, enabled: false }],
    [{ speed: 10 }, { speed: 10, idle: 5, enabled: true }],
    [{ speed: -6, idle: 0 }, { speed: -6, idle: 0, enabled: true }],
    [{ speed: '4', idle: '2.5' }, { speed: 4, idle: 2.5, enabled: true }],
    [{ speed: 'fast', idle: null }, { speed: 0, idle: 5, enabled: false }],
    [{ speed: 3, idle: -4 }, { speed: 3, idle: 0, enabled: true }],
    [{ speed: 3, idle: 'soon' }, { speed: 3, idle: 5, enabled: true }],
  ];
  for (const [settings, expected] of cases) {
    const a = createAutorotate(settings);
    assert.deepEqual({ speed: a.speed, idle: a.idle, enabled: a.enabled }, expected, JSON.stringify(settings));
  }
});

test('autorotate waits for the quiet time, then turns at its speed, never jumping on a late frame', () => {
  const a = createAutorotate({ speed: 10, idle: 2 });
  autorotateInteracted(a, 1000);
  // Before the quiet time has passed: still.
  assert.equal(autorotateStep(a, 2999), 0);
  assert.equal(autorotating(a), false);
  // The first quiet frame starts the clock, the next ones turn by speed x time.
  assert.equal(autorotateStep(a, 3000), 0);
  assert.equal(autorotating(a), true);
  assert.ok(near(autorotateStep(a, 3050), 10 * DEG * 0.05));
  // A frame that comes 2 s late turns as if 100 ms had passed.
  assert.ok(near(autorotateStep(a, 5050), 10 * DEG * 0.1));
  // A hotspot under the pointer holds it, and the quiet time counts from then.
  assert.equal(autorotateStep(a, 5100, { held: true }), 0);
  assert.equal(autorotating(a), false);
  assert.equal(autorotateStep(a, 7099), 0);
  assert.equal(autorotateStep(a, 7100), 0);
  assert.ok(autorotateStep(a, 7116) > 0);
  // Something in front (a map, an overlay, a 3D scene) stops it without restarting the quiet time.
  assert.equal(autorotateStep(a, 7200, { blocked: true }), 0);
  assert.equal(autorotateStep(a, 7216), 0);
  assert.ok(autorotateStep(a, 7232) > 0);
  // The visitor's own move starts the quiet time again.
  autorotateInteracted(a, 8000);
  assert.equal(autorotateStep(a, 9999), 0);
  // Switched off by the visitor.
  a.enabled = false;
  assert.equal(autorotateStep(a, 20000), 0);
});
