// `kivra serve` as a process: its URL on the first line, the folder served,
// a clean stop on SIGINT/SIGTERM; and a browser seeking in served media.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const KIVRA = process.env.KIVRA_BIN;

function makeFolder() {
  const dir = mkdtempSync(path.join(tmpdir(), 'kivra-serve-'));
  writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>tour</title><p>tour page</p>');
  mkdirSync(path.join(dir, 'panoramas'));
  writeFileSync(path.join(dir, 'panoramas', 'Hall One.jpg'), 'jpeg bytes');
  return dir;
}

// Starts `kivra serve` and resolves with the child and the URL of its first line.
function startServe(args) {
  const child = spawn(KIVRA, ['serve', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const newline = out.indexOf('\n');
      if (newline >= 0) resolve({ child, url: out.slice(0, newline) });
    });
    child.on('exit', (code) => reject(new Error(`kivra serve exited with ${code}: ${err}`)));
  });
}

function exitOf(child) {
  return new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
}

function freePort() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

test('serves the folder and stops cleanly on SIGINT and SIGTERM', async () => {
  const dir = makeFolder();
  try {
    for (const signal of ['SIGINT', 'SIGTERM']) {
      const { child, url } = await startServe([dir]);
      assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);

      const index = await fetch(url);
      assert.equal(index.status, 200);
      assert.equal(index.headers.get('content-type'), 'text/html; charset=utf-8');
      assert.match(await index.text(), /tour page/);

      const image = await fetch(url + 'panoramas/Hall%20One.jpg', { headers: { Range: 'bytes=0-3' } });
      assert.equal(image.status, 206);
      assert.equal(image.headers.get('content-range'), 'bytes 0-3/10');
      assert.equal(await image.text(), 'jpeg');

      const missing = await fetch(url + 'panoramas');
      assert.equal(missing.status, 404);
      assert.equal(await missing.text(), '404 Not Found: /panoramas');

      const exited = exitOf(child);
      child.kill(signal);
      assert.deepEqual(await exited, { code: 0, signal: null });
      await assert.rejects(fetch(url), 'the server still answers after it stopped');
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('serves on the port it is given', async () => {
  const dir = makeFolder();
  try {
    const port = await freePort();
    const { child, url } = await startServe([dir, '--port', String(port)]);
    assert.equal(url, `http://127.0.0.1:${port}/`);
    assert.equal((await fetch(url)).status, 200);
    const exited = exitOf(child);
    child.kill('SIGINT');
    assert.equal((await exited).code, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('refuses bad arguments', () => {
  const cases = [
    { args: [], code: 2, stderr: /Usage: kivra serve <project-folder> \[--port N\]/ },
    { args: ['/no/such/folder/anywhere'], code: 1, stderr: /no such folder/ },
    { args: [tmpdir(), '--port', 'http'], code: 2, stderr: /not a port number/ },
    { args: [tmpdir(), '--port', '70000'], code: 2, stderr: /not a port number/ },
    { args: [tmpdir(), '--port'], code: 2, stderr: /--port needs a number/ },
  ];
  for (const c of cases) {
    const run = spawnSync(KIVRA, ['serve', ...c.args], { encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, c.code, `${c.args.join(' ')}: ${run.stderr}`);
    assert.match(run.stderr, c.stderr);
    assert.equal(run.stdout, '');
  }
});

// 8 kHz mono 16-bit PCM.
function wavFile(seconds) {
  const rate = 8000;
  const samples = rate * seconds;
  const bytes = Buffer.alloc(44 + samples * 2);
  bytes.write('RIFF', 0);
  bytes.writeUInt32LE(36 + samples * 2, 4);
  bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 2, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36);
  bytes.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) bytes.writeInt16LE(Math.round(8000 * Math.sin(i / 10)), 44 + i * 2);
  return bytes;
}

test('a browser can seek in served media', async () => {
  const dir = makeFolder();
  mkdirSync(path.join(dir, 'audios'));
  writeFileSync(path.join(dir, 'audios', 'guide.wav'), wavFile(600));
  writeFileSync(path.join(dir, 'player.html'),
    '<!doctype html><audio id="a" preload="auto" src="audios/guide.wav"></audio>');
  const { child, url } = await startServe([dir]);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    const answers = [];
    page.on('response', (r) => {
      if (r.url().endsWith('.wav')) answers.push({ range: r.request().headers().range, status: r.status() });
    });
    await page.goto(url + 'player.html');
    const result = await page.evaluate(async () => {
      const audio = document.getElementById('a');
      if (audio.readyState < 1) await new Promise((r) => audio.addEventListener('loadedmetadata', r, { once: true }));
      const seeked = new Promise((r) => audio.addEventListener('seeked', r, { once: true }));
      audio.currentTime = 500;
      await seeked;
      return {
        duration: audio.duration,
        seekableEnd: audio.seekable.length ? audio.seekable.end(0) : 0,
        currentTime: audio.currentTime,
      };
    });
    assert.ok(Math.abs(result.duration - 600) < 0.5, `duration ${result.duration}`);
    assert.ok(result.seekableEnd > 599, `seekable to ${result.seekableEnd}`);
    assert.ok(Math.abs(result.currentTime - 500) < 0.5, `current time ${result.currentTime}`);
    // The seek was answered with a part from the middle of the file, not the whole file again.
    assert.ok(answers.some((a) => /^bytes=[1-9]/.test(a.range ?? '') && a.status === 206),
      `answers: ${JSON.stringify(answers)}`);
  } finally {
    await browser.close();
    const exited = exitOf(child);
    child.kill('SIGINT');
    assert.equal((await exited).code, 0);
    rmSync(dir, { recursive: true, force: true });
  }
});
