// Headless Chromium for the web tests, with a fresh profile, and a page that
// records every console error and uncaught exception.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumPath } from './env.mjs';

export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run',
  '--autoplay-policy=no-user-gesture-required',
];

// A browser context on a fresh user-data folder; close() removes the folder.
// Further context options (hasTouch, isMobile, deviceScaleFactor) pass through.
export async function launchBrowser({ viewport = { width: 1280, height: 800 }, ...options } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport,
    ...options,
  });
  return {
    context,
    async newPage() {
      const page = await context.newPage();
      return watchPage(page);
    },
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Adds page.kivraErrors: console errors and uncaught exceptions, as text.
export function watchPage(page) {
  const errors = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(`console.error: ${msg.text()} ${JSON.stringify(msg.location())}`);
  });
  page.on('pageerror', (err) => errors.push(`uncaught: ${err.stack || err.message || err}`));
  page.kivraErrors = errors;
  return page;
}

// Resolves after the page has drawn two more frames.
export function nextFrames(page, count = 2) {
  return page.evaluate((n) => new Promise((resolve) => {
    const step = () => (n-- <= 0 ? resolve() : requestAnimationFrame(step));
    requestAnimationFrame(step);
  }), count);
}
