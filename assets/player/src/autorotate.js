// The view turns by itself after the visitor has left it alone for a while.
import { DEG } from './view_math.js';

const LONGEST_STEP_MS = 100;   // a frame that comes late never jumps the view

// The tour's settings ({ speed: degrees a second, idle: seconds }) as the state the steps use.
export function createAutorotate(settings) {
  const s = settings && typeof settings === 'object' ? settings : {};
  const speed = Number(s.speed) || 0;
  const idle = Number(s.idle);
  return {
    speed,
    idle: s.idle === null || s.idle === undefined || !isFinite(idle) ? 5 : Math.max(0, idle),
    enabled: speed !== 0,
    last: -Infinity,   // when the visitor last moved the view (ms)
    frame: 0,          // the time of the last turning frame; 0 while still
  };
}

// The visitor moved the view: the quiet time starts again.
export function autorotateInteracted(a, now) {
  a.last = now;
  a.frame = 0;
}

// The yaw (radians) to turn by in the frame at `now`. Nothing while it is off or
// `blocked`, while something is `held` (the quiet time then counts from now), or before
// the quiet time has passed; the first turning frame only starts the clock.
export function autorotateStep(a, now, { held = false, blocked = false } = {}) {
  if (held) a.last = now;
  const quiet = now - a.last >= a.idle * 1000;
  if (!a.enabled || !a.speed || blocked || held || !quiet) {
    a.frame = 0;
    return 0;
  }
  const turn = a.frame ? a.speed * DEG * Math.min(now - a.frame, LONGEST_STEP_MS) / 1000 : 0;
  a.frame = now;
  return turn;
}

export function autorotating(a) {
  return a.frame !== 0;
}
