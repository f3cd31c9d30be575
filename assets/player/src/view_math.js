// The view's frame: y up; yaw 0 looks along -x and grows to the right; pitch grows
// upwards. Angles in radians unless a name says degrees.
export const DEG = Math.PI / 180;
export const PITCH_LIMIT = Math.PI / 2 - 0.02;

export function clampPitch(pitch) {
  return Math.max(-PITCH_LIMIT, Math.min(PITCH_LIMIT, pitch));
}

// A yaw in degrees within (-180, 180].
export function normYaw(degrees) {
  const y = ((degrees % 360) + 360) % 360;
  return y > 180 ? y - 360 : y;
}

// The unit vector the view looks along.
export function viewDirection(yaw, pitch) {
  const cp = Math.cos(pitch);
  return { x: -Math.cos(yaw) * cp, y: Math.sin(pitch), z: -Math.sin(yaw) * cp };
}

// The yaw and pitch that look straight at a point.
export function lookAtPoint(p) {
  const length = Math.hypot(p.x, p.y, p.z) || 1;
  return { yaw: Math.atan2(-p.z, -p.x), pitch: Math.asin(Math.max(-1, Math.min(1, p.y / length))) };
}

// Hotspot markers are 40 scene units high at the radius of 400: their height on screen in
// pixels for a vertical field of view (degrees) and a window height.
export function markerPixels(fovDegrees, height) {
  return (40 / 400) * (height / 2) / Math.tan(fovDegrees * DEG / 2);
}

// The size of a hotspot's keyboard button: the marker's, within what a finger can hit and
// what does not cover the view.
export function hotspotButtonPixels(fovDegrees, height) {
  return Math.max(28, Math.min(72, markerPixels(fovDegrees, height)));
}
