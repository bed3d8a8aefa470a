// The pure parts of the pet runtime: the kit's geometry, the rig's poses, the frame loop's rates
// and the outline it reports. Run by `node --test` (ctest: pet-kit.unit).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadRuntime, moods } = require('./runtime.js');

const config = { name: 'Tester', options: {}, mode: 'walk', moods, fps: 30, calmFps: 1 };
const { global, runtime } = loadRuntime(config);
const kit = runtime.kit;
// Objects made in the runtime's context have that context's prototypes: compared as plain data.
const plain = (v) => JSON.parse(JSON.stringify(v));

test('a pet sees nestkinPet alone, with the host\'s moods and its configuration', () => {
  assert.equal(global.nestkinRuntime, undefined);
  const pet = global.nestkinPet;
  assert.deepEqual([...pet.moods], moods);
  assert.ok(Object.isFrozen(pet.moods));
  assert.equal(pet.kit, kit);
  assert.deepEqual(plain(pet.config), { name: 'Tester', options: {}, mode: 'walk' });
});

test('the moods are the configuration\'s: a starting mood it does not name becomes idle', () => {
  const cases = [
    { given: { moods: ['idle', 'nap'], mode: 'nap' }, moods: ['idle', 'nap'], mode: 'nap' },
    { given: { moods: ['idle'], mode: 'walk' }, moods: ['idle'], mode: 'idle' },
    { given: { moods: ['idle', 3, null, 'walk'], mode: 'walk' }, moods: ['idle', 'walk'], mode: 'walk' },
    { given: { mode: 'walk' }, moods: [], mode: 'idle' },
    { given: { moods: 'walk', mode: 'walk' }, moods: [], mode: 'idle' },
  ];
  for (const c of cases) {
    const pet = loadRuntime(c.given).global.nestkinPet;
    assert.deepEqual([...pet.moods], c.moods, JSON.stringify(c.given));
    assert.equal(pet.config.mode, c.mode, JSON.stringify(c.given));
  }
});

test('ease moves part of the way, never past the goal', () => {
  assert.equal(kit.ease(0, 10, 0.05, 4), 2);
  assert.equal(kit.ease(0, 10, 0.05), 4, 'the rate is 8 unless given');
  assert.equal(kit.ease(0, 10, 1, 4), 10, 'a long step lands on the goal');
  assert.equal(kit.ease(10, -10, 0.1, 5), 0);
  assert.equal(kit.ease(3, 3, 0.1, 5), 3);
});

test('surface gives the depth of an ellipsoid\'s front, zero beyond its edge', () => {
  const r = 0.4, scale = [1, 1, 1];
  assert.equal(kit.surface(r, scale, 0, 0), 0.4);
  assert.ok(Math.abs(kit.surface(r, scale, 0.24, 0) - 0.32) < 1e-12);
  assert.equal(kit.surface(r, scale, 0.24, 0), kit.surface(r, scale, -0.24, 0));
  assert.equal(kit.surface(r, scale, 0.4, 0), 0);
  assert.equal(kit.surface(r, scale, 0.3, 0.3), 0, 'outside the outline');
  assert.ok(Math.abs(kit.surface(r, [2, 1, 0.5], 0.4, 0) - 0.2 * Math.sqrt(0.75)) < 1e-12);
});

test('aim turns the head within its limits and leaves the rest to the eyes', () => {
  const from = { x: 0, y: 1 };
  assert.deepEqual(plain(kit.aim(null, from)), { yaw: 0, pitch: 0, gaze: [0, 0] });
  const near = kit.aim({ x: 0.5, y: 1.25 }, from);
  assert.ok(Math.abs(near.yaw - 0.225) < 1e-12);
  assert.ok(Math.abs(near.pitch + 0.1) < 1e-12);
  assert.deepEqual(plain(near.gaze), [0.5, 0.25]);
  const far = kit.aim({ x: -9, y: -9 }, from);
  assert.deepEqual(plain(far), { yaw: -0.45, pitch: 0.3, gaze: [-1, -1] });
  const own = kit.aim({ x: 9, y: 9 }, from, { yaw: 0.2 });
  assert.deepEqual(plain(own), { yaw: 0.2, pitch: -0.3, gaze: [1, 1] }, 'a limit not given keeps its default');
});

test('every mood has its picture\'s moment and a pose', () => {
  for (const mood of moods) {
    assert.ok(Array.isArray(runtime.stills[mood]), mood);
    const p = runtime.basePose(mood, runtime.stills[mood][0], runtime.stills[mood][1], 1);
    for (const key of ['x', 'y', 'breathe', 'yaw', 'pitch', 'roll', 'armL', 'armR', 'mouth'])
      assert.ok(Number.isFinite(p[key]), mood + ' ' + key);
  }
  const unknown = runtime.basePose('dance', 1, 1, 1);
  assert.deepEqual(plain(unknown.show), {});
  assert.equal(unknown.x, 0);
});

test('asleep the pet lies down with its eyes closed; awake it never lies', () => {
  for (const mood of moods) {
    const p = runtime.basePose(mood, 1.3, 2, 1);
    assert.equal(p.lie, mood === 'sleep' ? 1 : 0, mood);
    assert.equal(p.eyes === 'closed', mood === 'sleep', mood);
    if (mood === 'sleep') assert.ok(p.show.zzz);
  }
});

test('walking and fetching stay inside the room they are given and face the way they go', () => {
  for (const [mood, cycle] of [['walk', 8], ['fetch', 4]]) {
    for (const span of [0.3, 1.5]) {
      let most = 0, left = false, right = false;
      for (let k = 0; k < cycle; k += 0.05) {
        const p = runtime.basePose(mood, k, k, span);
        most = Math.max(most, Math.abs(p.x));
        if (p.turn < 0) left = true;
        if (p.turn > 0) right = true;
        if (mood === 'fetch') assert.ok(Math.abs(p.show.ball[0]) <= span + 0.25 + 1e-9, 'the ball stays near');
      }
      assert.ok(most <= span + 1e-9, `${mood} at span ${span} went ${most}`);
      assert.ok(most > span * 0.8, `${mood} at span ${span} uses its room`);
      assert.ok(left && right, `${mood} turns both ways`);
    }
  }
});

test('deep sleep starts after the pet\'s own number of seconds', () => {
  const cases = [[undefined, 20], [false, Infinity], [0, 0], [5, 5], ['7', 7], [-1, 20], ['soon', 20], [true, 1]];
  for (const [option, after] of cases) assert.equal(runtime.deepSleepAfter(option), after, String(option));
});

test('the pet is posed at its mood\'s own rate beneath the host\'s, faster while busy or followed', () => {
  const rate = runtime.drawRate;
  const cases = [
    // mood, host fps, now, busy until, look until, rate
    ['walk', 30, 0, 0, 0, 30],
    ['walk', 12, 0, 0, 0, 12],
    ['idle', 30, 0, 0, 0, 4],
    ['sleep', 12, 0, 0, 0, 2],
    ['search', 30, 0, 0, 0, 15],
    ['idle', 30, 5, 10, 0, 30],
    ['idle', 1, 5, 10, 0, 1],
    ['idle', 30, 5, 0, 10, 15],
    ['idle', 30, 10, 0, 10, 4],
    ['walk', 30, 5, 0, 10, 30],
    ['idle', 1, 5, 0, 10, 1],
    ['dance', 30, 0, 0, 0, 4],
  ];
  for (const [mood, fps, now, busy, look, want] of cases)
    assert.equal(rate(mood, fps, now, busy, look), want, JSON.stringify([mood, fps, now, busy, look]));
});

// A picture `rows` high, given top row first as strings: '#' drawn, '+' half see-through, '.' empty.
function picture(rows) {
  const H = rows.length, W = rows[0].length;
  const buf = new Uint8Array(W * H * 4);
  rows.forEach(function (line, y) {
    for (let x = 0; x < W; x++) {
      const alpha = line[x] === '#' ? 255 : line[x] === '+' ? 100 : 0;
      buf[((H - 1 - y) * W + x) * 4 + 3] = alpha;  // WebGL's rows go upward
    }
  });
  return { buf, W, H };
}

test('the outline is the runs of whole cells drawn, top row first', () => {
  const cases = [
    { name: 'empty', rows: ['....', '....'], step: 1, runs: [] },
    { name: 'one pixel a cell', rows: ['##.#', '.##.'], step: 1, runs: [0, 0, 2, 0, 3, 4, 1, 1, 3] },
    { name: 'the top row is the picture\'s top', rows: ['####', '....'], step: 1, runs: [0, 0, 4] },
    { name: 'half see-through is not drawn', rows: ['#+##'], step: 1, runs: [0, 0, 1, 0, 2, 4] },
    { name: 'a cell counts only when whole', rows: ['####..', '###...'], step: 2, runs: [0, 0, 1] },
    { name: 'whole cells side by side are one run', rows: ['######', '######'], step: 2, runs: [0, 0, 3] },
    { name: 'a cell cut by the edge is never whole', rows: ['#####', '#####'], step: 2, runs: [0, 0, 2] },
  ];
  for (const c of cases) {
    const { buf, W, H } = picture(c.rows);
    const scratch = new Uint16Array(Math.ceil(W / c.step));
    assert.deepEqual(plain(runtime.shapeRuns(buf, W, H, c.step, scratch)), c.runs, c.name);
  }
});
