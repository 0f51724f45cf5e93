// SPDX-License-Identifier: MIT
// The viewer as a web page, in a real headless Chromium driven through the
// DevTools protocol: the picture compared pixel by pixel with the frame the
// native build draws, and the keys that end the run. Run with
// PAGE_DIR=build/web node --test tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { launch, sleep } from './devtools.mjs';

const pageDir = process.env.PAGE_DIR;
let chromium, fixture;

before(async () => {
  assert.ok(pageDir, 'PAGE_DIR must name the built page');
  // The native build's final picture: its pixel count and hash, recorded
  // by the program beside it and checked against every native form.
  const text = await readFile(new URL('../final_frame/final_frame.txt', import.meta.url), 'utf8');
  fixture = Object.fromEntries(text.split('\n').filter((l) => l && l[0] !== '#')
    .map((l) => l.split(/\s+/)));
  chromium = await launch(pageDir);
});

after(async () => {
  await chromium?.close();
});

// The canvas's pixels as the adapter's palette indices (black 0, bright
// white 15, anything else -1), their counts and their FNV-1a hash, row
// after row, the same hash as the native tests'.
const census = `(() => {
  const c = document.getElementById('screen');
  if (!c || !document.body.dataset.mode) return null;
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let white = 0, black = 0, other = 0, h = 0xCBF29CE484222325n;
  const mask = (1n << 64n) - 1n;
  for (let i = 0; i < d.length; i += 4) {
    const rgb = d[i] << 16 | d[i + 1] << 8 | d[i + 2];
    const index = rgb === 0xFFFFFF ? 15 : rgb === 0 ? 0 : -1;
    if (index === 15) white++; else if (index === 0) black++; else other++;
    h = ((h ^ BigInt(index & 0xFF)) * 0x100000001B3n) & mask;
  }
  return { white, black, other, width: c.width, height: c.height,
           hash: h.toString(16).padStart(16, '0'), mode: document.body.dataset.mode };
})()`;

// The census once it satisfies `predicate`, or the last one after `ms`.
async function until(page, predicate, ms = 15000) {
  const end = Date.now() + ms;
  let last = {};
  while (Date.now() < end) {
    const now = await page.evaluate(census);
    if (now) last = now;
    if (now && predicate(now)) return now;
    await sleep(50);
  }
  return last;
}

const running = (c) => c.mode === 'graphics' && c.white > 0 && c.black > 0;

function noErrors(page) {
  assert.deepEqual(page.errors, [], 'the page reported errors');
}

// The browser as it is, and as one without wasm SIMD, where the page loads
// the program built without it.
const engines = [
  { name: 'with wasm SIMD', script: 'attractor.js' },
  { name: 'without wasm SIMD', script: 'attractor-scalar.js',
    beforeLoad: 'WebAssembly.validate = () => false;' },
];

for (const engine of engines) {
  test(`once final, the canvas holds exactly the frame the native build draws (${engine.name})`, { timeout: 180000 }, async () => {
    const page = await chromium.open({ beforeLoad: engine.beforeLoad });
    try {
      const c = await until(page, (c) => c.mode === 'graphics' && c.hash === fixture.frame_fnv1a64, 20000);
      assert.equal(c.mode, 'graphics');
      assert.equal(c.width, 320);
      assert.equal(c.height, 200);
      assert.equal(c.other, 0, 'only black and white');
      assert.equal(c.black, Number(fixture.black_pixels), `black pixels (the native frame after ${fixture.points} points)`);
      assert.equal(c.hash, fixture.frame_fnv1a64, 'the native frame, pixel for pixel');
      // And it stays so: the picture has nothing more to gain.
      await sleep(500);
      assert.equal((await page.evaluate(census)).hash, fixture.frame_fnv1a64);
      const scripts = await page.evaluate('[...document.scripts].map((s) => s.src.split("/").pop())');
      assert.ok(scripts.includes(engine.script), `loads ${engine.script}: ${scripts}`);
      noErrors(page);
    } finally {
      await page.close();
    }
  });
}

// Keys as Chromium's input layer takes them: the DOM code and key, the
// Windows virtual key code, and the text where the key types some.
const letter = (ch) => ({ key: ch, code: `Key${ch.toUpperCase()}`, text: ch,
  windowsVirtualKeyCode: ch.toUpperCase().charCodeAt(0) });
const digit = (d) => ({ key: d, code: `Digit${d}`, text: d, windowsVirtualKeyCode: 48 + Number(d) });
const fn = (n) => ({ key: `F${n}`, code: `F${n}`, windowsVirtualKeyCode: 111 + n });
const named = (key, vk, text) => ({ key, code: key, windowsVirtualKeyCode: vk, ...(text && { text }) });

const ending = [
  letter('a'), letter('q'), letter('z'), digit('0'), digit('5'), digit('9'),
  ...Array.from({ length: 12 }, (_, i) => fn(i + 1)),
  named('Escape', 27), named('Enter', 13, '\r'),
  named('ArrowUp', 38), named('ArrowDown', 40), named('ArrowLeft', 37), named('ArrowRight', 39),
  named('Tab', 9, '\t'), named('Backspace', 8),
  // With Ctrl, keys the PC gives a code of their own (LF, DEL): Ctrl, not
  // Alt, which gives them none.
  { ...named('Enter', 13), modifiers: 2 }, { ...named('Backspace', 8), modifiers: 2 },
];

// Whether the page kept the browser from acting on each key it was given
// (F5 would reload it, Tab move the focus), as seen after its own handler.
const watchDefaults = `(() => {
  window.prevented = [];
  addEventListener('keydown', (e) => prevented.push([e.code, e.defaultPrevented]));
})()`;

test('every key of the table ends the run with the cleared text screen; reloading runs it again', { timeout: 300000 }, async () => {
  const page = await chromium.open();
  try {
    for (const k of ending) {
      const before = await until(page, running);
      assert.ok(running(before), `${k.code}: running before the key: ${JSON.stringify(before)}`);
      await page.evaluate(watchDefaults);
      await page.key(k);
      assert.deepEqual(await page.evaluate('prevented'), [[k.code, true]], `${k.code}: its default action prevented`);
      const c = await until(page, (c) => c.mode === 'text', 10000);
      assert.equal(c.mode, 'text', `${k.code} ends the run`);
      assert.equal(c.width, 720);
      assert.equal(c.height, 400);
      assert.ok(c.black >= 720 * 400 - 9 * 2, `${k.code}: a cleared text screen: ${JSON.stringify(c)}`);
      noErrors(page);
      await page.reload();
    }
  } finally {
    await page.close();
  }
});

const ignored = [
  { key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16, modifiers: 8 },
  { key: 'Shift', code: 'ShiftRight', windowsVirtualKeyCode: 16, modifiers: 8 },
  { key: 'Control', code: 'ControlLeft', windowsVirtualKeyCode: 17, modifiers: 2 },
  { key: 'Alt', code: 'AltLeft', windowsVirtualKeyCode: 18, modifiers: 1 },
  { key: 'Meta', code: 'MetaLeft', windowsVirtualKeyCode: 91, modifiers: 4 },
  { key: 'PrintScreen', code: 'PrintScreen', windowsVirtualKeyCode: 44 },
];

test('lone modifiers and PrtSc leave it running; a key then ends it', { timeout: 180000 }, async () => {
  const page = await chromium.open();
  try {
    assert.ok(running(await until(page, running)));
    for (const k of ignored) await page.key(k);
    await sleep(700);
    assert.equal((await page.evaluate(census)).mode, 'graphics', 'still running');
    await page.key(letter('a'));
    assert.equal((await until(page, (c) => c.mode === 'text', 10000)).mode, 'text');
    noErrors(page);
  } finally {
    await page.close();
  }
});

// The view against the frame, device pixel by device pixel: each is the
// colour of the frame's pixel under its centre, or, where it straddles the
// edge between two of them, a blend of their colours. Also where the view
// lies, in device pixels.
const sharpness = `(() => {
  const view = document.getElementById('view'), frame = document.getElementById('screen');
  const w = view.width, h = view.height, fw = frame.width, fh = frame.height;
  const v = view.getContext('2d').getImageData(0, 0, w, h).data;
  const f = frame.getContext('2d').getImageData(0, 0, fw, fh).data;
  const dpr = devicePixelRatio, r = view.getBoundingClientRect();
  let wrong = 0, blended = 0, first = null, uneven = 0, firstUneven = null;
  const at = (x, y) => f[(y * fw + x) * 4];
  for (let y = 0; y < h; ++y) {
    const top = Math.floor(y * fh / h), bottom = Math.floor(((y + 1) * fh - 1) / h);
    const row = Math.min(fh - 1, Math.floor((y + 0.5) * fh / h));
    for (let x = 0; x < w; ++x) {
      const left = Math.floor(x * fw / w), right = Math.floor(((x + 1) * fw - 1) / w);
      const col = Math.min(fw - 1, Math.floor((x + 0.5) * fw / w));
      const got = v[(y * w + x) * 4];
      // Across an edge that cuts this device pixel well inside, between
      // pixels of two colours, only a blend keeps both pixels their size.
      const edge = (left + 1) * w / fw - x;
      if (left !== right && Math.min(edge, 1 - edge) >= 0.25 && at(left, row) !== at(right, row) &&
          (got === at(left, row) || got === at(right, row))) {
        if (uneven++ === 0) firstUneven = { x, y, got };
      }
      if (got === at(col, row)) continue;
      if (left !== right || top !== bottom) {
        const near = [at(left, top), at(right, top), at(left, bottom), at(right, bottom)];
        if (got >= Math.min(...near) && got <= Math.max(...near)) { blended++; continue; }
      }
      if (wrong++ === 0) first = { x, y, got, want: at(col, row) };
    }
  }
  return { w, h, wrong, blended, first, uneven, firstUneven, dpr, inner: [innerWidth, innerHeight],
           box: [r.left * dpr, r.top * dpr, r.width * dpr, r.height * dpr] };
})()`;

// Window sizes in CSS pixels and device pixel ratios: whole blocks, and
// sizes where the picture is scaled smoothly between them.
const screens = [
  { width: 1280, height: 800, scale: 1 },
  { width: 1280, height: 720, scale: 1.5 },
  { width: 1024, height: 768, scale: 1 },
  { width: 1366, height: 768, scale: 1 },
  { width: 960, height: 600, scale: 2 },
];

test('the picture is sharp in device pixels: the same size for every pixel, edges blended over one at most; it follows the window', { timeout: 300000 }, async () => {
  // One page through every size, as a window resized and moved between
  // screens of other pixel ratios.
  const page = await chromium.open(screens[0]);
  try {
    await until(page, (c) => c.hash === fixture.frame_fnv1a64, 20000);
    for (const s of screens) {
      await page.call('Emulation.setDeviceMetricsOverride',
        { width: s.width, height: s.height, deviceScaleFactor: s.scale, mobile: false });
      const device = [Math.round(s.width * s.scale), Math.round(s.height * s.scale)];
      let got;
      for (const end = Date.now() + 10000; Date.now() < end; await sleep(50)) {
        got = await page.evaluate(sharpness);
        if (got.inner[0] === s.width && got.box[1] * 2 + got.h > device[1] - 2 && got.h <= device[1] &&
            got.box[0] * 2 + got.w > device[0] - 2 && got.w <= device[0]) break;
      }
      const what = `${s.width} x ${s.height} at ${s.scale}: ${JSON.stringify(got)}`;
      // The view's pixels are the screen's: its box in device pixels is its
      // size, on whole device pixels, centred and 4:3 within the window.
      // (Layout keeps 1/64 of a CSS pixel: a few hundredths of a device pixel.)
      for (const n of got.box) assert.ok(Math.abs(n - Math.round(n)) < 0.05, what);
      assert.ok(Math.abs(got.box[2] - got.w) < 0.05 && Math.abs(got.box[3] - got.h) < 0.05, what);
      assert.ok(got.w <= device[0] && got.h <= device[1], what);
      assert.ok(Math.abs(got.box[0] * 2 + got.w - device[0]) <= 1, `centred: ${what}`);
      assert.ok(Math.abs(got.box[1] * 2 + got.h - device[1]) <= 1, `centred: ${what}`);
      assert.ok(Math.abs(got.w / got.h / (4 / 3) - 1) < 0.05, `4:3: ${what}`);
      assert.equal(got.wrong, 0, `every device pixel the frame's: ${what}`);
      assert.equal(got.uneven, 0, `no pixel wider than the next: ${what}`);
      // Whole blocks blend nothing; a smooth scale blends only at edges.
      if (got.w % 320 === 0 && got.h % 200 === 0) assert.equal(got.blended, 0, what);
      if (process.env.SHOW_SHARPNESS) console.log(what);
    }
    noErrors(page);
  } finally {
    await page.close();
  }
});

// A PNG's pixels as RGB, read here rather than by the browser that wrote
// it: chunks, inflate, and the five row filters, for 8-bit RGB, RGBA and
// indexed images.
function decodePng(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'a PNG signature');
  let at = 8, width, height, type, palette, data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), name = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      type = body[9];
      assert.equal(body[12], 0, 'not interlaced');
    } else if (name === 'PLTE') palette = body;
    else if (name === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const channels = { 2: 3, 3: 1, 6: 4 }[type];
  assert.ok(channels, `colour type ${type}`);
  const raw = inflateSync(Buffer.concat(data)), stride = width * channels;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + x] = (line[x] + predicted) & 0xFF;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i)
    for (let k = 0; k < 3; ++k)
      rgb[i * 3 + k] = type === 3 ? palette[rows[i] * 3 + k] : rows[i * channels + k];
  return { width, height, rgb };
}

test('Print Screen offers the picture as a PNG download, the frame in blocks of 5 x 6, and the run goes on', { timeout: 180000 }, async () => {
  const dir = await mkdtemp(join(tmpdir(), 'attractor-downloads-'));
  const page = await chromium.open();
  let unlisten;
  try {
    // Saved under names of the browser's own, the page's told by events.
    const downloads = new Map();
    unlisten = chromium.on((m) => {
      if (m.method === 'Browser.downloadWillBegin')
        downloads.set(m.params.guid, { name: m.params.suggestedFilename });
      else if (m.method === 'Browser.downloadProgress' && m.params.state === 'completed')
        downloads.get(m.params.guid).done = true;
    });
    await chromium.call('Browser.setDownloadBehavior',
      { behavior: 'allowAndName', downloadPath: dir, eventsEnabled: true });
    await until(page, (c) => c.hash === fixture.frame_fnv1a64, 20000);
    const frame = await page.evaluate(`[...document.getElementById('screen').getContext('2d')
      .getImageData(0, 0, 320, 200).data]`);
    // A press, then a release alone, as systems that keep the press give it.
    const prtsc = { key: 'PrintScreen', code: 'PrintScreen', windowsVirtualKeyCode: 44 };
    await page.key(prtsc);
    await page.call('Input.dispatchKeyEvent', { type: 'keyUp', ...prtsc });
    const done = () => [...downloads].filter(([, d]) => d.done);
    for (const end = Date.now() + 10000; Date.now() < end && done().length < 2;) await sleep(50);
    assert.equal(done().length, 2, `downloads: ${JSON.stringify([...downloads])}`);
    const files = done().map(([guid]) => guid);
    for (const [, d] of done()) assert.match(d.name, /^attractor-\d{4}-\d{2}-\d{2}-\d{6}\.png$/);
    for (const name of files) {
      const png = decodePng(await readFile(join(dir, name)));
      assert.equal(png.width, 1600);
      assert.equal(png.height, 1200);
      let wrong = 0;
      for (let y = 0; y < 1200; ++y)
        for (let x = 0; x < 1600; ++x) {
          const i = (y * 1600 + x) * 3, j = (Math.floor(y / 6) * 320 + Math.floor(x / 5)) * 4;
          wrong += png.rgb[i] !== frame[j] || png.rgb[i + 1] !== frame[j + 1] || png.rgb[i + 2] !== frame[j + 2];
        }
      assert.equal(wrong, 0, `${name}: pixels unlike the frame's`);
    }
    assert.equal((await page.evaluate(census)).mode, 'graphics', 'still running');
    noErrors(page);
  } finally {
    unlisten?.();
    await page.close();
    await rm(dir, { recursive: true, force: true });
  }
});

// A pixel ratio no screen has (the browser's word for it, however large):
// the view stays within the largest side a screen has, 16384, centred.
test('an absurd pixel ratio leaves the view within what a screen has', { timeout: 180000 }, async () => {
  const page = await chromium.open({ width: 1280, height: 800, scale: 30 });
  try {
    await until(page, running);
    let got;
    for (const end = Date.now() + 10000; Date.now() < end; await sleep(50)) {
      got = await page.evaluate(`(() => { const v = document.getElementById('view');
        return { w: v.width, h: v.height, dpr: devicePixelRatio }; })()`);
      if (got.w > 0 && got.dpr === 30) break;
    }
    assert.equal(got.dpr, 30, 'the ratio as emulated');
    assert.ok(got.w <= 16384 && got.h <= 16384 && got.w > 0, JSON.stringify(got));
    assert.ok(Math.abs(got.w / got.h / (4 / 3) - 1) < 0.05, JSON.stringify(got));
    noErrors(page);
  } finally {
    await page.close();
  }
});
