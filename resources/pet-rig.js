/* Nestkin pet rig: kit.rig, a whole round-bodied pet that a pet's stage.js configures with its
 * shape and colours, posed in each of the moods. Runs in the pet's frame after pet-kit.js.
 */
(function () {
  'use strict';
  const T = window.THREE;
  const runtime = window.nestkinRuntime;
  const kit = runtime.kit;

  // Seconds asleep before the pet sleeps deeply, from a pet's option (JSON): false never, whatever
  // reads as a number from 0 on that many seconds, anything else the default.
  function deepSleepAfter(option) {
    if (option === false) return Infinity;
    const n = Number(option);
    return n >= 0 ? n : 20;
  }
  runtime.deepSleepAfter = deepSleepAfter;

  // ---- the rig: a round-bodied pet that a pet's stage.js configures ----
  // It builds a body, a head with eyes, mouth and cheeks, arms, feet and ears, gives them the ten
  // moods' poses and props, outlines them, and returns the handlers for nestkinPet.define. A pet
  // gives its shape, colours and whatever it draws differently; see docs/pets.md.
  const STILLS = {  // the moment each mood is photographed at: t (clock) and k (seconds into the mood)
    hello: [0.16, 1.0], idle: [0, 2.0], listen: [0.2, 2.0], think: [0.5, 2.0], search: [0.45, 0.45],
    walk: [0.175, 0.6], fetch: [0.13, 0.7], talk: [0.12, 1.5], done: [0.29, 1.0], sleep: [1.0, 4.0],
  };
  const BREATH = 0.9;  // a sleeping pet's breathing, radians of its cycle a second
  runtime.stills = STILLS;

  // A mood's pose at clock `t`, `k` seconds into the mood, for a window whose pet may roam `span`
  // world units either way from the middle: plain numbers, before a pet's own changes.
  function basePose(mood, t, k, span) {
    const p = { x: 0, y: 0, breathe: 1 + Math.sin(t * 2.2) * 0.018, lean: 0, turn: 0, lie: 0,
      yaw: 0, pitch: 0, roll: 0, gaze: [0, 0], armL: 0.3, armR: 0.3, armLf: 0, armRf: 0,
      earUp: 0.2, earScale: 1, mouth: 0.25, eyes: 'open', stride: 0, show: {} };
    const sn = Math.sin;
    switch (mood) {
      case 'hello':
        p.armR = 2.3 + sn(t * 10) * 0.3; p.armL = 0.25;
        p.roll = sn(t * 5) * 0.08; p.mouth = 0.75; p.eyes = 'happy';
        p.y = Math.abs(sn(t * 5)) * 0.04;
        p.show.bang = [0.78, 1.62 + sn(t * 6) * 0.03, 0.3];
        break;
      case 'idle':
        p.breathe = 1 + sn(t * 1.8) * 0.03;
        break;
      case 'listen':
        // A paw cupped at one ear, the head tilted to it, sound coming in.
        p.roll = 0.26; p.yaw = -0.2; p.gaze = [-0.85, 0.1];
        p.armL = 2.75; p.armLf = 0.35; p.armR = 0.15;
        p.earUp = -0.15 + sn(t * 6) * 0.06; p.earScale = 1.35;
        p.mouth = 0.05; p.eyes = 'wide';
        p.show.arcs = [-0.62, 1.12, 0.3];
        break;
      case 'think':
        p.pitch = -0.18; p.roll = -0.12; p.gaze = [0.7, 0.9];
        p.armR = -0.8; p.armRf = 2.0; p.armL = 0.25;
        p.mouth = 0.04;
        p.show.thought = [0.25, 1.25, 0];
        break;
      case 'search':
        // Peering through a magnifier held before the face, sweeping the ground.
        p.lean = 0.1; p.pitch = 0.12;
        p.yaw = sn(t * 1.4) * 0.3; p.gaze = [0.5, -0.4];
        p.armR = -0.2; p.armRf = 1.7; p.armL = 0.3;
        p.x = sn(t * 0.7) * 0.25;
        p.mouth = 0.08;
        p.show.glass = [0.4, 0.98, 0.55];
        p.show.question = [-0.7, 1.72 + sn(t * 3) * 0.04, 0.3];
        break;
      case 'walk': {
        // Across the window and back: out to one side, then the other, then home.
        const phase = (k / 8) * Math.PI * 2;
        p.x = sn(phase) * span;
        const dir = Math.cos(phase) >= 0 ? 1 : -1;
        p.turn = dir * 0.95;
        p.y = Math.abs(sn(t * 9)) * 0.05;
        p.stride = sn(t * 9) * 0.26;
        p.armLf = sn(t * 9) * 0.7; p.armRf = -sn(t * 9) * 0.7; p.armL = 0.2; p.armR = 0.2;
        p.lean = 0.08;
        p.show.dust = [dir, t];
        break;
      }
      case 'fetch': {
        const s = span;
        const phase = (k / 4) * Math.PI * 2;
        const dir = Math.cos(phase) >= 0 ? 1 : -1;
        p.x = sn(phase - 0.7) * s * 0.85;
        p.turn = dir * 0.8;
        p.y = Math.abs(sn(t * 12)) * 0.1;
        p.armL = 1.3 + sn(t * 12) * 0.3; p.armR = 1.3 - sn(t * 12) * 0.3;
        p.stride = sn(t * 12) * 0.2;
        p.mouth = 0.8;
        p.show.dust = [dir, t];
        p.show.ball = [sn(phase) * (s + 0.25), 0.14 + Math.abs(sn(t * 5)) * 0.55, 0.35, dir];
        break;
      }
      case 'talk':
        // Mouth going, a paw out as if explaining, and a balloon of words.
        p.mouth = 0.35 + Math.abs(sn(t * 13)) * 0.65;
        p.armR = 1.25 + sn(t * 4) * 0.25; p.armRf = 0.5; p.armL = 0.9; p.armLf = 0.5;
        p.roll = sn(t * 3) * 0.07; p.yaw = 0.12;
        p.show.speech = [0.86, 1.55, 0.3];
        break;
      case 'done':
        p.y = Math.abs(sn(t * 5.5)) * 0.42;
        p.armL = 2.6; p.armR = 2.6;
        p.eyes = 'happy'; p.mouth = 0.9;
        p.show.confetti = [0, 0.7, 0];
        break;
      case 'sleep':
        p.lie = 1;
        p.breathe = 1 + sn(t * BREATH) * 0.05;
        p.eyes = 'closed'; p.mouth = 0.03;
        p.earUp = 0.8; p.earScale = 0.85;
        p.armL = 0.1; p.armR = 0.1; p.armLf = 0.9; p.armRf = 0.9;
        p.roll = -1.0;
        p.show.zzz = [-0.62, 1.14, 0.3];
        break;
      default:
        break;
    }
    return p;
  }
  runtime.basePose = basePose;

  kit.rig = function (stage, spec) {
    const sp = spec || {};
    const colors = Object.assign({ body: 0x9fb3c8, belly: 0xeef1f4, ear: 0xf3b8c4, cheek: 0xf59aa8 },
      sp.colors || {}, (stage.options && stage.options.colors) || {});
    const mats = {
      skin: kit.mat(colors.body, { roughness: 0.85 }),
      belly: kit.mat(colors.belly, { roughness: 0.9, rim: 0.25 }),
      ear: kit.mat(colors.ear, { roughness: 0.8 }),
      cheek: kit.mat(colors.cheek, { transparent: true, opacity: 0.7, rim: 0 }),
    };
    const bodySpec = Object.assign({ radius: 0.46, scale: [1.08, 0.92, 0.92], y: 0.44 }, sp.body || {});
    const headSpec = Object.assign({ radius: 0.4, scale: [1.12, 0.95, 0.95], y: 0.98 }, sp.head || {});
    const limits = Object.assign({ yaw: 0.45, pitch: 0.28 }, sp.limits || {});

    const root = new T.Group();     // where the pet stands; props that must not turn hang here
    const turner = new T.Group();   // turns to face where it goes
    const lying = new T.Group();    // tips over for sleep
    const bodyG = new T.Group();    // breathes and leans
    root.add(turner); turner.add(lying); lying.add(bodyG);
    const body = kit.at(kit.sphere(bodySpec.radius, mats.skin, bodySpec.scale[0], bodySpec.scale[1], bodySpec.scale[2]), 0, bodySpec.y, 0);
    bodyG.add(body);
    if (sp.belly !== false) {
      const b = Object.assign({ across: [-0.7, 0.7], down: [1.15, 2.45] }, sp.belly || {});
      body.add(kit.patch(bodySpec.radius, [1, 1, 1], mats.belly, b.across, b.down));
    }
    const feet = [-1, 1].map(function (s) {
      const f = sp.foot ? sp.foot(s, mats) : kit.sphere(0.13, mats.skin, 1.1, 0.55, 1.4);
      kit.at(f, s * 0.2, 0.06, 0.12);
      lying.add(f);
      return f;
    });
    const arms = [-1, 1].map(function (s) {
      const pivot = kit.at(new T.Group(), s * bodySpec.radius * bodySpec.scale[0] * 0.9, bodySpec.y + 0.18, 0.05);
      const arm = sp.arm ? sp.arm(s, mats) : kit.at(kit.capsule(0.075, 0.24, mats.skin), 0, -0.17, 0);
      pivot.add(arm);
      bodyG.add(pivot);
      return pivot;
    });
    const head = kit.at(new T.Group(), 0, headSpec.y, 0);
    bodyG.add(head);
    const skull = kit.sphere(headSpec.radius, mats.skin, headSpec.scale[0], headSpec.scale[1], headSpec.scale[2]);
    head.add(skull);
    const on = function (x, y, inset) { return kit.surface(headSpec.radius, headSpec.scale, x, y) - (inset || 0); };
    const eyeSpec = Object.assign({ spread: 0.15, size: 0.085, y: 0.03 }, sp.eyes || {});
    const eyes = kit.eyes(eyeSpec);
    kit.at(eyes.group, 0, eyeSpec.y, on(eyeSpec.spread, eyeSpec.y, eyeSpec.size * 0.35));
    head.add(eyes.group);
    const mouth = sp.mouth ? sp.mouth(mats, on) : (function () {
      const m = kit.mouth({ width: 0.07 });
      kit.at(m.mesh, 0, -0.17, on(0, -0.17, 0.015));
      return m;
    })();
    if (mouth.mesh) head.add(mouth.mesh);
    if (sp.cheeks !== false) {
      [-1, 1].forEach(function (s) {
        const x = s * 0.25, y = -0.1;
        head.add(kit.at(kit.sphere(0.06, mats.cheek, 1, 0.6, 0.3), x, y, on(x, y, 0.012)));
      });
    }
    const ears = [-1, 1].map(function (s) {
      const e = Object.assign({ x: 0.24, y: 0.22, z: -0.02 }, sp.ears || {});
      const pivot = kit.at(new T.Group(), s * e.x, e.y, e.z);
      if (sp.ear) pivot.add(sp.ear(s, mats));
      head.add(pivot);
      return pivot;
    });

    // ---- props ----
    const props = {
      zzz: kit.zzz(), thought: kit.thought(), ball: { group: kit.ball(colors.ball) }, glass: { group: kit.magnifier() },
      arcs: kit.arcs(), confetti: kit.confetti(), dust: kit.dust(), speech: kit.speech(),
      question: { group: kit.textSprite('?', '#2f62d0', 0.7) }, bang: { group: kit.textSprite('!', '#e23b2e', 0.75) },
    };
    props.glass.group.scale.setScalar(1.6);
    for (const name in props) { props[name].group.visible = false; root.add(props[name].group); }
    root.remove(props.ball.group); stage.scene.add(props.ball.group);

    const r = { root, turner, lying, bodyG, body, head, skull, eyes, mouth, feet, arms, ears, mats, colors, props, on,
      headSpec, bodySpec, limits };
    if (sp.dress) sp.dress(r);
    kit.outline(root);
    kit.outline(props.ball.group);
    kit.outline(props.glass.group);
    stage.scene.add(root);

    // ---- poses ----
    function span() {
      const v = stage.view;
      return Math.max(0.3, (v.right - v.left) / 2 - 0.8);
    }
    function pose(mood, t, k) {
      const p = basePose(mood, t, k, span());
      if (sp.pose) sp.pose(mood, p, t, r);
      return p;
    }

    // ---- applying a pose ----
    let mood = stage.mood;
    let since = 0;
    let target = null;
    let face = 0, yaw = 0, pitch = 0, roll = 0;

    function apply(p, t, dt, still, calm) {
      const e = still ? function (c, w) { return w; } : function (c, w, rate) { return kit.ease(c, w, dt, rate); };
      // Following the pointer wins over the mood's own head pose, except asleep and in pictures.
      if (target && !still && mood !== 'sleep') {
        const a = kit.aim(target, { x: root.position.x, y: headSpec.y + root.position.y }, limits);
        p.yaw = a.yaw; p.pitch = a.pitch; p.gaze = a.gaze;
      }
      const roaming = mood === 'walk' || mood === 'fetch';
      root.position.x = e(root.position.x, p.x, roaming ? 30 : 4);
      root.position.y = p.y;
      face = e(face, p.turn, 6);
      turner.rotation.y = face;
      // The head turns against the body so that the face, seen from the front, never turns
      // further than the limit: every face part stays on the head.
      const C = T.MathUtils.clamp;
      const net = C(face + p.yaw, -limits.yaw, limits.yaw);
      yaw = e(yaw, net - face, 7);
      pitch = e(pitch, C(p.pitch, -limits.pitch, limits.pitch), 7);
      roll = e(roll, p.roll, 7);
      head.rotation.set(pitch, yaw, roll);
      bodyG.rotation.x = e(bodyG.rotation.x, p.lean, 6);
      bodyG.scale.set(1 + (1 - p.breathe) * 0.5, p.breathe, 1);
      arms[0].rotation.z = e(arms[0].rotation.z, -p.armL, 14);
      arms[1].rotation.z = e(arms[1].rotation.z, p.armR, 14);
      arms[0].rotation.x = e(arms[0].rotation.x, -p.armLf, 14);
      arms[1].rotation.x = e(arms[1].rotation.x, -p.armRf, 14);
      feet[0].position.z = 0.12 + p.stride; feet[1].position.z = 0.12 - p.stride;
      feet[0].position.y = 0.06 + Math.max(0, p.stride) * 0.3; feet[1].position.y = 0.06 + Math.max(0, -p.stride) * 0.3;
      ears.forEach(function (ear, i) {
        const s = i === 0 ? -1 : 1;
        ear.rotation.z = e(ear.rotation.z, -s * p.earUp, 8);
        ear.scale.y = e(ear.scale.y, p.earScale, 8);
      });
      // Asleep: lying on its side near the ground.
      lying.rotation.z = e(lying.rotation.z, p.lie * 1.4, 4);
      lying.position.y = e(lying.position.y, p.lie * 0.5, 4);
      lying.position.x = e(lying.position.x, p.lie * 0.15, 4);
      eyes.closed = p.eyes === 'closed';
      eyes.happy(p.eyes === 'happy');
      eyes.group.scale.setScalar(p.eyes === 'wide' ? 1.15 : 1);
      eyes.gaze(p.gaze[0], p.gaze[1]);
      eyes.update(dt, still || calm);
      mouth.open(p.mouth);
      for (const name in props) props[name].group.visible = !!p.show[name];
      const at = function (name) { const v = p.show[name]; if (v) kit.at(props[name].group, v[0], v[1], v[2]); return v; };
      at('bang'); at('question'); at('speech'); at('thought'); at('confetti'); at('zzz');
      if (p.show.speech) props.speech.update(t);
      if (p.show.thought) props.thought.update(t);
      if (p.show.confetti) props.confetti.update(t);
      if (p.show.zzz) { if (p.zzzStep !== undefined) props.zzz.step(p.zzzStep); else props.zzz.update(t); }
      if (at('arcs')) { props.arcs.group.rotation.set(0, 0, Math.PI); props.arcs.group.scale.setScalar(1.4); props.arcs.update(t, true); }
      if (at('glass')) props.glass.group.rotation.set(0, -0.25, 0);
      if (p.show.dust) props.dust.update(p.show.dust[1], p.show.dust[0]);
      if (p.show.ball) {
        const b = p.show.ball;
        kit.at(props.ball.group, b[0], b[1], b[2]);
        props.ball.group.rotation.z = still ? 0 : props.ball.group.rotation.z - dt * 8 * b[3];
      }
      if (sp.animate) sp.animate(mood, p, t, dt, r);
    }

    // After a while asleep the pet sleeps deeply: it breathes in and out a step at a time and its
    // Zzz rise a place at a time, every DEEP_STEP seconds, and nothing changes in between. Each
    // picture drawn keeps the web engine's display clock running for a moment after it, so a
    // breath every two seconds costs a fraction of a smooth one, all night long.
    const DEEP_STEP = 2;
    const deepOption = (stage.options && stage.options.deepSleep !== undefined) ? stage.options.deepSleep : sp.deepSleep;
    const deepAfter = deepSleepAfter(deepOption);
    let deepStep = -1, asleepSince = null;  // the clock when the pet was first posed asleep
    function deepFrame(t) {
      const step = Math.floor((t - asleepSince - deepAfter) / DEEP_STEP);
      if (step === deepStep) return;
      deepStep = step;
      const tb = (Math.PI / 2 + step * Math.PI) / BREATH;  // the top and bottom of a breath in turn
      const p = pose(mood, tb, since);
      p.zzzStep = step;
      apply(p, tb, DEEP_STEP, false);
    }

    // Calm (nobody has attended to the pet for a while and the host draws it once a second), the
    // idle pet breathes slowly in four steps, one a second, and now and then blinks slowly; no
    // blink between the steps, so nothing at all is drawn between them.
    let calmStep = -1, calmAt = -1;
    function calmFrame(t) {
      if (calmAt >= 0 && t - calmAt < 0.9) return;
      calmAt = t;
      calmStep++;
      const p = pose(mood, t, since);
      p.breathe = 1 + Math.sin(calmStep * Math.PI / 2) * 0.03;
      if (calmStep % 8 === 7) p.eyes = 'closed';
      apply(p, t, 1, false, true);
    }

    r.handlers = {
      mood(m) { mood = m; since = 0; deepStep = -1; asleepSince = null; },
      look(p) { target = p; },
      frame(t, dt) {
        since += dt;
        // `since` adds up frame steps, which are capped; a deep sleep goes by the clock.
        if (mood === 'sleep' && asleepSince === null) asleepSince = t;
        if (mood === 'sleep' && t - asleepSince >= deepAfter) deepFrame(t);
        else if (mood === 'idle' && stage.calm) calmFrame(t);
        else {
          calmAt = -1;
          apply(pose(mood, t, since), t, dt, false);
        }
      },
      // The picture of a mood: a fixed moment of it, settled, eyes open and straight ahead.
      still(m) {
        const at = STILLS[m] || [0, 2];
        apply(pose(m, at[0], at[1]), at[0], 1, true);
      },
    };
    return r;
  };
})();
