// The view cone on the tour map: where the visitor looks, drawn at the pin of the panorama
// being shown. Map angles are degrees clockwise from the map's up direction; the
// panorama's north is the yaw that points up on the map, and yaw grows to the right,
// which is clockwise seen from above.
import { DEG, normYaw } from './view_math.js';

// The cone's direction on the map for a view yaw (degrees), in (-180, 180].
export function coneAngle(yawDegrees, northDegrees) {
  return normYaw(yawDegrees - northDegrees);
}

// The horizontal field of view (degrees) for a vertical one and the window's aspect
// (width / height), kept below a half turn so the cone stays a cone.
export function horizontalFov(verticalDegrees, aspect) {
  var h = 2 * Math.atan(Math.tan(verticalDegrees * DEG / 2) * (aspect > 0 ? aspect : 1)) / DEG;
  return Math.max(1, Math.min(179, h));
}

// The cone for a view and a north, rounded to a tenth of a degree so that the page is
// only touched when what it shows changes; null without a north (no cone then).
export function coneFor(view, north) {
  if (typeof north !== 'number' || !isFinite(north) || !view) return null;
  var angle = Math.round(coneAngle(view.yaw, north) * 10) / 10;
  if (angle === -180) angle = 180;
  return { angle: angle === 0 ? 0 : angle, width: Math.round(horizontalFov(view.fov, view.aspect) * 10) / 10 };
}

// An SVG path of a sector of that width (degrees) and radius, from the centre (0, 0)
// upwards (towards -y), symmetric about the up direction.
export function sectorPath(widthDegrees, radius) {
  var half = widthDegrees / 2 * DEG;
  var x = radius * Math.sin(half), y = -radius * Math.cos(half);
  var f = function (v) { return (Math.abs(v) < 5e-4 ? 0 : v).toFixed(3); };
  return 'M0 0L' + f(-x) + ' ' + f(y) + 'A' + f(radius) + ' ' + f(radius) + ' 0 0 1 ' + f(x) + ' ' + f(y) + 'Z';
}
