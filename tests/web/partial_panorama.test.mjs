// A partial photo sphere (a phone's panorama that covers part of the sphere, with
// its place written into the photo as XMP GPano) in the built tour: the photo is
// where its metadata puts it, the rest is neutral grey.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser, nextFrames } from './support/browser.mjs';
import { screenshotPixels, near } from './support/pixels.mjs';
import { makeProject, buildProject, openTour } from './support/tour.mjs';

const WIDTH = 1000;
const HEIGHT = 700;
const RED = [220, 30, 30];
const GREEN = [30, 200, 40];
const GREY = [128, 128, 128];

// 1024 × 512 pixels lying at (512, 256) of a full panorama of 2048 × 1024: it covers
// yaw -90..90 and pitch 45..-45; red with a green patch at yaw 45..90.
function partialPhoto(file) {
  execFileSync('convert', ['-size', '1024x512', 'xc:rgb(220,30,30)', '-fill', 'rgb(30,200,40)',
    '-draw', 'rectangle 768,0 1023,511', '-quality', '95', file]);
  execFileSync('exiftool', ['-q', '-overwrite_original',
    '-XMP-GPano:ProjectionType=equirectangular',
    '-XMP-GPano:FullPanoWidthPixels=2048', '-XMP-GPano:FullPanoHeightPixels=1024',
    '-XMP-GPano:CroppedAreaImageWidthPixels=1024', '-XMP-GPano:CroppedAreaImageHeightPixels=512',
    '-XMP-GPano:CroppedAreaLeftPixels=512', '-XMP-GPano:CroppedAreaTopPixels=256', file]);
  return fs.readFileSync(file);
}

let browser;
let tour;
let buildOutput;

before(async () => {
  browser = await launchBrowser({ viewport: { width: WIDTH, height: HEIGHT } });
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-partial-'));
  const photo = partialPhoto(path.join(scratch, 'sphere.jpg'));
  fs.rmSync(scratch, { recursive: true, force: true });
  const folder = makeProject({
    document: {
      title: 'Partial',
      panoramas: [{ panofile: 'sphere.jpg', hotspots: [] }],
      threedeescenes: [],
      tourmap: '',
      settings: { description: '', loadingtext: 'Loading...', firstpanorama: 'sphere.jpg' },
    },
    files: { 'panoramas/sphere.jpg': photo },
  });
  buildOutput = buildProject(folder);
  tour = await openTour(browser, folder);
});

after(async () => {
  if (tour) await tour.close();
  if (browser) await browser.close();
});

// Turns the view (degrees) and reads the colour at the centre of the screen once
// the tiles it needs are sharp.
async function centreAt(yaw, pitch) {
  const page = tour.page;
  await page.evaluate(({ yaw, pitch }) => {
    controls.lookAt(yaw * Math.PI / 180, pitch * Math.PI / 180);
    controls.zoomTo(60);
    kivraPlayer.requestRender();
  }, { yaw, pitch });
  await nextFrames(page, 2);
  await page.waitForFunction(() => { const t = kivraPlayer.tiles(); return !t || t.sharp; }, null, { timeout: 60000 });
  await nextFrames(page, 3);
  const [colour] = await screenshotPixels(page, [{ x: WIDTH / 2, y: HEIGHT / 2 }]);
  return colour;
}

test('the partial photo sphere lies where its metadata puts it, on neutral grey', async () => {
  assert.ok(await tour.page.evaluate(() => kivraPlayer.tiles() !== null), 'shown from its padded tiles');
  const cases = [
    { yaw: 0, pitch: 0, colour: RED },
    { yaw: -60, pitch: 30, colour: RED },
    { yaw: 67, pitch: -20, colour: GREEN },
    { yaw: 180, pitch: 0, colour: GREY },
    { yaw: -120, pitch: 0, colour: GREY },
    { yaw: 0, pitch: 70, colour: GREY },
    { yaw: 30, pitch: -70, colour: GREY },
  ];
  for (const c of cases) {
    const seen = await centreAt(c.yaw, c.pitch);
    assert.ok(near(seen, c.colour, 30), `yaw ${c.yaw}, pitch ${c.pitch}: ${seen} is not ${c.colour}`);
  }
  // Looking at the green patch's lower edge, the photo's lower edge and the grey below.
  await centreAt(60, -30);
  const shots = process.env.KIVRA_SHOTS_DIR;
  if (shots) await tour.page.screenshot({ path: path.join(shots, 'partial-panorama.png') });
});

test('the build reports nothing wrong with a photo whose metadata fits', () => {
  assert.doesNotMatch(buildOutput, /stretched over the whole sphere/);
});
