// Looking around by turning a phone or tablet: the device's orientation as the view's yaw
// and pitch.
import * as THREE from 'three';
import { DEG } from './view_math.js';

let euler = null, quat = null, q1 = null, qScreen = null, zAxis = null, forward = null;

// The view (radians) of a deviceorientation event, for the screen's current rotation.
export function orientationView(e) {
  if (!euler) {
    euler = new THREE.Euler(); quat = new THREE.Quaternion(); zAxis = new THREE.Vector3(0, 0, 1);
    q1 = new THREE.Quaternion(-Math.sqrt(0.5), 0, 0, Math.sqrt(0.5)); qScreen = new THREE.Quaternion();
    forward = new THREE.Vector3();
  }
  const angle = (screen.orientation && screen.orientation.angle) || window.orientation || 0;
  // The device frame to the world frame (y up), then the camera looks out of the screen's back.
  euler.set(e.beta * DEG, e.alpha * DEG, -e.gamma * DEG, 'YXZ');
  quat.setFromEuler(euler).multiply(q1).multiply(qScreen.setFromAxisAngle(zAxis, -angle * DEG));
  forward.set(0, 0, -1).applyQuaternion(quat);
  return { yaw: Math.atan2(-forward.z, -forward.x), pitch: Math.asin(Math.max(-1, Math.min(1, forward.y))) };
}

// Desktop browsers may report a fixed orientation without any sensor: the control is
// offered on touch devices only.
export function touchDevice() {
  return navigator.maxTouchPoints > 0 || (window.matchMedia && matchMedia('(pointer: coarse)').matches);
}
