// The tour's address: what a link says and what the player reads back from it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatHash, parseHash, resolveView } from '../../assets/player/src/address.js';

test('a view written into the address reads back as the same panorama and view', () => {
  const names = ['hall.jpg', 'a b.jpg', 'x&y=z.jpg', 'hash#q?%25.jpg', 'Küche – Süd.jpg', '日本.png'];
  for (const name of names) {
    const hash = formatHash(name, { yaw: 12.34, pitch: -5.06, fov: 70 });
    assert.deepEqual(parseHash(hash), { pano: name, view: { yaw: 12.3, pitch: -5.1, fov: 70 } }, hash);
  }
});

test('the address keeps the yaw within -180..180 and one decimal', () => {
  const cases = [[190, '-170.0'], [-190, '170.0'], [540, '180.0'], [-180, '180.0'], [0, '0.0'], [359.96, '-0.0']];
  for (const [yaw, written] of cases) {
    assert.equal(formatHash('p.jpg', { yaw, pitch: 0, fov: 75 }), `#pano=p.jpg&yaw=${written}&pitch=0.0&fov=75.0`, String(yaw));
  }
});

test('reading an address keeps what it can and drops what it cannot', () => {
  const cases = [
    ['', { pano: null, view: null }],
    ['#', { pano: null, view: null }],
    ['#pano=a.jpg', { pano: 'a.jpg', view: null }],
    ['pano=a.jpg&fov=40', { pano: 'a.jpg', view: { fov: 40 } }],
    ['#yaw=10&pitch=abc&fov=', { pano: null, view: { yaw: 10 } }],
    ['#pano=%E0%A4%A&yaw=5', { pano: null, view: { yaw: 5 } }],          // a broken escape is left out
    ['#pano=b.jpg&pano=c.jpg', { pano: 'c.jpg', view: null }],            // the last one counts
    ['#yaw=Infinity&pitch=1e400&fov=NaN', { pano: null, view: null }],
    ['#other=1&pano&=x&yaw=-3.5', { pano: null, view: { yaw: -3.5 } }],
  ];
  for (const [hash, expected] of cases) assert.deepEqual(parseHash(hash), expected, hash);
});

test('the view to open takes the address\'s parts and the start view for the rest', () => {
  const start = { yaw: 90, pitch: 10, fov: 60 };
  assert.deepEqual(resolveView(start, null, 75), start);
  assert.deepEqual(resolveView(start, { fov: 30 }, 75), { yaw: 90, pitch: 10, fov: 30 });
  assert.deepEqual(resolveView(start, { yaw: 0, pitch: 0 }, 75), { yaw: 0, pitch: 0, fov: 60 });
  // Without a start view: straight ahead at the field of view in use.
  assert.deepEqual(resolveView(null, null, 75), { yaw: 0, pitch: 0, fov: 75 });
  assert.deepEqual(resolveView(null, { pitch: -20 }, 50), { yaw: 0, pitch: -20, fov: 50 });
});
