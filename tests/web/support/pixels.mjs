// Reads colours of what the page shows: a screenshot, decoded inside the page.
export async function screenshotPixels(page, points) {
  const png = await page.screenshot({ type: 'png' });
  return page.evaluate(async ({ data, points }) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    return points.map(({ x, y }) => Array.from(g.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)));
  }, { data: png.toString('base64'), points });
}

// True when two RGB colours differ by at most `tolerance` in every channel.
export function near(actual, expected, tolerance = 24) {
  return actual.every((c, i) => Math.abs(c - expected[i]) <= tolerance);
}

// x positions along a row where the colour changes from `left` to `right`.
export async function findEdge(page, y, fromX, toX, left, right) {
  const points = [];
  for (let x = fromX; x <= toX; x++) points.push({ x, y });
  const colours = await screenshotPixels(page, points);
  for (let i = 1; i < colours.length; i++) {
    if (near(colours[i - 1], left, 60) && !near(colours[i], left, 60)) {
      // first pixel that is no longer `left`; the next few must reach `right`
      for (let k = i; k < Math.min(colours.length, i + 6); k++) if (near(colours[k], right, 60)) return fromX + i;
    }
  }
  return null;
}
