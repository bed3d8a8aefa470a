// Pebble: a round little stone-grey creature with mouse ears.
nestkinPet.define(function (stage) {
  const T = stage.THREE, kit = stage.kit;
  const colors = Object.assign({ body: 0x9fb3c8, belly: 0xeef1f4, ear: 0xf3b8c4, cheek: 0xf59aa8 },
    (stage.options && stage.options.colors) || {});

  const skin = kit.mat(colors.body, { roughness: 0.85 });
  const belly = kit.mat(colors.belly, { roughness: 0.9 });
  const pink = kit.mat(colors.ear, { roughness: 0.8 });

  // ---- the rig ----
  const root = new T.Group();          // where the pet stands; turns to face where it goes
  const lying = new T.Group();         // tips over for sleep
  const bodyG = new T.Group();         // breathes
  root.add(lying); lying.add(bodyG);
  const body = kit.at(kit.sphere(0.46, skin, 1.08, 0.92, 0.92), 0, 0.44, 0);
  const tummy = kit.at(kit.sphere(0.3, belly, 1.05, 1, 0.5), 0, 0.4, 0.3);
  bodyG.add(body, tummy);

  const feet = [-1, 1].map(function (s) {
    const f = kit.at(kit.sphere(0.13, skin, 1.1, 0.55, 1.4), s * 0.2, 0.06, 0.12);
    lying.add(f);
    return f;
  });
  const arms = [-1, 1].map(function (s) {
    const pivot = kit.at(new T.Group(), s * 0.44, 0.55, 0.05);
    const arm = kit.at(kit.capsule(0.075, 0.2, skin), 0, -0.14, 0);
    pivot.add(arm);
    pivot.rotation.z = s * 0.35;
    bodyG.add(pivot);
    return pivot;
  });

  const head = kit.at(new T.Group(), 0, 0.98, 0);
  bodyG.add(head);
  head.add(kit.sphere(0.4, skin, 1.12, 0.95, 0.95));
  const ears = [-1, 1].map(function (s) {
    const pivot = kit.at(new T.Group(), s * 0.24, 0.22, -0.02);
    const ear = kit.at(kit.sphere(0.17, skin, 1, 1.05, 0.35), 0, 0.14, 0);
    const inner = kit.at(kit.sphere(0.11, pink, 1, 1.05, 0.3), 0, 0.14, 0.04);
    pivot.add(ear, inner);
    head.add(pivot);
    return pivot;
  });
  const eyes = kit.eyes({ spread: 0.15, size: 0.085 });
  kit.at(eyes.group, 0, 0.03, 0.33);
  head.add(eyes.group);
  const nose = kit.at(kit.sphere(0.04, kit.mat(0x4a3b45)), 0, -0.08, 0.385);
  head.add(nose);
  const mouth = kit.mouth({ width: 0.07 });
  kit.at(mouth.mesh, 0, -0.17, 0.34);
  head.add(mouth.mesh);
  [-1, 1].forEach(function (s) {
    head.add(kit.at(kit.sphere(0.06, kit.mat(colors.cheek, { transparent: true, opacity: 0.6 }), 1, 0.6, 0.3), s * 0.25, -0.1, 0.3));
  });
  stage.scene.add(root);

  // ---- mood props ----
  const zzz = kit.zzz(); kit.at(zzz.group, -0.5, 0.7, 0.3);
  const thought = kit.thought(); kit.at(thought.group, 0.25, 1.25, 0);
  const ball = kit.ball();
  const glass = kit.magnifier(); glass.scale.setScalar(1.3);
  const arcs = kit.arcs(); 
  const confetti = kit.confetti(); kit.at(confetti.group, 0, 0.7, 0);
  const dust = kit.dust();
  const question = kit.textSprite('?', '#3b6fd8', 0.35);
  const bang = kit.textSprite('!', '#e8503a', 0.45);
  const props = [zzz.group, thought.group, ball, glass, arcs.group, confetti.group, dust.group, question, bang];
  props.forEach(function (p) { p.visible = false; stage.scene.add(p); });
  arms[1].add(glass); kit.at(glass, 0.05, -0.42, 0.15);
  root.add(dust.group); root.add(thought.group); root.add(zzz.group); root.add(confetti.group);

  let mood = stage.mood;
  let since = 0;          // seconds since the mood began
  let clock = 0;
  let target = null;      // where to look, in world units, or null
  let yaw = 0, pitch = 0, roll = 0;
  let face = 0;           // the whole body's turn, for walking sideways

  function show(list) { props.forEach(function (p) { p.visible = list.indexOf(p) >= 0; }); }

  function span() {
    const v = stage.view;
    return Math.max(0.4, (v.right - v.left) / 2 - 0.75);
  }

  function pose(t, dt) {
    const k = since;
    let x = 0, y = 0, breathe = 1 + Math.sin(t * 2.2) * 0.018;
    let armL = 0.35, armR = 0.35, earUp = 0.25, earTwitch = 0, lie = 0;
    let wantYaw = 0, wantPitch = 0, wantRoll = 0, mouthOpen = 0.25, lean = 0;
    let gaze = [0, 0];
    let bodyTurn = 0;
    eyes.closed = false; eyes.happy(false);
    show([]);

    switch (mood) {
      case 'hello':
        armR = 2.75 + Math.sin(t * 10) * 0.35;
        armL = 0.3;
        wantRoll = Math.sin(t * 5) * 0.08;
        mouthOpen = 0.7; eyes.happy(true);
        show([bang]); kit.at(bang, 0.62, 1.55, 0.2);
        y = Math.abs(Math.sin(t * 5)) * 0.04;
        break;
      case 'idle':
        breathe = 1 + Math.sin(t * 1.8) * 0.03;
        break;
      case 'listen':
        earUp = -0.15; earTwitch = Math.sin(t * 6) * 0.08;
        wantRoll = 0.22; wantPitch = -0.12;
        armL = 0.15; armR = 0.15;
        mouthOpen = 0.1;
        show([arcs.group]); arcs.update(t, true);
        kit.at(arcs.group, -0.72, 1.35, 0.1); arcs.group.rotation.set(0, 0, Math.PI);
        break;
      case 'think':
        wantPitch = -0.2; wantRoll = -0.12;
        gaze = [0.7, 0.9];
        armR = 2.5; armL = 0.25;
        mouthOpen = 0.05;
        show([thought.group]); thought.update(t);
        break;
      case 'search': {
        lean = 0.28;
        wantPitch = 0.35;
        wantYaw = Math.sin(t * 1.4) * 0.7;
        gaze = [Math.sin(t * 1.4), -0.6];
        armR = 1.1; armL = 0.3;
        x = Math.sin(t * 0.7) * 0.35;
        show([glass, question]); kit.at(question, -0.45, 1.6 + Math.sin(t * 3) * 0.05, 0.2);
        mouthOpen = 0.1;
        break;
      }
      case 'walk': {
        // Across the window and back: out to one side, then the other, then home.
        const s = span();
        const phase = (k / 8) * Math.PI * 2;
        x = Math.sin(phase) * s;
        const dir = Math.cos(phase) >= 0 ? 1 : -1;
        bodyTurn = dir * 0.9;
        y = Math.abs(Math.sin(t * 9)) * 0.05;
        feet[0].position.z = 0.12 + Math.sin(t * 9) * 0.12;
        feet[1].position.z = 0.12 - Math.sin(t * 9) * 0.12;
        armL = 0.35 + Math.sin(t * 9) * 0.5; armR = 0.35 - Math.sin(t * 9) * 0.5;
        show([dust.group]); dust.update(t, dir);
        break;
      }
      case 'fetch': {
        const s = span();
        const phase = (k / 4) * Math.PI * 2;
        const bx = Math.sin(phase) * (s + 0.25);
        const dir = Math.cos(phase) >= 0 ? 1 : -1;
        x = Math.sin(phase - 0.7) * s * 0.85;
        bodyTurn = dir * 0.8;
        y = Math.abs(Math.sin(t * 12)) * 0.1;
                armL = 1.2 + Math.sin(t * 12) * 0.4; armR = 1.2 - Math.sin(t * 12) * 0.4;
        feet[0].position.z = 0.12 + Math.sin(t * 12) * 0.14;
        feet[1].position.z = 0.12 - Math.sin(t * 12) * 0.14;
        mouthOpen = 0.8; eyes.happy(false);
        show([ball, dust.group]); dust.update(t, dir);
        kit.at(ball, bx, 0.12 + Math.abs(Math.sin(t * 5)) * 0.55, 0.35);
        ball.rotation.z -= dt * 8 * dir;
        break;
      }
      case 'talk':
        mouthOpen = 0.15 + Math.abs(Math.sin(t * 13)) * 0.85;
        armR = 0.9 + Math.sin(t * 4) * 0.3; armL = 0.3;
        wantRoll = Math.sin(t * 3) * 0.07;
        show([arcs.group]); arcs.update(t, false);
        kit.at(arcs.group, 0.42, 0.98, 0.45);
        arcs.group.rotation.set(0, -0.5, 0);
        break;
      case 'done':
        y = Math.abs(Math.sin(t * 5.5)) * 0.42;
        armL = 2.6; armR = 2.6;
        eyes.happy(true);
        mouthOpen = 0.9;
        show([confetti.group]); confetti.update(t);
        break;
      case 'sleep':
        lie = 1;
        breathe = 1 + Math.sin(t * 0.9) * 0.05;
        eyes.closed = true;
        mouthOpen = 0.05;
        earUp = 0.9;
        armL = 0.2; armR = 0.9;
        show([zzz.group]); zzz.update(t);
        break;
      default:
        break;
    }
    if (mood !== 'walk' && mood !== 'fetch') { feet[0].position.z = 0.12; feet[1].position.z = 0.12; }

    // Following the pointer wins over the mood's own head pose, except asleep.
    if (target && mood !== 'sleep') {
      const hx = root.position.x, hy = 1.0 + root.position.y;
      wantYaw = T.MathUtils.clamp((target.x - hx) * 0.45, -0.75, 0.75);
      wantPitch = T.MathUtils.clamp(-(target.y - hy) * 0.4, -0.45, 0.45);
      gaze = [T.MathUtils.clamp(target.x - hx, -1, 1), T.MathUtils.clamp(target.y - hy, -1, 1)];
    }

    root.position.x = kit.ease(root.position.x, x, dt, mood === 'walk' || mood === 'fetch' ? 30 : 4);
    root.position.y = y;
    face = kit.ease(face, bodyTurn, dt, 6);
    root.rotation.y = face;
    yaw = kit.ease(yaw, wantYaw - face * 0.6, dt, 7);
    pitch = kit.ease(pitch, wantPitch, dt, 7);
    roll = kit.ease(roll, wantRoll, dt, 7);
    head.rotation.set(pitch, yaw, roll);
    bodyG.rotation.x = kit.ease(bodyG.rotation.x, lean, dt, 6);
    bodyG.scale.set(1 + (1 - breathe) * 0.5, breathe, 1);
    arms[0].rotation.z = kit.ease(arms[0].rotation.z, -armL, dt, 14);
    arms[1].rotation.z = kit.ease(arms[1].rotation.z, armR, dt, 14);
    ears.forEach(function (e, i) {
      const s = i === 0 ? -1 : 1;
      e.rotation.z = kit.ease(e.rotation.z, -s * (earUp + earTwitch), dt, 8);
      e.scale.y = kit.ease(e.scale.y, mood === 'listen' ? 1.45 : 1, dt, 8);
    });
    // Asleep: lying on its side, curled, near the ground.
    lying.rotation.z = kit.ease(lying.rotation.z, lie * 1.35, dt, 4);
    lying.position.y = kit.ease(lying.position.y, lie * 0.42, dt, 4);
    lying.position.x = kit.ease(lying.position.x, lie * -0.1, dt, 4);
    eyes.gaze(gaze[0], gaze[1]);
    eyes.update(dt);
    mouth.open(mouthOpen);
  }

  return {
    mood(m) { mood = m; since = 0; },
    look(p) { target = p; },
    frame(t, dt) { clock = t; since += dt; pose(t, dt); },
  };
});
