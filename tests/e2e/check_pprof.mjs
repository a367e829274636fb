// Reads a profile file with an independent pprof decoder and checks what every reader
// relies on. Exit status 0 when the profile passes, 1 with the reasons otherwise.
//
//   node check_pprof.mjs FILE KIND [--busy FUNCNAME] [--rooted CHAIN] [--no-call CALLER>CALLEE]
//                                  [--named MODULES]
//
// KIND is cpu, allocs, block or mutex. With --busy, the profiled program spun in FUNCNAME
// on one thread: at least 90 % of the samples must have a function whose name contains
// FUNCNAME on their stack. Their rate per second of the profile's duration is printed, not
// checked: on a loaded machine wall time outruns CPU time, and the benchmark
// (bench/cpu_profiler_bench) measures the rate against the process's own CPU time.
// With --rooted, a comma-separated list of function name prefixes from the root towards
// the leaves (main,A,B): at least 99 % of the main thread's value (CPU samples, or bytes
// allocated), that is of the samples whose start frames are not another thread's (see
// startedAsAnotherThread), must have the first on their stack, and as much of the samples that hold the last must hold the whole
// chain in that order, each a caller (perhaps indirect) of the next.
// With --no-call, no sample may have a function whose name starts with CALLEE called
// directly by one whose name starts with CALLER. With --named, a comma-separated list of
// module file names (ntdll.dll,msvcrt.dll): each must hold locations, and every function
// there must have a name of its own rather than the module and an offset ("ntdll.dll+0x5d2dd").

import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { Profile } from 'pprof-format';

const SAMPLE_TYPES = {
  cpu: ['samples/count', 'cpu/nanoseconds'],
  allocs: ['alloc_objects/count', 'alloc_space/bytes', 'inuse_objects/count', 'inuse_space/bytes'],
  block: ['contentions/count', 'delay/nanoseconds'],
  mutex: ['contentions/count', 'delay/nanoseconds'],
};
const BUSY_SHARE = 0.9;
const BUSY_MIN_SAMPLES = 20;
const ROOTED_SHARE = 0.99;

function usage(message) {
  console.error(`check_pprof: ${message}`);
  console.error(
    'usage: node check_pprof.mjs FILE KIND [--busy FUNCNAME] [--rooted CHAIN] ' +
      '[--no-call CALLER>CALLEE] [--named MODULES]',
  );
  process.exit(1);
}

function parseArgs(argv) {
  const [file, kind, ...rest] = argv;
  if (!file || !kind) usage('missing FILE or KIND');
  if (!(kind in SAMPLE_TYPES)) usage(`unknown KIND ${kind}`);
  let busy = null;
  let rooted = null;
  let noCall = null;
  let named = null;
  for (let i = 0; i < rest.length; i++) {
    if (rest[i] === '--busy' && i + 1 < rest.length) busy = rest[++i];
    else if (rest[i] === '--rooted' && i + 1 < rest.length) rooted = rest[++i].split(',');
    else if (rest[i] === '--no-call' && i + 1 < rest.length && rest[i + 1].includes('>')) {
      noCall = rest[++i].split('>');
    } else if (rest[i] === '--named' && i + 1 < rest.length) named = rest[++i].split(',');
    else usage(`unexpected argument ${rest[i]}`);
  }
  return { file, kind, busy, rooted, noCall, named };
}

function decode(file) {
  const raw = readFileSync(file);
  if (raw.length < 2 || raw[0] !== 0x1f || raw[1] !== 0x8b) {
    throw new Error(`${file}: not gzip data (${raw.length} bytes)`);
  }
  return Profile.decode(gunzipSync(raw));
}

// Every fault found, as text; empty when the profile is sound.
function check(profile, kind) {
  const faults = [];
  const strings = profile.stringTable.strings;
  const str = (index) => {
    const i = Number(index);
    return i >= 0 && i < strings.length ? strings[i] : undefined;
  };
  if (strings.length === 0 || strings[0] !== '') faults.push('string_table[0] is not empty');

  const types = profile.sampleType.map((t) => `${str(t.type)}/${str(t.unit)}`);
  if (types.join(' ') !== SAMPLE_TYPES[kind].join(' ')) {
    faults.push(`sample types [${types.join(' ')}], want [${SAMPLE_TYPES[kind].join(' ')}]`);
  }

  const byId = (items, what) => {
    const map = new Map();
    for (const item of items) {
      const id = Number(item.id);
      if (id === 0) faults.push(`${what} with id 0`);
      else if (map.has(id)) faults.push(`${what} id ${id} repeated`);
      map.set(id, item);
    }
    return map;
  };
  const mappings = byId(profile.mapping, 'mapping');
  const locations = byId(profile.location, 'location');
  const functions = byId(profile.function, 'function');

  for (const fn of profile.function) {
    const name = str(fn.name);
    if (!name) faults.push(`function ${fn.id} has no name`);
  }
  for (const loc of profile.location) {
    if (!mappings.has(Number(loc.mappingId))) {
      faults.push(`location ${loc.id}: mapping id ${loc.mappingId} does not resolve`);
    }
    if (loc.line.length === 0) faults.push(`location ${loc.id} has no function`);
    for (const line of loc.line) {
      if (!functions.has(Number(line.functionId))) {
        faults.push(`location ${loc.id}: function id ${line.functionId} does not resolve`);
      }
    }
  }
  profile.sample.forEach((sample, i) => {
    if (sample.value.length !== types.length) {
      faults.push(`sample ${i} has ${sample.value.length} values for ${types.length} types`);
    }
    for (const id of sample.locationId) {
      if (!locations.has(Number(id))) faults.push(`sample ${i}: location id ${id} does not resolve`);
    }
  });
  if (kind === 'cpu') {
    const period = Number(profile.period);
    const periodType = profile.periodType
      ? `${str(profile.periodType.type)}/${str(profile.periodType.unit)}`
      : '';
    if (periodType !== 'cpu/nanoseconds' || period <= 0) {
      faults.push(`period ${period} ${periodType}, want a positive cpu/nanoseconds period`);
    }
    profile.sample.forEach((sample, i) => {
      if (Number(sample.value[1]) !== Number(sample.value[0]) * period) {
        faults.push(`sample ${i}: cpu ${sample.value[1]} is not ${sample.value[0]} periods`);
      }
    });
  }
  if (profile.location.length > 0 && profile.mapping.length === 0) {
    faults.push('locations but no mappings');
  }
  return { faults, str, locations, functions };
}

// Samples per second of the profile's duration that have `name` in their stack.
function busyRate(profile, name, { str, locations, functions }) {
  const holds = (sample) =>
    sample.locationId.some((id) =>
      (locations.get(Number(id))?.line ?? []).some((line) =>
        (str(functions.get(Number(line.functionId))?.name) ?? '').includes(name),
      ),
    );
  const count = (n, s) => n + Number(s.value[0]);
  const samples = profile.sample.filter(holds).reduce(count, 0);
  const total = profile.sample.reduce(count, 0);
  const seconds = Number(profile.durationNanos) / 1e9;
  return { samples, total, seconds, rate: seconds > 0 ? samples / seconds : 0 };
}

// Function names of a sample, leaf first.
function frames(sample, { str, locations, functions }) {
  return sample.locationId.flatMap((id) =>
    (locations.get(Number(id))?.line ?? []).map(
      (line) => str(functions.get(Number(line.functionId))?.name) ?? '',
    ),
  );
}

// Whether `names` (leaf first) holds the prefixes of `chain` (root first) in that order.
function holdsChain(names, chain) {
  let at = names.length - 1;
  for (const prefix of chain) {
    while (at >= 0 && !names[at].startsWith(prefix)) at--;
    if (at < 0) return false;
    at--;
  }
  return true;
}

// Whether a stack (leaf first) is another thread's than the main one, told by its start
// frames. The thread library starts every other thread in its own routine: glibc's
// start_thread, winpthreads' pthread_create_wrapper. On Windows
// every thread, the main one too, starts in RtlUserThreadStart > BaseThreadInitThunk; the
// main one then enters the C runtime's start-up and main, the others the C runtime's or the
// thread library's start routine (which the exports name after _endthread, _endthreadex or
// _beginthreadex). A main-thread stack cut short has none of these frames and so stays the
// main thread's, where it counts against the share.
const THREAD_LIBRARY_STARTS = new Set(['start_thread', 'pthread_create_wrapper']);
const WINDOWS_THREAD_ROOTS = new Set(['RtlUserThreadStart', 'BaseThreadInitThunk']);
const MAIN_THREAD_STARTS = new Set(['main', 'mainCRTStartup', '__tmainCRTStartup']);
function startedAsAnotherThread(names) {
  if (names.some((n) => THREAD_LIBRARY_STARTS.has(n))) return true;
  if (!names.some((n) => WINDOWS_THREAD_ROOTS.has(n))) return false;
  return !names.some((n) => MAIN_THREAD_STARTS.has(n));
}

// Shares of the main thread's value rooted in chain[0], and of the value under the last
// element that holds the whole chain; with the mean depth of the main thread's stacks.
function rootedShares(profile, kind, chain, result) {
  const index = kind === 'allocs' ? 1 : 0;
  let total = 0;
  let rooted = 0;
  let depth = 0;
  let under = 0;
  let chained = 0;
  for (const sample of profile.sample) {
    const names = frames(sample, result);
    if (startedAsAnotherThread(names)) continue;
    const value = Number(sample.value[index]);
    total += value;
    depth += value * names.length;
    if (names.some((n) => n.startsWith(chain[0]))) rooted += value;
    if (names.some((n) => n.startsWith(chain[chain.length - 1]))) {
      under += value;
      if (holdsChain(names, chain)) chained += value;
    }
  }
  return {
    rooted: total > 0 ? rooted / total : 0,
    chained: under > 0 ? chained / under : 0,
    depth: total > 0 ? depth / total : 0,
    total,
    under,
  };
}

// The samples in which `callee` is called directly by `caller` (name prefixes), and all.
function directCalls(profile, [caller, callee], result) {
  let calls = 0;
  let total = 0;
  for (const sample of profile.sample) {
    const names = frames(sample, result);
    const value = Number(sample.value[0]);
    total += value;
    const at = names.findIndex(
      (name, i) => name.startsWith(callee) && (names[i + 1] ?? '').startsWith(caller),
    );
    if (at >= 0) calls += value;
  }
  return { calls, total };
}

// Per module file name: the locations in its mappings, and the functions there that are
// named by the module and an offset.
function moduleNames(profile, modules, { str, functions }) {
  const found = new Map(modules.map((m) => [m.toLowerCase(), { locations: 0, unnamed: [] }]));
  const fileOf = new Map(
    profile.mapping.map((m) => [Number(m.id), str(m.filename).split(/[\\/]/).pop().toLowerCase()]),
  );
  for (const loc of profile.location) {
    const entry = found.get(fileOf.get(Number(loc.mappingId)));
    if (!entry) continue;
    entry.locations++;
    for (const line of loc.line) {
      const name = str(functions.get(Number(line.functionId))?.name) ?? '';
      if (/\+0x[0-9a-f]+$/.test(name)) entry.unnamed.push(name);
    }
  }
  return found;
}

const { file, kind, busy, rooted, noCall, named } = parseArgs(process.argv.slice(2));
let profile;
try {
  profile = decode(file);
} catch (error) {
  console.error(`check_pprof: FAIL ${file}: cannot decode: ${error.message}`);
  process.exit(1);
}
const result = check(profile, kind);
if (busy !== null) {
  const { samples, total, seconds, rate } = busyRate(profile, busy, result);
  console.log(
    `check_pprof: ${samples} of ${total} samples in ${busy} over ${seconds.toFixed(3)} s ` +
      `(${rate.toFixed(1)} per second)`,
  );
  if (samples < BUSY_MIN_SAMPLES || samples < total * BUSY_SHARE) {
    result.faults.push(`${samples} of ${total} samples in ${busy}`);
  }
}
if (rooted !== null) {
  const r = rootedShares(profile, kind, rooted, result);
  console.log(
    `check_pprof: main thread: ${(100 * r.rooted).toFixed(2)} % of ${r.total} under ` +
      `${rooted[0]}, mean depth ${r.depth.toFixed(1)}; ${(100 * r.chained).toFixed(2)} % of ` +
      `${r.under} under ${rooted[rooted.length - 1]} through the whole chain`,
  );
  if (r.total === 0 || r.rooted < ROOTED_SHARE) {
    result.faults.push(`${(100 * r.rooted).toFixed(2)} % of the main thread under ${rooted[0]}`);
  }
  if (r.under === 0 || r.chained < ROOTED_SHARE) {
    result.faults.push(`${(100 * r.chained).toFixed(2)} % through ${rooted.join(' > ')}`);
  }
}
if (noCall !== null) {
  const { calls, total } = directCalls(profile, noCall, result);
  console.log(`check_pprof: ${calls} of ${total} samples in ${noCall[1]} called by ${noCall[0]}`);
  if (calls > 0) result.faults.push(`${calls} samples in ${noCall[1]} called by ${noCall[0]}`);
}
if (named !== null) {
  for (const [module, { locations, unnamed }] of moduleNames(profile, named, result)) {
    console.log(`check_pprof: ${module}: ${locations} locations, ${unnamed.length} unnamed`);
    if (locations === 0) result.faults.push(`no location in ${module}`);
    for (const name of unnamed.slice(0, 5)) result.faults.push(`unnamed function ${name}`);
  }
}
if (result.faults.length > 0) {
  console.error(`check_pprof: FAIL ${file} (${kind}):`);
  for (const fault of result.faults.slice(0, 20)) console.error(`  ${fault}`);
  if (result.faults.length > 20) console.error(`  ... and ${result.faults.length - 20} more`);
  process.exit(1);
}
console.log(
  `check_pprof: ok ${file} (${kind}): ${profile.sample.length} samples, ` +
    `${profile.location.length} locations, ${profile.function.length} functions, ` +
    `${profile.mapping.length} mappings`,
);
