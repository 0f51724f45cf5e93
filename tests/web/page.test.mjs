// The viewer as a web page, in a real headless Chromium driven through the
// DevTools protocol: the picture compared pixel by pixel with the frame the
// native build draws, and the keys that end the run. Run with
// PAGE_DIR=build/web node --test tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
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

test('once final, the canvas holds exactly the frame the native build draws', { timeout: 60000 }, async () => {
  const page = await chromium.open();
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
    noErrors(page);
  } finally {
    await page.close();
  }
});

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
];

test('every key of the table ends the run with the cleared text screen; reloading runs it again', { timeout: 120000 }, async () => {
  const page = await chromium.open();
  try {
    for (const k of ending) {
      const before = await until(page, running);
      assert.ok(running(before), `${k.code}: running before the key: ${JSON.stringify(before)}`);
      await page.key(k);
      const c = await until(page, (c) => c.mode === 'text', 3000);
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

test('lone modifiers and PrtSc leave it running; a key then ends it', { timeout: 60000 }, async () => {
  const page = await chromium.open();
  try {
    assert.ok(running(await until(page, running)));
    for (const k of ignored) await page.key(k);
    await sleep(700);
    assert.equal((await page.evaluate(census)).mode, 'graphics', 'still running');
    await page.key(letter('a'));
    assert.equal((await until(page, (c) => c.mode === 'text', 3000)).mode, 'text');
    noErrors(page);
  } finally {
    await page.close();
  }
});
