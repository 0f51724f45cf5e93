// SPDX-License-Identifier: MIT
// Measures the web page in a headless Chromium, in both its forms: with wasm
// SIMD (lines beginning "simd") and as a browser without it runs it (lines
// beginning "scalar"), their loads taken in turns, best of five each:
//   white to final ms     from the first white frame on the canvas to the
//                         complete picture
//   loop ns/point         the loop's time over that stretch per point,
//                         yields to the browser included
//   resting script %      the page's script time over two seconds once the
//                         picture is final, as a share of the wall time
// Run with: node bench/web.mjs [build/web]
import { readFile } from 'node:fs/promises';
import { launch, sleep } from '../tests/web/devtools.mjs';

const dir = process.argv[2] ?? 'build/web';
const text = await readFile(new URL('../tests/final_frame/final_frame.txt', import.meta.url), 'utf8');
const finalBlack = Number(/^black_pixels (\d+)$/m.exec(text)[1]);

// Before the page's own script: note the time and the program's progress
// at each frame the page puts on the canvas. The picture only gains black
// pixels, so the final one is the first with as many as the final frame.
const hook = `(() => {
  const frames = window.frameLog = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    const t = performance.now();
    put.call(this, image, ...rest);
    const d = image.data;
    let white = 0, black = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] === 255) white++; else if (d[i] === 0) black++;
    }
    frames.push({ t, white, black, points: window.Module?.keyboardTests ?? 0 });
  };
})()`;

const chromium = await launch(dir);
async function load(beforeLoad) {
  const page = await chromium.open({ beforeLoad });
  let log = [];
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    log = await page.evaluate('window.frameLog ?? []');
    if (log.some((f) => f.black === finalBlack)) break;
    await sleep(50);
  }
  const white = log.find((f) => f.white > 0);
  const final = log.find((f) => f.black === finalBlack);
  if (!white || !final) throw new Error('the picture never became final');
  // The script's share of two seconds once final.
  const script = async () => {
    const { metrics } = await page.call('Performance.getMetrics');
    return metrics.find((m) => m.name === 'ScriptDuration').value;
  };
  await page.call('Performance.enable');
  const before = await script(), t0 = Date.now();
  await sleep(2000);
  const resting = (await script() - before) / ((Date.now() - t0) / 1000) * 100;
  if (page.errors.length) throw new Error(`page errors: ${page.errors.join('; ')}`);
  await page.close();
  return {
    ms: final.t - white.t,
    ns: (final.t - white.t) * 1e6 / (final.points - white.points),
    frames: log.length,
    resting,
  };
}

function report(prefix, runs) {
  for (const [i, r] of runs.entries())
    console.log(`${prefix}load ${i + 1}: white to final ${r.ms.toFixed(1)} ms, ` +
                `${r.ns.toFixed(1)} ns/point, ${r.frames} frames, resting script ${r.resting.toFixed(2)} %`);
  const best = runs.reduce((a, b) => (b.ms < a.ms ? b : a));
  console.log(`${prefix}white to final ms ${best.ms.toFixed(1)}`);
  console.log(`${prefix}loop ns/point ${Math.min(...runs.map((r) => r.ns)).toFixed(1)}`);
  console.log(`${prefix}resting script % ${Math.min(...runs.map((r) => r.resting)).toFixed(2)}`);
}

const forms = [
  { prefix: 'simd ', beforeLoad: hook, runs: [] },
  { prefix: 'scalar ', beforeLoad: hook + ';\nWebAssembly.validate = () => false;', runs: [] },
];
try {
  for (let i = 0; i < 5; ++i)
    for (const form of forms) form.runs.push(await load(form.beforeLoad));
  for (const form of forms) report(form.prefix, form.runs);
} finally {
  await chromium.close();
}
