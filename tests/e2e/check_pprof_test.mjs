// The reader's --rooted check on small CPU profiles of known stacks: which samples it takes
// for the main thread's, on both systems' thread starts. Exit status 0 when every case
// gives the expected verdict.
//
//   node check_pprof_test.mjs

import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import {
  Function as ProfileFunction,
  Line,
  Location,
  Mapping,
  Profile,
  Sample,
  StringTable,
  ValueType,
} from 'pprof-format';

const here = dirname(fileURLToPath(import.meta.url));
const PERIOD = 10_000_000;

// A CPU profile with `count` samples of each stack (names leaf first).
function cpuProfile(stacks) {
  const strings = new StringTable();
  const functionIds = new Map();
  const functions = [];
  const locations = [];
  const idOf = (name) => {
    if (!functionIds.has(name)) {
      const id = functionIds.size + 1;
      functionIds.set(name, id);
      functions.push(new ProfileFunction({ id, name: strings.dedup(name) }));
      locations.push(
        new Location({ id, mappingId: 1, address: 0x1000 + id, line: [new Line({ functionId: id })] }),
      );
    }
    return functionIds.get(name);
  };
  const samples = stacks.map(
    ({ names, count }) =>
      new Sample({ locationId: names.map(idOf), value: [count, count * PERIOD] }),
  );
  const profile = new Profile({
    sampleType: [
      new ValueType({ type: strings.dedup('samples'), unit: strings.dedup('count') }),
      new ValueType({ type: strings.dedup('cpu'), unit: strings.dedup('nanoseconds') }),
    ],
    periodType: new ValueType({ type: strings.dedup('cpu'), unit: strings.dedup('nanoseconds') }),
    period: PERIOD,
    sample: samples,
    location: locations,
    function: functions,
    mapping: [new Mapping({ id: 1, filename: strings.dedup('tests.exe') })],
    stringTable: strings,
  });
  return gzipSync(profile.encode());
}

const windowsMain = ['re2::RE2::Match', 'main', '__tmainCRTStartup', 'mainCRTStartup',
  'BaseThreadInitThunk', 'RtlUserThreadStart'];
const windowsOther = ['RtlpWaitForCriticalSection', 'RtlEnterCriticalSection', '_endthread',
  'BaseThreadInitThunk', 'RtlUserThreadStart'];
const linuxMain = ['re2::RE2::Match', 'main', '__libc_start_main', '_start'];
const linuxOther = ['__futex_abstimed_wait_common', 'platform::Writer', 'start_thread', 'clone3'];
const cut = ['re2::RE2::Match', 'RtlCaptureContext'];

const cases = [
  { what: 'Windows: another thread waiting at its end is not the main thread', pass: true,
    stacks: [{ names: windowsMain, count: 990 }, { names: windowsOther, count: 20 }] },
  { what: 'Linux: a thread started by the thread library is not the main thread', pass: true,
    stacks: [{ names: linuxMain, count: 990 }, { names: linuxOther, count: 40 }] },
  { what: 'a cut stack of the main thread counts against the share', pass: false,
    stacks: [{ names: windowsMain, count: 980 }, { names: cut, count: 20 }] },
  { what: 'a share at the threshold passes', pass: true,
    stacks: [{ names: linuxMain, count: 990 }, { names: cut, count: 10 }] },
];

const dir = mkdtempSync(join(tmpdir(), 'check-pprof-test-'));
let failed = 0;
try {
  cases.forEach((c, i) => {
    const file = join(dir, `case${i}.prof`);
    writeFileSync(file, cpuProfile(c.stacks));
    const run = spawnSync(process.execPath,
      [join(here, 'check_pprof.mjs'), file, 'cpu', '--rooted', 'main,re2::'], { encoding: 'utf8' });
    if ((run.status === 0) !== c.pass) {
      failed++;
      console.error(`FAIL ${c.what}: want ${c.pass ? 'pass' : 'fail'}, status ${run.status}\n` +
        `${run.stdout}${run.stderr}`);
    } else {
      console.log(`ok ${c.what}`);
    }
  });
} finally {
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failed === 0 ? 0 : 1);
