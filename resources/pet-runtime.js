/* Nestkin pet runtime: runs in the pet's own script world, before the pet's stage.js.
 *
 * A pet's stage.js is downloaded code. It lives in a script world of its own that shares the
 * page's DOM but none of its globals: it cannot post to the host, call the page's `nestkin`
 * functions or reach the page's controls' handlers. This runtime is its only link to the stage:
 * it owns the drawing canvas and the frame loop, forwards the host's mood, look, frame-rate and
 * snapshot calls to the pet, and reports the pet's shape (for hit-testing) and snapshots back to
 * the page through DOM events whose detail is JSON text.
 *
 * The API a pet may use is `nestkinPet` (documented in docs/pets.md):
 *   nestkinPet.define(setup)   setup(stage) -> { mood(m, previous), look(target), frame(t, dt) }
 *   nestkinPet.kit             shared drawing helpers (eyes, Zzz, thought cloud, ball, ...)
 *   nestkinPet.config          { name, options, mode } as given by the host
 *   nestkinPet.moods           the ten mood ids
 */
(function () {
  'use strict';
  const T = window.THREE;
  const config = (window.NESTKIN && typeof window.NESTKIN === 'object') ? window.NESTKIN : {};
  const MOODS = ['hello', 'idle', 'listen', 'think', 'search', 'walk', 'fetch', 'talk', 'done', 'sleep'];
  const TO_PAGE = 'nestkin:pet';
  const FROM_PAGE = 'nestkin:host';

  function tell(message) {
    document.dispatchEvent(new CustomEvent(TO_PAGE, { detail: JSON.stringify(message) }));
  }
  function report(where, err) {
    const text = (err && (err.stack || err.message)) || String(err);
    tell({ kind: 'error', text: 'pet ' + where + ': ' + String(text).slice(0, 300) });
  }

  // ---- shared drawing helpers -------------------------------------------------------------
  const kit = {};

  kit.mat = function (color, opts) {
    return new T.MeshStandardMaterial(Object.assign({ color, roughness: 0.75, metalness: 0.0 }, opts || {}));
  };
  kit.flat = function (color, opts) {
    return new T.MeshBasicMaterial(Object.assign({ color }, opts || {}));
  };
  kit.sphere = function (r, material, sx, sy, sz) {
    const m = new T.Mesh(new T.SphereGeometry(r, 32, 20), material);
    m.scale.set(sx || 1, sy || 1, sz || 1);
    return m;
  };
  kit.cone = function (r, h, material) {
    return new T.Mesh(new T.ConeGeometry(r, h, 24), material);
  };
  kit.capsule = function (r, len, material) {
    return new T.Mesh(new T.CapsuleGeometry(r, len, 6, 16), material);
  };
  kit.at = function (obj, x, y, z) { obj.position.set(x, y, z); return obj; };
  kit.group = function () { const g = new T.Group(); for (const c of arguments) g.add(c); return g; };

  // A sprite carrying text drawn on a 2D canvas (Zzz, "?", "!", notes).
  kit.textSprite = function (text, color, size) {
    const c = document.createElement('canvas');
    c.width = 128; c.height = 128;
    const g = c.getContext('2d');
    g.font = 'bold 96px sans-serif';
    g.textAlign = 'center'; g.textBaseline = 'middle';
    g.lineWidth = 14; g.strokeStyle = 'rgba(255,255,255,0.95)';
    g.strokeText(text, 64, 68);
    g.fillStyle = color || '#334';
    g.fillText(text, 64, 68);
    const tex = new T.CanvasTexture(c);
    const s = new T.Sprite(new T.SpriteMaterial({ map: tex, transparent: true, depthTest: false }));
    s.scale.set(size || 0.3, size || 0.3, 1);
    s.renderOrder = 10;
    return s;
  };

  // Two eyes with pupils that can follow a direction, blink and close.
  kit.eyes = function (opts) {
    const o = Object.assign({ spread: 0.16, size: 0.085, white: 0xffffff, pupil: 0x1d1b26, z: 0 }, opts || {});
    const group = new T.Group();
    const parts = [];
    for (const side of [-1, 1]) {
      const eye = new T.Group();
      const white = kit.sphere(o.size, kit.mat(o.white, { roughness: 0.3 }), 1, 1.15, 0.6);
      const pupil = kit.sphere(o.size * 0.62, kit.mat(o.pupil, { roughness: 0.2 }), 1, 1.1, 0.5);
      pupil.position.z = o.size * 0.42;
      const glint = kit.sphere(o.size * 0.2, kit.flat(0xffffff));
      glint.position.set(o.size * 0.2, o.size * 0.25, o.size * 0.68);
      const lid = new T.Mesh(new T.BoxGeometry(o.size * 2.3, o.size * 0.28, 0.02), kit.flat(o.pupil));
      lid.position.z = o.size * 0.62;
      lid.visible = false;
      const smile = new T.Mesh(new T.TorusGeometry(o.size * 0.8, o.size * 0.16, 6, 16, Math.PI), kit.flat(o.pupil));
      smile.position.set(0, -o.size * 0.3, o.size * 0.62);
      smile.visible = false;
      eye.add(white, pupil, glint, lid, smile);
      eye.position.set(side * o.spread, 0, o.z);
      group.add(eye);
      parts.push({ eye, white, pupil, glint, lid, smile, side });
    }
    let nextBlink = 1 + Math.random() * 3;
    const api = {
      group,
      closed: false,
      // Direction the pupils look in, each component in -1..1.
      gaze(x, y) {
        for (const p of parts) {
          p.pupil.position.x = T.MathUtils.clamp(x, -1, 1) * o.size * 0.35;
          p.pupil.position.y = T.MathUtils.clamp(y, -1, 1) * o.size * 0.35;
          p.glint.position.x = p.pupil.position.x + o.size * 0.2;
          p.glint.position.y = p.pupil.position.y + o.size * 0.25;
        }
      },
      // 0 open .. 1 shut; shut eyes are drawn as dark lines.
      lid(amount) {
        for (const p of parts) {
          const shut = amount > 0.6;
          p.white.visible = !shut; p.pupil.visible = !shut; p.glint.visible = !shut;
          p.lid.visible = shut;
          p.white.scale.y = 1.15 * (1 - Math.min(amount, 0.6));
        }
      },
      // Happy closed eyes (^ ^), drawn with the lid bar bent.
      happy(on) { api.isHappy = !!on; },
      isHappy: false,
      // Blinks now and then; call every frame with dt unless the eyes are held shut.
      update(dt) {
        for (const p of parts) p.smile.visible = false;
        if (api.isHappy) {
          api.lid(1);
          for (const p of parts) { p.lid.visible = false; p.smile.visible = true; }
          return;
        }
        if (api.closed) { api.lid(1); return; }
        nextBlink -= dt;
        if (nextBlink < 0) { api.lid(1); if (nextBlink < -0.12) nextBlink = 2 + Math.random() * 3.5; }
        else api.lid(0);
        // A blink is quicker than the slow idle rate: a frame when the eyes shut and one when they open.
        frameIn(nextBlink > 0 ? nextBlink : nextBlink + 0.125);
      },
    };
    return api;
  };

  // A mouth: a dark oval whose opening can be animated.
  kit.mouth = function (opts) {
    const o = Object.assign({ width: 0.08, color: 0x5a1f2b }, opts || {});
    const m = kit.sphere(o.width, kit.flat(o.color), 1, 0.25, 0.3);
    return {
      mesh: m,
      open(amount) { m.scale.y = 0.18 + Math.max(0, amount) * 0.9; m.scale.x = 1 - amount * 0.2; },
    };
  };

  // Floating Zzz letters that rise and fade.
  kit.zzz = function (color) {
    const group = new T.Group();
    const letters = [0, 1, 2].map(function (i) {
      const s = kit.textSprite(i === 2 ? 'Z' : 'z', color || '#4a5a9a', 0.3);
      group.add(s);
      return s;
    });
    return {
      group,
      update(t) {
        letters.forEach(function (s, i) {
          const k = (t * 0.35 + i / 3) % 1;
          s.position.set(-0.1 + k * 0.3 + i * 0.08, k * 0.65, 0);
          s.material.opacity = k < 0.8 ? 1 : (1 - k) * 5;
          s.scale.setScalar((0.26 + i * 0.08) * (0.8 + k * 0.5));
        });
      },
    };
  };

  // A thought cloud with three small puffs leading to it, and "..." inside.
  kit.thought = function () {
    const group = new T.Group();
    const white = kit.mat(0xffffff, { roughness: 0.9, emissive: 0x666666 });
    const cloud = new T.Group();
    [[0, 0, 0.2], [0.18, 0.04, 0.15], [-0.18, 0.03, 0.15], [0.08, 0.13, 0.14], [-0.09, 0.12, 0.13]].forEach(function (p) {
      cloud.add(kit.at(kit.sphere(p[2], white, 1, 0.85, 0.5), p[0], p[1], 0));
    });
    const dots = [];
    for (let i = 0; i < 3; i++) {
      const d = kit.sphere(0.03, kit.flat(0x555a70));
      d.position.set(-0.1 + i * 0.1, 0.04, 0.12);
      cloud.add(d); dots.push(d);
    }
    cloud.position.set(0.38, 0.42, 0);
    group.add(cloud);
    const puffs = [[0.06, 0.05, 0.04], [0.16, 0.2, 0.055]].map(function (p) {
      const s = kit.at(kit.sphere(p[2], white), p[0], p[1], 0);
      group.add(s);
      return s;
    });
    return {
      group,
      update(t) {
        dots.forEach(function (d, i) { d.position.y = 0.04 + Math.max(0, Math.sin(t * 5 - i * 0.9)) * 0.04; });
        cloud.position.y = 0.42 + Math.sin(t * 1.5) * 0.02;
        puffs.forEach(function (p, i) { p.scale.setScalar(1 + Math.sin(t * 3 + i) * 0.1); });
      },
    };
  };

  // The ball for fetch.
  kit.ball = function (color) {
    const ball = new T.Group();
    const body = kit.sphere(0.16, kit.mat(color || 0xe8503a, { roughness: 0.5 }));
    const band = new T.Mesh(new T.TorusGeometry(0.16, 0.022, 8, 32), kit.mat(0xffffff));
    band.rotation.y = Math.PI / 2;
    ball.add(body, band);
    return ball;
  };

  // Sound arcs, for listening (coming in) and talking (going out).
  kit.arcs = function (color) {
    const group = new T.Group();
    const mat = kit.flat(color || 0x3a6fd8, { transparent: true });
    const arcs = [0.1, 0.17, 0.24].map(function (r) {
      const a = new T.Mesh(new T.TorusGeometry(r, 0.014, 6, 24, Math.PI * 0.6), mat.clone());
      a.rotation.z = -Math.PI * 0.3;
      group.add(a);
      return a;
    });
    return {
      group,
      update(t, inward) {
        arcs.forEach(function (a, i) {
          const k = ((inward ? -t : t) * 1.6 + i / 3) % 1;
          const kk = k < 0 ? k + 1 : k;
          a.material.opacity = 0.3 + 0.7 * Math.abs(Math.sin(kk * Math.PI));
        });
      },
    };
  };

  // A magnifying glass, for search.
  kit.magnifier = function () {
    const group = new T.Group();
    const rim = new T.Mesh(new T.TorusGeometry(0.1, 0.022, 8, 28), kit.mat(0x8a5a2b, { metalness: 0.3 }));
    const glass = new T.Mesh(new T.CircleGeometry(0.09, 24), kit.mat(0xbfe3ff, { transparent: true, opacity: 0.55 }));
    const handle = kit.capsule(0.022, 0.14, kit.mat(0x6b3f1d));
    handle.position.set(0.1, -0.12, 0);
    handle.rotation.z = Math.PI / 4;
    group.add(rim, glass, handle);
    return group;
  };

  // Confetti and stars for done.
  kit.confetti = function () {
    const group = new T.Group();
    const colors = [0xf2c14e, 0xe84855, 0x3fa7d6, 0x59cd90, 0xa06cd5];
    const bits = [];
    for (let i = 0; i < 14; i++) {
      const b = new T.Mesh(new T.PlaneGeometry(0.11, 0.06), kit.flat(colors[i % colors.length], { side: T.DoubleSide }));
      group.add(b);
      bits.push({ b, a: (i / 14) * Math.PI * 2, r: 0.45 + (i % 3) * 0.12, s: 0.6 + (i % 4) * 0.2 });
    }
    const star = kit.textSprite('\u2605', '#f2b705', 0.4);
    group.add(star);
    return {
      group,
      update(t) {
        bits.forEach(function (p) {
          p.b.position.set(Math.cos(p.a + t * 0.4) * p.r, 0.55 + Math.sin(p.a * 2 + t * p.s) * 0.25, 0.1);
          p.b.rotation.set(t * 3 * p.s, t * 2, p.a);
        });
        star.position.set(0, 0.95 + Math.sin(t * 4) * 0.04, 0);
      },
    };
  };

  // Little puffs of dust behind a walker.
  kit.dust = function () {
    const group = new T.Group();
    const puffs = [0, 1, 2].map(function () {
      const p = kit.sphere(0.05, kit.mat(0xcfc6b8, { transparent: true, opacity: 0.8 }));
      group.add(p);
      return p;
    });
    return {
      group,
      update(t, dir) {
        puffs.forEach(function (p, i) {
          const k = (t * 2 + i / 3) % 1;
          p.position.set(-dir * (0.12 + k * 0.3), 0.03 + k * 0.08, -0.05);
          p.scale.setScalar(0.6 + k);
          p.material.opacity = 0.7 * (1 - k);
        });
      },
    };
  };

  // Turns an object smoothly toward wanted angles; returns the new value.
  kit.ease = function (current, wanted, dt, rate) {
    return current + (wanted - current) * Math.min(1, dt * (rate || 8));
  };

  // ---- the stage -------------------------------------------------------------------------
  let setupFn = null;
  let pet = null;
  let renderer = null, scene = null, camera = null, canvas = null;
  let mood = MOODS.indexOf(config.mode) >= 0 ? config.mode : 'idle';
  let fps = 30;
  let lookPx = null;         // the pointer in CSS pixels from the top-left, or null
  let lastHit = null;
  let timer = null, raf = null, lastFrame = 0;
  let hitBuf = null;
  const start = performance.now();
  let started = false;

  const api = {
    config: { name: String(config.name || ''), options: config.options || {}, mode: mood },
    moods: MOODS.slice(),
    kit,
    THREE: T,
    define(setup) {
      if (typeof setup !== 'function' || setupFn) return;
      setupFn = setup;
      if (document.readyState !== 'loading') boot();
    },
    // Asks for the host's full frame rate for the next `seconds` (a quick motion the slow rates would miss).
    animate(seconds) { busyFor(Number(seconds) * 1000); },
    // Asks for one frame `seconds` from now (a change at a known moment, such as a blink).
    frameIn(seconds) { frameIn(Number(seconds)); },
  };
  Object.freeze(api.moods);
  window.nestkinPet = api;

  // The view at the pet's depth (z = 0): the visible rectangle in world units.
  function viewRect() {
    const h = 2 * Math.tan(T.MathUtils.degToRad(camera.fov / 2)) * camera.position.z;
    const w = h * camera.aspect;
    const cy = camera.position.y;
    return { left: -w / 2, right: w / 2, bottom: cy - h / 2, top: cy + h / 2, width: w, height: h };
  }

  function toWorld(px) {
    if (!px) return null;
    const r = viewRect();
    const w = canvas.clientWidth || 1, h = canvas.clientHeight || 1;
    return { x: r.left + (px.x / w) * r.width, y: r.top - (px.y / h) * r.height, px: px.x, py: px.y };
  }

  function resize() {
    const w = Math.max(1, window.innerWidth), h = Math.max(1, window.innerHeight);
    renderer.setSize(w, h, false);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
    stage.view = viewRect();
  }

  const stage = {};

  function boot() {
    if (started || !setupFn) return;
    started = true;
    try {
      if (!T) throw new Error('three.js is missing');
      canvas = document.createElement('canvas');
      canvas.id = 'petCanvas';
      canvas.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:0;';
      document.body.insertBefore(canvas, document.body.firstChild);
      // No multisampling: in software rendering it costs more than the whole rest of a frame.
      // Snapshots are supersampled instead (see shoot), so still pictures keep smooth edges.
      // The drawing buffer is kept between frames so that the pointer can be hit-tested against the
      // picture on screen while no new frame is drawn.
      renderer = new T.WebGLRenderer({ canvas, alpha: true, antialias: false, premultipliedAlpha: false,
        preserveDrawingBuffer: true, stencil: false, powerPreference: 'low-power' });
      renderer.setPixelRatio(window.devicePixelRatio || 1);
      renderer.setClearColor(0x000000, 0);
      renderer.outputColorSpace = T.SRGBColorSpace;
      scene = new T.Scene();
      camera = new T.PerspectiveCamera(30, 1, 0.1, 50);
      camera.position.set(0, 1.25, 5.0);
      camera.lookAt(0, 1.25, 0);
      scene.add(new T.HemisphereLight(0xffffff, 0x8a8470, 2.2));
      const sun = new T.DirectionalLight(0xffffff, 1.6);
      sun.position.set(2, 4, 5);
      scene.add(sun);
      resize();
      window.addEventListener('resize', function () { resize(); draw(true); });
      Object.assign(stage, {
        THREE: T, scene, camera, renderer, canvas, kit, view: viewRect(),
        name: api.config.name, options: api.config.options, mood, animate: api.animate, frameIn: api.frameIn,
      });
      pet = setupFn(stage) || {};
      call('mood', mood, null);
      moodChanged();
      // The first picture goes up at once: the pet shows before the first timer fires.
      draw(true);
      tell({ kind: 'ready', ok: true });
    } catch (err) {
      report('setup', err);
      tell({ kind: 'ready', ok: false });
      return;
    }
    schedule();
  }

  function call(name, a, b) {
    if (!pet || typeof pet[name] !== 'function') return;
    try { pet[name](a, b); } catch (err) { report(name, err); }
  }

  // Reads the pet's own pixels around the pointer right after drawing: the shape, not a box.
  function hitTest() {
    if (!lookPx || !renderer) return false;
    const gl = renderer.getContext();
    const ratio = renderer.getPixelRatio();
    const W = gl.drawingBufferWidth, H = gl.drawingBufferHeight;
    const r = 3;
    const x = Math.round(lookPx.x * ratio), y = Math.round(H - lookPx.y * ratio);
    const x0 = Math.max(0, x - r), y0 = Math.max(0, y - r);
    const x1 = Math.min(W, x + r + 1), y1 = Math.min(H, y + r + 1);
    if (x1 <= x0 || y1 <= y0) return false;
    const n = (x1 - x0) * (y1 - y0) * 4;
    if (!hitBuf || hitBuf.length < n) hitBuf = new Uint8Array((2 * r + 1) * (2 * r + 1) * 4);
    gl.readPixels(x0, y0, x1 - x0, y1 - y0, gl.RGBA, gl.UNSIGNED_BYTE, hitBuf);
    for (let i = 3; i < n; i += 4) if (hitBuf[i] > 60) return true;
    return false;
  }

  // Poses the pet for now and draws it when the picture changed (or when `force` asks to); true when drawn.
  function draw(force) {
    if (!renderer) return false;
    const now = performance.now();
    const dt = Math.min(0.25, lastFrame ? (now - lastFrame) / 1000 : 1 / 30);
    lastFrame = now;
    call('frame', (now - start) / 1000, dt);
    if (!changed() && !force) return false;
    try { renderer.render(scene, camera); } catch (err) { report('render', err); }
    checkHit();
    return true;
  }

  function checkHit() {
    const hit = hitTest();
    if (hit !== lastHit) { lastHit = hit; tell({ kind: 'hit', on: hit }); }
  }

  // ---- when to draw ----
  // Every frame drawn in software costs about the same whatever it shows, most of it in the web
  // engine's compositing rather than in the pet. So the host's rate is a maximum: the pet is posed
  // at a rate that suits what it does, and drawn only when the picture changed. Fast moods and
  // anything the user does to the pet run at the host's rate; slow idle motions (breathing, gaze)
  // at a few frames a second; a settled pose draws nothing; a hidden page does not even pose.
  const MOOD_RATE = { hello: 60, walk: 60, fetch: 60, done: 60, talk: 60, search: 15, listen: 12, think: 12, idle: 4,
    sleep: 2 };
  const MOOD_SETTLE_MS = 1500;     // a new mood's first moves (turning, lying down) at the full rate
  const SLEEP_SETTLE_MS = 2500;
  const LOOK_RATE = 15, LOOK_MS = 700;  // the head follows a moving pointer as often as the host reports it
  let busyUntil = 0;               // performance.now() until which the full rate holds
  let lookUntil = 0;               // performance.now() until which the pointer's rate holds
  const DRAG_BUSY_MS = 500;        // renewed by every move of a drag

  function busyFor(ms) {
    if (!(ms > 0)) return;
    const until = performance.now() + Math.min(ms, 60000);
    if (until <= busyUntil) return;
    const wasBusy = busyUntil > performance.now();
    busyUntil = until;
    if (!wasBusy) schedule();
  }
  let wakeAt = 0;                  // performance.now() of the soonest frame asked for, or 0
  function frameIn(seconds) {
    if (!(seconds >= 0) || seconds > 60) return;
    const at = performance.now() + seconds * 1000;
    if (wakeAt > performance.now() && wakeAt <= at) return;
    wakeAt = at;
    schedule();
  }
  function moodChanged() { busyFor(mood === 'sleep' ? SLEEP_SETTLE_MS : MOOD_SETTLE_MS); }

  function rate() {
    const now = performance.now();
    if (now < busyUntil) return fps;
    const own = MOOD_RATE[mood] || 4;
    return Math.min(fps, now < lookUntil ? Math.max(own, LOOK_RATE) : own);
  }

  // What the picture depends on: every visible object's place and look, and the camera. A pose
  // that eases toward its goal stops changing the picture long before the numbers stop moving.
  let lastLook = null, lookScratch = [];
  function changed() {
    scene.updateMatrixWorld();
    const v = lookScratch;
    let n = 0;
    scene.traverseVisible(function (o) {
      const e = o.matrixWorld.elements;
      for (let i = 0; i < 16; i++) v[n++] = e[i];
      const m = o.material;
      if (m) v[n++] = Array.isArray(m) ? m.length : (m.opacity + (m.visible === false ? 7 : 0));
      v[n++] = o.id;
    });
    const c = camera.matrixWorld.elements;
    for (let i = 0; i < 16; i++) v[n++] = c[i];
    v[n++] = camera.fov + camera.aspect;
    v.length = n;
    const last = lastLook;
    let same = !!last && last.length === n;
    for (let i = 0; same && i < n; i++) if (Math.abs(last[i] - v[i]) > 2e-4) same = false;
    if (same) return false;
    if (last && last.length === n) { for (let i = 0; i < n; i++) last[i] = v[i]; } else lastLook = v.slice();
    return true;
  }

  // One timer (or animation frame, at high rates) at a time; nothing at all while the page is hidden.
  function schedule() {
    if (timer) { clearTimeout(timer); timer = null; }
    if (raf) { cancelAnimationFrame(raf); raf = null; }
    if (!renderer || document.hidden) return;
    const want = rate();
    const interval = 1000 / Math.max(0.5, Math.min(60, want));
    const now = performance.now();
    let wait = Math.max(0, (lastFrame || 0) + interval - now);
    if (wakeAt > now) wait = Math.min(wait, wakeAt - now);
    if (want >= 20) {
      // Animation frames keep fast motion in step with the display; the timer spares the frames between.
      timer = setTimeout(function () { timer = null; raf = requestAnimationFrame(tick); }, Math.max(0, wait - 12));
    } else {
      timer = setTimeout(tick, wait);
    }
  }
  function tick() {
    raf = null; timer = null;
    draw(false);
    schedule();
  }

  // A picture of the pet at the canvas's own size, drawn at twice the resolution and scaled down:
  // smooth edges without a multisampled canvas on every frame.
  function snapshot() {
    const ratio = renderer.getPixelRatio();
    const w = canvas.width, h = canvas.height;
    let big = false;
    try {
      renderer.setPixelRatio(ratio * 2);
      big = canvas.width === w * 2 && canvas.height === h * 2;
      draw(true);
      const out = document.createElement('canvas');
      out.width = w; out.height = h;
      const g = out.getContext('2d');
      g.imageSmoothingEnabled = true;
      g.imageSmoothingQuality = 'high';
      g.drawImage(canvas, 0, 0, canvas.width, canvas.height, 0, 0, w, h);
      return big ? out.toDataURL('image/png') : canvas.toDataURL('image/png');
    } finally {
      renderer.setPixelRatio(ratio);
      draw(true);  // resizing cleared the canvas
    }
  }

  document.addEventListener('visibilitychange', function () {
    lastFrame = 0;
    schedule();
  });

  document.addEventListener(FROM_PAGE, function (ev) {
    let msg;
    try { msg = JSON.parse(typeof ev.detail === 'string' ? ev.detail : ''); } catch (e) { return; }
    if (!msg || typeof msg !== 'object') return;
    switch (msg.call) {
      case 'mood':
        if (MOODS.indexOf(msg.mood) >= 0 && msg.mood !== mood) {
          const previous = mood;
          mood = msg.mood;
          stage.mood = mood;
          call('mood', mood, previous);
          moodChanged();
          schedule();
        }
        break;
      case 'fps':
        if (typeof msg.fps === 'number' && msg.fps > 0) { fps = msg.fps; schedule(); }
        break;
      case 'look':
        if (msg.at && typeof msg.at.x === 'number' && typeof msg.at.y === 'number') lookPx = { x: msg.at.x, y: msg.at.y };
        else lookPx = null;
        if (renderer) call('look', toWorld(lookPx));
        if (!lookPx && lastHit !== false) { lastHit = false; tell({ kind: 'hit', on: false }); }
        // The picture on screen answers at once; the head turns in the frames that follow.
        if (lookPx && renderer) {
          checkHit();
          const was = performance.now() < lookUntil;
          lookUntil = performance.now() + LOOK_MS;
          if (!was) schedule();
        }
        break;
      case 'drag':
        busyFor(DRAG_BUSY_MS);
        break;
      case 'shoot': {
        let data = '';
        if (renderer) {
          try { data = snapshot(); } catch (err) { report('shoot', err); }
        }
        tell({ kind: 'shot', name: String(msg.name || ''), data });
        break;
      }
      default:
        break;
    }
  });

  document.addEventListener('DOMContentLoaded', boot);
})();
