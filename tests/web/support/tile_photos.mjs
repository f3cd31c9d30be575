// Big test panoramas, made at test time (never stored in the repository):
//   gridPhoto(page)    8192 x 4096 (or the size given): four colours by yaw quarter (brighter
//                      above the horizon), a grid every 512 px, a label in each cell's top-left
//                      corner; at 16384 px wide also a patch of 1-px columns just below and left of straight ahead
//   smoothPhoto(page)  8192 x 4096: smooth colour waves and a red dot at yaw 0.4, pitch 0.2
//   linesPhoto(dir)    16384 x 8192 grey JPEG (vips) with a patch of 1-px black/white columns
//                      around the view straight ahead
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const GRID = { width: 8192, height: 4096 };
export const DOT = { yaw: 0.4, pitch: 0.2 };
export const LINES = { width: 16384, height: 8192, x: 7168, y: 3584, w: 2048, h: 1024 };

// Colour of the grid photo's background at a direction.
export function quarterColour(yaw, pitch) {
  const above = [[60, 60, 255], [255, 60, 60], [60, 255, 60], [255, 255, 60]];
  const below = [[0, 0, 160], [160, 0, 0], [0, 160, 0], [160, 160, 0]];
  const q = Math.min(3, Math.max(0, Math.floor((yaw + Math.PI) / (Math.PI / 2))));
  return pitch >= 0 ? above[q] : below[q];
}

async function canvasJpeg(page, kind, size, dot) {
  const base64 = await page.evaluate(async ({ kind, W, H, dot }) => {
    const c = new OffscreenCanvas(W, H);
    const g = c.getContext('2d');
    if (kind === 'grid') {
      const above = ['rgb(60,60,255)', 'rgb(255,60,60)', 'rgb(60,255,60)', 'rgb(255,255,60)'];
      const below = ['rgb(0,0,160)', 'rgb(160,0,0)', 'rgb(0,160,0)', 'rgb(160,160,0)'];
      for (let q = 0; q < 4; q++) {
        g.fillStyle = above[q]; g.fillRect(q * W / 4, 0, W / 4, H / 2);
        g.fillStyle = below[q]; g.fillRect(q * W / 4, H / 2, W / 4, H / 2);
      }
      g.fillStyle = '#000';
      for (let x = 0; x < W; x += 512) g.fillRect(x - 2, 0, 4, H);
      for (let y = 0; y < H; y += 512) g.fillRect(0, y - 2, W, 4);
      // Fine detail: 1-px black and white columns left of the view straight ahead.
      for (let x = W / 2 - 1024; W >= 16384 && x < W / 2 - 64; x += 2) {
        g.fillStyle = '#000'; g.fillRect(x, H / 2 + 64, 1, 384);
        g.fillStyle = '#fff'; g.fillRect(x + 1, H / 2 + 64, 1, 384);
      }
      g.fillStyle = '#000';
      g.font = 'bold 110px sans-serif';
      g.textBaseline = 'top';
      g.lineWidth = 8;
      for (let row = 0; row < H / 512; row++) {
        for (let col = 0; col < W / 512; col++) {
          const label = String.fromCharCode(65 + row) + (col + 1);
          g.strokeStyle = '#000'; g.strokeText(label, col * 512 + 24, row * 512 + 24);
          g.fillStyle = '#fff'; g.fillText(label, col * 512 + 24, row * 512 + 24);
        }
      }
    } else {
      const img = g.createImageData(W, H);
      const d = img.data;
      for (let v = 0; v < H; v++) {
        const pitch = (0.5 - (v + 0.5) / H) * Math.PI;
        for (let u = 0; u < W; u++) {
          const yaw = ((u + 0.5) / W - 0.5) * 2 * Math.PI;
          const i = (v * W + u) * 4;
          d[i] = 120 + 60 * Math.sin(yaw * 3);
          d[i + 1] = 120 + 60 * Math.sin(pitch * 4 + yaw);
          d[i + 2] = 120 + 60 * Math.cos(yaw * 2 - pitch * 3);
          d[i + 3] = 255;
        }
      }
      g.putImageData(img, 0, 0);
      g.fillStyle = 'rgb(255,0,0)';
      g.beginPath();
      g.arc((dot.yaw / (2 * Math.PI) + 0.5) * W, (0.5 - dot.pitch / Math.PI) * H, 7, 0, 2 * Math.PI);
      g.fill();
    }
    const blob = await c.convertToBlob({ type: 'image/jpeg', quality: 0.95 });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, { kind, W: size.width, H: size.height, dot });
  return Buffer.from(base64, 'base64');
}

export const gridPhoto = (page, size = GRID) => canvasJpeg(page, 'grid', size, DOT);
export const smoothPhoto = (page) => canvasJpeg(page, 'smooth', GRID, DOT);

export function linesPhoto(dir) {
  const v = (...args) => execFileSync('vips', args, { stdio: ['ignore', 'ignore', 'inherit'] });
  const f = (name) => path.join(dir, name);
  v('black', f('g.v'), String(LINES.width), String(LINES.height));
  v('linear', f('g.v'), f('grey.v'), '1', '128', '--uchar');
  v('xyz', f('xy.v'), String(LINES.w), String(LINES.h));
  v('extract_band', f('xy.v'), f('x.v'), '0');
  v('boolean_const', f('x.v'), f('odd.v'), 'and', '1');
  v('linear', f('odd.v'), f('pattern.v'), '255', '0', '--uchar');
  v('insert', f('grey.v'), f('pattern.v'), f('lines.v'), String(LINES.x), String(LINES.y));
  v('jpegsave', f('lines.v'), f('lines.jpg'), '--Q', '95');
  const data = fs.readFileSync(f('lines.jpg'));
  for (const name of ['g.v', 'grey.v', 'xy.v', 'x.v', 'odd.v', 'pattern.v', 'lines.v', 'lines.jpg']) fs.rmSync(f(name), { force: true });
  return data;
}
