// The same yardstick for every viewer: what is on the screen, compared with what the
// panorama looks like there. A viewer's first view is the first screen whose centre shows
// the panorama (its picture correlates with the reference); its sharp view is the first
// whose centre matches the reference, the full-resolution photo reprojected at the
// screen's density, within a set error.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// The reference for the centre `size` x `size` pixels of a `viewport` looking at yaw 0,
// pitch 0 with a vertical field of view `fov` (degrees), from an equirectangular photo
// whose centre is straight ahead: each screen pixel is the mean of the photo's pixels in
// its footprint (the photo is denser than the screen), so the reference is the picture
// at the screen's density.
export function referenceCentre(photo, photoWidth, { viewport, fov, size }, work) {
  const photoHeight = photoWidth / 2;
  const f = (viewport.height / 2) / Math.tan((fov * Math.PI) / 360);
  const half = size / 2 + 1;
  const lonMax = Math.atan(half / f), latMax = Math.atan(half / f);
  const x0 = Math.floor(photoWidth * (0.5 - lonMax / (2 * Math.PI))) - 4;
  const x1 = Math.ceil(photoWidth * (0.5 + lonMax / (2 * Math.PI))) + 4;
  const y0 = Math.floor(photoHeight * (0.5 - latMax / Math.PI)) - 4;
  const y1 = Math.ceil(photoHeight * (0.5 + latMax / Math.PI)) + 4;
  const region = path.join(work, 'reference.v');
  const rawFile = path.join(work, 'reference.raw');
  execFileSync('vips', ['extract_area', photo, region, String(x0), String(y0), String(x1 - x0), String(y1 - y0)]);
  execFileSync('vips', ['colourspace', region, region + '.b.v', 'b-w']);
  execFileSync('vips', ['rawsave', region + '.b.v', rawFile]);
  const raw = fs.readFileSync(rawFile);
  for (const f of [region, region + '.b.v', rawFile]) fs.rmSync(f, { force: true });
  const rw = x1 - x0;
  const at = (x, y) => raw[Math.min(y1 - y0 - 1, Math.max(0, y)) * rw + Math.min(rw - 1, Math.max(0, x))];
  const luma = new Float64Array(size * size);
  const samples = 4;   // per screen pixel and axis
  for (let sy = 0; sy < size; sy++) {
    for (let sx = 0; sx < size; sx++) {
      let sum = 0;
      for (let j = 0; j < samples; j++) {
        for (let i = 0; i < samples; i++) {
          const cx = (sx - size / 2 + (i + 0.5) / samples) / f;
          const cy = (size / 2 - sy - (j + 0.5) / samples) / f;
          const lon = Math.atan(cx), lat = Math.atan2(cy, Math.hypot(cx, 1));
          const px = photoWidth * (0.5 + lon / (2 * Math.PI)) - x0 - 0.5;
          const py = photoHeight * (0.5 - lat / Math.PI) - y0 - 0.5;
          const ix = Math.floor(px), iy = Math.floor(py), fx = px - ix, fy = py - iy;
          sum += (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) + (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
        }
      }
      luma[sy * size + sx] = sum / (samples * samples);
    }
  }
  return luma;
}

// How far a screen's centre is from the reference: the mean absolute difference, in grey
// levels, once a global brightness and contrast difference (the viewers' colour handling,
// not their detail) is taken out by a least-squares fit, and the correlation of the two.
export function compare(screen, reference) {
  const n = reference.length;
  let ms = 0, mr = 0;
  for (let i = 0; i < n; i++) { ms += screen[i]; mr += reference[i]; }
  ms /= n; mr /= n;
  let sr = 0, ss = 0, rr = 0;
  for (let i = 0; i < n; i++) {
    const a = screen[i] - ms, b = reference[i] - mr;
    sr += a * b; ss += a * a; rr += b * b;
  }
  const gain = rr ? sr / rr : 0;
  let error = 0;
  for (let i = 0; i < n; i++) error += Math.abs(screen[i] - ms - gain * (reference[i] - mr));
  return { error: error / n, correlation: ss && rr ? sr / Math.sqrt(ss * rr) : 0 };
}

// The script to add to a page (page.addInitScript) that samples its screen: screenSampler
// with compare, as this module has them.
export function samplerScript(options) {
  return `(() => { const compare = ${compare.toString()};\n(${screenSampler.toString()})(${JSON.stringify(options)}, compare); })();`;
}

// Runs in the page before its own scripts (see samplerScript): every WebGL context the
// page makes is watched, and right after a frame has been drawn to the screen (in the same
// task, before the compositor takes the drawing buffer, so preserveDrawingBuffer is not
// needed) the centre `size` x `size` pixels are read back and compared with `reference`.
// `cover` is a selector of the viewer's loading screen: its opacity at that moment is kept
// with the sample (and followed on its own, see below). window.benchScreen.samples gets { t (performance.now()), error,
// correlation, cover, width, height, crop } a frame; crops (luma, one byte a pixel) are
// kept only when the picture changed.
function screenSampler({ size, reference, cover }, compare) {
  const ref = Float32Array.from(reference);
  const state = { samples: [], crops: [], sampling: true };
  window.benchScreen = state;
  const pixels = new Uint8Array(size * size * 4);
  let queued = false;
  let lastKept = -1;

  function coverOpacity() {
    const el = cover && document.querySelector(cover);
    if (!el || !el.isConnected) return 0;
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden') return 0;
    let opacity = 1;
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    return opacity;
  }

  function read(gl) {
    const t = performance.now();
    const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
    const webgl2 = typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext;
    const readBinding = gl.getParameter(webgl2 ? gl.READ_FRAMEBUFFER_BINDING : gl.FRAMEBUFFER_BINDING);
    const packBuffer = webgl2 ? gl.getParameter(gl.PIXEL_PACK_BUFFER_BINDING) : null;
    const packAlignment = gl.getParameter(gl.PACK_ALIGNMENT);
    gl.bindFramebuffer(webgl2 ? gl.READ_FRAMEBUFFER : gl.FRAMEBUFFER, null);
    if (packBuffer) gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
    gl.pixelStorei(gl.PACK_ALIGNMENT, 4);
    gl.readPixels(Math.floor((w - size) / 2), Math.floor((h - size) / 2), size, size, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    gl.pixelStorei(gl.PACK_ALIGNMENT, packAlignment);
    if (packBuffer) gl.bindBuffer(gl.PIXEL_PACK_BUFFER, packBuffer);
    gl.bindFramebuffer(webgl2 ? gl.READ_FRAMEBUFFER : gl.FRAMEBUFFER, readBinding);
    // Rows come bottom first.
    const luma = new Uint8Array(size * size);
    for (let y = 0; y < size; y++) {
      for (let x = 0; x < size; x++) {
        const p = ((size - 1 - y) * size + x) * 4;
        const v = Math.round(0.299 * pixels[p] + 0.587 * pixels[p + 1] + 0.114 * pixels[p + 2]);
        luma[y * size + x] = v;
      }
    }
    const { error, correlation } = compare(luma, ref);
    const last = state.samples[state.samples.length - 1];
    if (lastKept < 0 || Math.abs(error - last.error) > 0.05 || Math.abs(correlation - last.correlation) > 0.005) {
      state.crops.push(luma);
      lastKept = state.crops.length - 1;
    }
    state.samples.push({ t, error, correlation, cover: coverOpacity(), width: w, height: h, crop: lastKept });
  }

  // The loading screen changes without the viewer drawing (a CSS fade): its opacity is
  // also followed on every animation frame, in window.benchScreen.covers ({ t, cover } at
  // each change).
  state.covers = [];
  const follow = () => {
    if (!state.sampling) return;
    const c = Math.round(coverOpacity() * 100) / 100;
    const last = state.covers[state.covers.length - 1];
    if (!last || last.cover !== c) state.covers.push({ t: performance.now(), cover: c });
    requestAnimationFrame(follow);
  };
  requestAnimationFrame(follow);

  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
    const gl = getContext.call(this, type, ...rest);
    if (gl && /webgl/.test(type) && !gl.benchWatched) {
      gl.benchWatched = true;
      for (const name of ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced', 'drawRangeElements']) {
        const draw = gl[name];
        if (typeof draw !== 'function') continue;
        gl[name] = function (...a) {
          const r = draw.apply(this, a);
          // A draw to the screen: read once the current task's script is done with the frame.
          if (!queued && state.sampling && this.getParameter(this.FRAMEBUFFER_BINDING) === null) {
            queued = true;
            queueMicrotask(() => { queued = false; if (state.sampling) read(this); });
          }
          return r;
        };
      }
    }
    return gl;
  };
}
