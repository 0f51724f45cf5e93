// The viewer as a web page, in a real headless Chromium driven through the
// DevTools protocol. Run with: node --experimental-websocket --test
// (PAGE_DIR names the built page's folder.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, extname } from 'node:path';

const pageDir = process.env.PAGE_DIR;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

let server, base, browser, profile, devtools;

before(async () => {
  assert.ok(pageDir, 'PAGE_DIR must name the built page');
  server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = join(pageDir, path === '/' ? 'index.html' : path.slice(1));
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}/`;

  profile = await mkdtemp(join(tmpdir(), 'attractor-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
    `--user-data-dir=${profile}`, '--remote-debugging-port=0',
    '--window-size=1024,768', 'about:blank'];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  browser = spawn(process.env.CHROMIUM ?? 'chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  devtools = await new Promise((resolve, reject) => {
    let text = '';
    browser.stderr.on('data', (d) => {
      text += d;
      const m = text.match(/DevTools listening on (ws:\/\/\S+)/);
      if (m) resolve(m[1]);
    });
    browser.on('exit', () => reject(new Error(`chromium exited: ${text}`)));
  });
});

after(async () => {
  if (browser && browser.exitCode === null) {
    const gone = new Promise((r) => browser.on('exit', r));
    browser.kill();
    await gone;
  }
  server?.close();
  // Chromium's helpers may still be writing the profile as they go.
  if (profile)
    await rm(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
      .catch(() => {});
});

// One tab, spoken to over the DevTools protocol.
async function openPage() {
  const port = new URL(devtools).port;
  const target = await (await fetch(`http://127.0.0.1:${port}/json/new?${base}`, { method: 'PUT' })).json();
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((r) => ws.addEventListener('open', r));
  let id = 0;
  const waiting = new Map();
  ws.addEventListener('message', (e) => {
    const m = JSON.parse(e.data);
    if (m.id && waiting.has(m.id)) {
      waiting.get(m.id)(m);
      waiting.delete(m.id);
    }
  });
  const send = (method, params = {}) => new Promise((resolve, reject) => {
    const n = ++id;
    waiting.set(n, (m) => (m.error ? reject(new Error(m.error.message)) : resolve(m.result)));
    ws.send(JSON.stringify({ id: n, method, params }));
  });
  const evaluate = async (expression) =>
    (await send('Runtime.evaluate', { expression, returnByValue: true })).result.value;
  const key = async (k) => {
    for (const type of ['keyDown', 'keyUp'])
      await send('Input.dispatchKeyEvent', { type, ...k });
  };
  const close = async () => {
    ws.close();
    await fetch(`http://127.0.0.1:${port}/json/close/${target.id}`);
  };
  return { evaluate, key, close };
}

// Counts of the canvas's pixels: white, black and other.
const census = `(() => {
  const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let white = 0, black = 0, other = 0;
  for (let i = 0; i < d.length; i += 4) {
    const s = d[i] + d[i + 1] + d[i + 2];
    if (s === 765) white++; else if (s === 0) black++; else other++;
  }
  return { white, black, other, width: c.width, height: c.height,
           mode: document.body.dataset.mode };
})()`;

async function until(page, predicate, ms = 15000) {
  const end = Date.now() + ms;
  let last = {};
  while (Date.now() < end) {
    // Undefined until the page has loaded its canvas.
    const now = await page.evaluate(census);
    if (now) last = now;
    if (now && predicate(now)) return now;
    await sleep(100);
  }
  return last;
}

const A = { key: 'a', code: 'KeyA', text: 'a', windowsVirtualKeyCode: 65 };
const F1 = { key: 'F1', code: 'F1', windowsVirtualKeyCode: 112 };
const SHIFT = { key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16, modifiers: 8 };

test('the canvas shows the attractor, black on white, at 320 x 200', async () => {
  const page = await openPage();
  // First the black screen of the mode switch, then white, then the orbit.
  const c = await until(page, (c) => c.mode === 'graphics' &&
    c.white > 0.6 * 64000 && c.black > 0.03 * 64000);
  assert.equal(c.mode, 'graphics');
  assert.equal(c.width, 320);
  assert.equal(c.height, 200);
  assert.equal(c.other, 0);
  assert.ok(c.white > 0.6 * 64000, `white ${c.white}`);
  assert.ok(c.black > 0.03 * 64000, `black ${c.black}`);
  // The canvas is as large as the window allows at 4:3, and centred.
  const [w, h, x, y, vw, vh] = await page.evaluate(`(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return [r.width, r.height, r.left, r.top, innerWidth, innerHeight]; })()`);
  assert.ok(Math.abs(w - Math.min(vw, vh * 4 / 3)) < 1, `${w} x ${h} in ${vw} x ${vh}`);
  assert.ok(Math.abs(w * 3 / 4 - h) < 1);
  assert.ok(Math.abs(x - (vw - w) / 2) < 1 && Math.abs(y - (vh - h) / 2) < 1);
  await page.close();
});

test('a lone Shift leaves it running; a key then ends the run', async () => {
  const page = await openPage();
  await until(page, (c) => c.mode === 'graphics' && c.white > 0 && c.black > 0);
  await page.key(SHIFT);
  await sleep(700);
  assert.equal((await page.evaluate(census)).mode, 'graphics');
  await page.key(A);
  const c = await until(page, (c) => c.mode === 'text');
  assert.equal(c.mode, 'text');
  assert.equal(c.width, 720);
  assert.equal(c.height, 400);
  assert.ok(c.black >= 720 * 400 - 9 * 2, `a cleared text screen: ${JSON.stringify(c)}`);
  await page.close();
});

test('an extended key ends the run, and reloading runs it again', async () => {
  const page = await openPage();
  await until(page, (c) => c.mode === 'graphics' && c.white > 0 && c.black > 0);
  await page.key(F1);
  assert.equal((await until(page, (c) => c.mode === 'text')).mode, 'text');
  await page.evaluate('location.reload()');
  await sleep(300);
  const c = await until(page, (c) => c.mode === 'graphics' && c.white > 0 && c.black > 0);
  assert.equal(c.mode, 'graphics');
  await page.close();
});

test('once the picture is final a key still ends the run', async () => {
  // After its orbit repeats the program waits for a key with the page idle,
  // and the page must wake it.
  const fixture = await readFile(new URL('../final_frame/final_frame.txt', import.meta.url), 'utf8');
  const black = Number(fixture.match(/^black_pixels (\d+)$/m)[1]);
  const page = await openPage();
  const c = await until(page, (c) => c.mode === 'graphics' && c.black === black, 60000);
  assert.equal(c.black, black);
  await sleep(500);
  await page.key(F1);
  assert.equal((await until(page, (c) => c.mode === 'text')).mode, 'text');
  await page.close();
});
