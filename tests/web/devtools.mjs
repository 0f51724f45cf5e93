// SPDX-License-Identifier: MIT
// A headless Chromium serving the built page, spoken to over the DevTools
// protocol on a pipe (--remote-debugging-pipe: no port and no WebSocket, so
// that Debian's own nodejs needs nothing more). Every call has a deadline.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// `what` settles within `ms`, or the promise fails naming `label`.
export function within(ms, label, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${label}: no answer in ${ms} ms`)), ms);
  });
  return Promise.race([what, late]).finally(() => clearTimeout(timer));
}

// Serves `dir` on 127.0.0.1 and starts Chromium. close() undoes both.
export async function launch(dir, { callMs = 10000 } = {}) {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = join(dir, path === '/' ? 'index.html' : path.slice(1));
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}/`;

  const profile = await mkdtemp(join(tmpdir(), 'attractor-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
    `--user-data-dir=${profile}`, '--remote-debugging-pipe', 'about:blank'];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  const browser = spawn(process.env.CHROMIUM ?? 'chromium', args,
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  browser.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  const exited = new Promise((r) => browser.on('exit', r));

  const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];
  let id = 0, pending = Buffer.alloc(0);
  const waiting = new Map(), listeners = new Set();
  fromBrowser.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (let end; (end = pending.indexOf(0)) >= 0;) {
      const m = JSON.parse(pending.subarray(0, end).toString());
      pending = pending.subarray(end + 1);
      if (m.id && waiting.has(m.id)) {
        waiting.get(m.id)(m);
        waiting.delete(m.id);
      } else {
        for (const l of listeners) l(m);
      }
    }
  });
  exited.then(() => {
    for (const [, answer] of waiting) answer({ error: { message: `chromium exited: ${stderr}` } });
    waiting.clear();
  });

  // One protocol call, to the browser or to a page's session.
  const send = (method, params = {}, sessionId, ms = callMs) => within(ms, method,
    new Promise((resolve, reject) => {
      const n = ++id;
      waiting.set(n, (m) => (m.error ? reject(new Error(`${method}: ${m.error.message}`)) : resolve(m.result)));
      toBrowser.write(JSON.stringify({ id: n, method, params, sessionId }) + '\0');
    }));

  // A new tab on the page, with its errors collected as they happen.
  async function open({ width = 1024, height = 768, scale = 1, beforeLoad } = {}) {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const errors = [];
    const onEvent = (m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === 'Runtime.exceptionThrown')
        errors.push(m.params.exceptionDetails.exception?.description ??
                    m.params.exceptionDetails.text);
      else if (m.method === 'Runtime.consoleAPICalled' && m.params.type === 'error')
        errors.push(m.params.args.map((a) => a.value ?? a.description).join(' '));
      else if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error')
        errors.push(`${m.params.entry.text} ${m.params.entry.url ?? ''}`);
    };
    listeners.add(onEvent);
    const call = (method, params) => send(method, params, sessionId);
    await call('Runtime.enable');
    await call('Log.enable');
    await call('Page.enable');
    await call('Emulation.setDeviceMetricsOverride',
      { width, height, deviceScaleFactor: scale, mobile: false });
    if (beforeLoad) await call('Page.addScriptToEvaluateOnNewDocument', { source: beforeLoad });
    await call('Page.navigate', { url: base });

    const evaluate = async (expression) => {
      const r = await call('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
      if (r.exceptionDetails) throw new Error(`${expression.slice(0, 60)}: ${r.exceptionDetails.text}`);
      return r.result.value;
    };
    const key = async (k) => {
      await call('Input.dispatchKeyEvent', { type: 'keyDown', ...k });
      await call('Input.dispatchKeyEvent', { type: 'keyUp', ...k, text: undefined });
    };
    const close = async () => {
      listeners.delete(onEvent);
      await send('Target.closeTarget', { targetId }).catch(() => {});
    };
    return { call, evaluate, key, close, errors,
      reload: () => call('Page.reload', { ignoreCache: true }) };
  }

  async function close() {
    if (browser.exitCode === null) {
      await send('Browser.close', {}, undefined, 3000).catch(() => browser.kill());
      await within(5000, 'chromium exit', exited).catch(() => browser.kill('SIGKILL'));
    }
    server.close();
    // Chromium's helpers may still be writing the profile as they go.
    await rm(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }).catch(() => {});
  }

  // A call to the browser itself, not to a page, and its events.
  const browserCall = (method, params) => send(method, params);
  const on = (listener) => {
    const browserOnly = (m) => m.sessionId || listener(m);
    listeners.add(browserOnly);
    return () => listeners.delete(browserOnly);
  };

  return { open, close, call: browserCall, on };
}
