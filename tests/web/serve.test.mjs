// `kivra serve` as a process: its URL on the first line, the folder served,
// a clean stop on SIGINT/SIGTERM; and a browser seeking in served media.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, symlinkSync } from 'node:fs';
import { createServer, connect } from 'node:net';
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

// Sends `text` as written and resolves with everything answered until the server closes.
function rawExchange(port, text) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
    socket.end(text);
  });
}

function statusOf(answer) {
  const match = /^HTTP\/1\.1 (\d{3}) /.exec(answer);
  return match ? Number(match[1]) : 0;
}

test('answers only its own address, lets no other page read, keeps to the folder', async () => {
  const dir = makeFolder();
  const outside = mkdtempSync(path.join(tmpdir(), 'kivra-outside-'));
  writeFileSync(path.join(outside, 'secret.txt'), 'secret');
  symlinkSync(path.join(outside, 'secret.txt'), path.join(dir, 'link.txt'));
  writeFileSync(path.join(dir, '.index.html.tmp-4242-0'), 'half written');
  writeFileSync(path.join(dir, 'a\\b.txt'), 'backslash');
  const { child, url } = await startServe([dir]);
  const port = Number(new URL(url).port);
  try {
    const get = (target, headers) =>
      rawExchange(port, `GET ${target} HTTP/1.1\r\n${headers}Connection: close\r\n\r\n`);
    const cases = [
      { target: '/index.html', headers: `Host: 127.0.0.1:${port}\r\n`, status: 200 },
      { target: '/index.html', headers: `Host: localhost:${port}\r\n`, status: 200 },
      { target: '/index.html', headers: `Host: evil.example:${port}\r\n`, status: 403 },
      { target: '/index.html', headers: 'Host: 127.0.0.1\r\n', status: 403 },
      { target: '/index.html', headers: '', status: 403 },
      { target: '/link.txt', headers: `Host: 127.0.0.1:${port}\r\n`, status: 403 },
      { target: '/.index.html.tmp-4242-0', headers: `Host: 127.0.0.1:${port}\r\n`, status: 404 },
      { target: '/a%5Cb.txt', headers: `Host: 127.0.0.1:${port}\r\n`, status: 200, body: 'backslash' },
      { target: '/index.html', headers: `Host: 127.0.0.1:${port}\r\nX-Big: ${'x'.repeat(70 * 1024)}\r\n`, status: 431 },
    ];
    for (const c of cases) {
      const answer = await get(c.target, c.headers);
      assert.equal(statusOf(answer), c.status, `${c.target} ${c.headers.slice(0, 60)}: ${answer.slice(0, 120)}`);
      assert.doesNotMatch(answer, /secret|half written/);
      if (c.body) assert.ok(answer.endsWith('\r\n\r\n' + c.body), answer);
    }

    // A page of another site may not read answers; no "*" for anyone.
    const page = await fetch(url + 'index.html', { headers: { Origin: 'http://evil.example' } });
    assert.equal(page.status, 200);
    assert.equal(page.headers.get('access-control-allow-origin'), null);

    // A range of an unknown unit is ignored.
    const whole = await fetch(url + 'panoramas/Hall%20One.jpg', { headers: { Range: 'items=0-1' } });
    assert.equal(whole.status, 200);
    assert.equal(await whole.text(), 'jpeg bytes');
  } finally {
    const exited = exitOf(child);
    child.kill('SIGINT');
    assert.equal((await exited).code, 0);
    rmSync(dir, { recursive: true, force: true });
    rmSync(outside, { recursive: true, force: true });
  }
});

test('stalled and idle clients do not keep others waiting', async () => {
  const dir = makeFolder();
  const { child, url } = await startServe([dir]);
  const port = Number(new URL(url).port);
  const sockets = [];
  let timer;
  try {
    // 200 connections: half send a request head one byte a second, half send nothing.
    for (let i = 0; i < 200; i++) {
      const socket = connect(port, '127.0.0.1');
      socket.on('error', () => {});
      socket.closedByServer = false;
      socket.on('close', () => { socket.closedByServer = true; });
      await new Promise((resolve) => socket.once('connect', resolve));
      sockets.push(socket);
    }
    const head = `GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${'s'.repeat(64)}`;
    let sent = 0;
    const drip = () => {
      for (let i = 0; i < sockets.length; i += 2) sockets[i].write(head[sent]);
      sent++;
    };
    drip();
    await new Promise((resolve) => {
      timer = setInterval(() => { if (sent < 4) drip(); }, 1000);
      setTimeout(resolve, 1500);
    });

    // A generous timeout: a server whose threads the others hold answers late or never.
    const response = await fetch(url + 'index.html', { signal: AbortSignal.timeout(10000) });
    assert.equal(response.status, 200);
    assert.match(await response.text(), /tour page/);
    assert.equal(sockets.filter((s) => s.closedByServer).length, 0, 'stalled connections were dropped');
  } finally {
    clearInterval(timer);
    for (const socket of sockets) socket.destroy();
    const exited = exitOf(child);
    child.kill('SIGINT');
    assert.equal((await exited).code, 0);
    rmSync(dir, { recursive: true, force: true });
  }
});
