import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { Profile } from 'pprof-format';
const p = Profile.decode(gunzipSync(readFileSync(process.argv[2])));
const s = p.stringTable.strings;
const loc = new Map(p.location.map(l => [Number(l.id), l]));
const fn = new Map(p.function.map(f => [Number(f.id), s[Number(f.name)]]));
const vi = Number(process.argv[3] ?? 0);
let tot = 0, withMain = 0, depth = 0, n = 0, thr = 0;
const roots = new Map();
for (const smp of p.sample) {
  const names = smp.locationId.map(id => fn.get(Number(loc.get(Number(id)).line[0].functionId)));
  const v = Number(smp.value[vi]);
  if (names.includes('start_thread')) { thr += v; continue; }
  tot += v; n++; depth += names.length * v;
  if (names.includes('main')) withMain += v; else { const r = names.slice(-3).join(' < '); roots.set(r, (roots.get(r) ?? 0) + v); }
}
console.log(`main thread value ${tot}, with main ${(100*withMain/tot).toFixed(2)}%, mean depth ${(depth/tot).toFixed(1)}, other threads ${thr}`);
console.log([...roots].sort((a,b)=>b[1]-a[1]).slice(0,8));
