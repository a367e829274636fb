// Opens each output of a real run in the viewer that docs/outputs.md shows, and checks that
// the viewer shows the run's own names: the profiles and the trace in speedscope (a web
// page, in Chromium driven headless), the test log as text. An output that the viewer
// cannot read, or reads as empty, fails. With --pictures DIR it also saves a picture of
// each output as the viewer shows it, DIR/NAME.png (tools/outputs-pictures.sh).
//
//   node open_outputs.mjs --tests EXE --lock-waits EXE [--pictures DIR] [--keep DIR]
//
// The run: the test executable with every output flag, checking a long -test.run pattern
// once per -test.cpu entry, which gives its CPU and allocation profiles samples in the
// harness and RE2 (a run of the empty registry alone takes too little CPU time and memory
// to be sampled). Its own run takes no contended lock, so the blocking and contention
// profiles come from lock_waits (tests/docs/lock_waits_main.cc), whose threads wait for a
// held lock through the platform's profiled mutex.

import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const SPEEDSCOPE = join(here, 'node_modules/speedscope/dist/release/index.html');
const CHROMIUM = '/usr/bin/chromium';
// No network on the test machines: these keep Chromium from trying to reach any.
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // speedscope draws with WebGL, which a machine without a GPU gets from the software
  // renderer only when asked.
  '--enable-unsafe-swiftshader',
];

// Each output: the file, how it is opened, the names the viewer must show (each within a
// line of what the page shows: speedscope's table of names), the view of the picture.
const OUTPUTS = [
  { file: 'cpu.prof', viewer: 'speedscope', view: 'Left Heavy',
    names: ['main', 'harness::run::Harness::RunRegistry', 'harness::patterns::CheckSelectionPattern'] },
  { file: 'mem.prof', viewer: 'speedscope', view: 'Left Heavy',
    names: ['main', 'harness::patterns::Compile', 're2::RE2::Init'] },
  { file: 'block.prof', viewer: 'speedscope', view: 'Left Heavy',
    names: ['WaitForHeldLock', 'platform::Mutex::lock'] },
  { file: 'mutex.prof', viewer: 'speedscope', view: 'Left Heavy',
    names: ['HoldLockThenRelease', 'platform::Mutex::unlock'] },
  { file: 'trace.json', viewer: 'speedscope', view: 'Time Order',
    names: ['parse', 'checks', 'preparation', 'test cycle cpu=1', 'verdict', 'closing'] },
  { file: 'test.log', viewer: 'text', names: ['# test log'] },
];

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!['tests', 'lock-waits', 'pictures', 'keep'].includes(key) || argv[i + 1] === undefined) {
      console.error('usage: node open_outputs.mjs --tests EXE --lock-waits EXE [--pictures DIR] [--keep DIR]');
      process.exit(2);
    }
    args[key] = resolve(argv[i + 1]);
  }
  if (!args.tests || !args['lock-waits']) parseArgs(['--usage']);
  return args;
}

function run(program, args, cwd) {
  const r = spawnSync(program, args, { cwd, encoding: 'utf8' });
  if (r.status !== 0) {
    throw new Error(`${program} ${args.join(' ')}: status ${r.status}\n${r.stdout}${r.stderr}`);
  }
}

// The run's outputs in DIR: the profiles and the trace in DIR/out through -test.outputdir,
// the test log where it is named.
function makeOutputs(args, dir) {
  mkdirSync(join(dir, 'out'));
  const cpus = Array(100).fill('1').join(',');
  const pattern = Array(1000).fill('a/b').join('|');
  run(args.tests, [
    `-test.cpu=${cpus}`, `-test.run=${pattern}`, '-test.outputdir=out',
    '-test.cpuprofile=cpu.prof', '-test.memprofile=mem.prof', '-test.trace=trace.json',
    '-test.testlogfile=out/test.log',
  ], dir);
  run(args['lock-waits'], ['out/block.prof', 'out/mutex.prof'], dir);
  return join(dir, 'out');
}

async function launch(profileDir) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1200, height: 640 },
  });
}

// The names of speedscope's table of every function (its Sandwich view), after opening
// FILE; the picture, when asked, of VIEW.
async function namesInSpeedscope(context, file, view, picture) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    await page.goto(`file://${SPEEDSCOPE}`);
    await page.setInputFiles('input[type=file]', file);
    // The view tabs appear once the file is imported; an error or the landing page has none.
    const tabs = page.getByText('Sandwich').first();
    await tabs.waitFor({ timeout: 60000 });
    if (picture) {
      await page.getByText(view).first().click();
      await page.waitForTimeout(500);
      await page.screenshot({ path: picture });
    }
    await tabs.click();
    // The table shows the rows that fit: a tall page, sorted by total weight, shows every
    // caller on the way to the busy functions.
    await page.setViewportSize({ width: 1200, height: 2400 });
    await page.getByText('Symbol Name').first().waitFor({ timeout: 60000 });
    await page.getByText('Total', { exact: true }).first().click();
    return (await page.locator('body').innerText()).split('\n').map((t) => t.trim());
  } catch (e) {
    const shown = await page.locator('body').innerText().catch(() => '');
    throw new Error(`${e.message.split('\n')[0]}; the page shows: ${shown.slice(0, 300)}` +
      (errors.length ? `; page errors: ${errors.join('; ')}` : ''));
  } finally {
    await page.close();
  }
}

function namesInText(file) {
  return readFileSync(file, 'utf8').split('\n');
}

const args = parseArgs(process.argv.slice(2));
const dir = args.keep ?? mkdtempSync(join(tmpdir(), 'outputs-'));
if (args.keep) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
}
if (args.pictures) mkdirSync(args.pictures, { recursive: true });
let failures = 0;
let context;
try {
  const out = makeOutputs(args, dir);
  mkdirSync(join(dir, 'chromium'));
  context = await launch(join(dir, 'chromium'));
  for (const o of OUTPUTS) {
    const started = Date.now();
    const file = join(out, o.file);
    const picture = args.pictures && o.viewer !== 'text' ?
      join(args.pictures, `${o.file.replace('.', '-')}.png`) : undefined;
    let shown;
    try {
      shown = o.viewer === 'text' ? namesInText(file) :
        await namesInSpeedscope(context, file, o.view, picture);
    } catch (e) {
      failures++;
      console.log(`  FAIL  ${o.file} in ${o.viewer}: ${e.message}`);
      continue;
    }
    const missing = o.names.filter((n) => !shown.some((s) => s.includes(n)));
    if (missing.length) {
      failures++;
      console.log(`  FAIL  ${o.file} in ${o.viewer}: no ${missing.join(', ')} among ` +
        `${shown.length} names: ${shown.slice(0, 12).join(' | ')}`);
    } else {
      console.log(`  ok    ${o.file} in ${o.viewer}: ${o.names.join(', ')} (of ${shown.length} names)` +
        (picture ? `; picture ${picture}` : '') + ` ${Date.now() - started} ms`);
    }
  }
} finally {
  if (context) await context.close();
  if (!args.keep) rmSync(dir, { recursive: true, force: true });
}
console.log(`outputs in their viewers: ${OUTPUTS.length - failures} of ${OUTPUTS.length} ok`);
process.exit(failures ? 1 : 0);
