// The app's own preview server as a process: `kivra serve <folder>`, which prints
// its URL on the first line and stops cleanly on SIGTERM.
import { spawn } from 'node:child_process';
import { kivraBin } from './env.mjs';

export function startKivraServer(folder) {
  const child = spawn(kivraBin, ['serve', folder], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const newline = out.indexOf('\n');
      if (newline < 0) return;
      let url = out.slice(0, newline).trim();
      if (!url.endsWith('/')) url += '/';
      resolve({
        url,
        async close() {
          if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
          await exited;
        },
      });
    });
    exited.then(({ code, signal }) => reject(new Error(`kivra serve ended (${code ?? signal}): ${err}`)));
  });
}
