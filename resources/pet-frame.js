/* Nestkin pet frame loop: runs in the pet's frame after pet-kit.js and pet-rig.js, before the
 * pet's stage.js.
 *
 * A pet's stage.js is downloaded code. It runs in a sandboxed frame of its own origin under the
 * stage page: it cannot see or touch the page, its controls or the host. This runtime is its only
 * link to the stage: it owns the drawing canvas and the frame loop, forwards the stage's mood,
 * look, frame-rate and snapshot calls to the pet, and reports the pet's shape (for hit-testing) and
 * snapshots back to the page as messages of JSON text. The page reads those few kinds only, and
 * stops a pet that posts far more than this runtime ever does.
 *
 * The API a pet may use is `nestkinPet` (documented in docs/pets.md):
 *   nestkinPet.define(setup)   setup(stage) -> { mood(m, previous), look(target), frame(t, dt), still(m) }
 *   nestkinPet.kit             shared drawing helpers (eyes, Zzz, outline, ...) and kit.rig, a whole pet to configure
 *   nestkinPet.config          { name, options, mode } as given by the host
 *   nestkinPet.moods           the ten mood ids
 */
(function () {
  'use strict';
  const T = window.THREE;
  const runtime = window.nestkinRuntime;
  const kit = runtime.kit;
  // The runtime's scripts are done with their shared object once this one holds it: a pet sees
  // nestkinPet alone.
  delete window.nestkinRuntime;
  const config = (window.NESTKIN && typeof window.NESTKIN === 'object') ? window.NESTKIN : {};
  // The moods and the host's frame rates are the host's: they come in the configuration.
  const MOODS = Array.isArray(config.moods) ? config.moods.filter(function (m) { return typeof m === 'string'; }) : [];
  const page = window.parent;

  function tell(message) {
    if (page && page !== window) page.postMessage(JSON.stringify(message), '*');
  }
  function report(where, err) {
    const text = (err && (err.stack || err.message)) || String(err);
    tell({ kind: 'error', text: 'pet ' + where + ': ' + String(text).slice(0, 300) });
  }

  // ---- the stage -------------------------------------------------------------------------
  let setupFn = null;
  let pet = null;
  let renderer = null, scene = null, camera = null, canvas = null;
  let mood = MOODS.indexOf(config.mode) >= 0 ? config.mode : 'idle';
  // The host's rate for the starting mood; a page without it draws slowly rather than not at all.
  let fps = Number(config.fps) > 0 ? Number(config.fps) : 1;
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
      // Looking level at the pet's middle, with room below for feet that step toward the viewer.
      camera.position.set(0, 1.17, 5.0);
      camera.lookAt(0, 1.17, 0);
      scene.add(new T.HemisphereLight(0xffffff, 0x8a8470, 2.2));
      const sun = new T.DirectionalLight(0xffffff, 1.6);
      sun.position.set(2, 4, 5);
      scene.add(sun);
      resize();
      window.addEventListener('resize', function () { resize(); draw(true); });
      Object.assign(stage, {
        THREE: T, scene, camera, renderer, canvas, kit, view: viewRect(),
        name: api.config.name, options: api.config.options, mood, animate: api.animate, frameIn: api.frameIn,
        calm: fps <= CALM_FPS,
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
    shapeSoon();
    return true;
  }

  // ---- the window's shape ----
  // Without a compositing manager the host cuts the window to what is drawn, and asks for the
  // outline; only then is the picture read back: after something was drawn, at most a few times a
  // second, and the outline goes out only when it changed. A cell counts only when all of it is
  // drawn: a cell half drawn would show its empty half as a dark fringe.
  // Slow motions (breathing, a sleeping pet) are followed less often: the outline lags a little
  // behind a pose that hardly moves, and the page reads its pixels back less.
  const SHAPE_CELL = 2, SHAPE_MS = 200, SHAPE_SLOW_MS = 600;
  let shapeOn = false, shapeSent = false, shapeAt = 0, shapeTimer = null, shapeBuf = null, shapeCount = null, lastShape = '';
  function shapeSoon() {
    if (!shapeOn || shapeTimer || !renderer) return;
    // Only whole-body motion (walking, fetching, a new mood, a drag) is followed closely; a head
    // turning after the pointer changes the outline little.
    const every = rate() >= 20 ? SHAPE_MS : SHAPE_SLOW_MS;
    shapeTimer = setTimeout(sendShape, Math.max(0, shapeAt + every - performance.now()));
  }
  // The drawn picture's outline, read from its RGBA pixels (`W` by `H`, rows going upward, as
  // WebGL reads them) in square cells of `step` pixels: for each row of cells from the top, the
  // runs of whole cells drawn, as [row, first, end] flattened. `count` is scratch space of at least
  // a row of cells.
  function shapeRuns(buf, W, H, step, count) {
    const cols = Math.ceil(W / step), rows = Math.ceil(H / step);
    const runs = [], full = step * step;
    for (let row = 0; row < rows; row++) {
      count.fill(0);
      for (let y = row * step; y < Math.min(H, (row + 1) * step); y++) {
        const base = (H - 1 - y) * W * 4 + 3;  // the buffer's rows go upward
        for (let x = 0; x < W; x++) if (buf[base + x * 4] > 127) count[(x / step) | 0]++;
      }
      for (let c = 0; c < cols; c++) {
        if (count[c] < full) continue;
        let e = c + 1;
        while (e < cols && count[e] >= full) e++;
        runs.push(row, c, e);
        c = e;
      }
    }
    return runs;
  }
  runtime.shapeRuns = shapeRuns;

  function sendShape() {
    shapeTimer = null;
    if (!shapeOn || !renderer) return;
    shapeAt = performance.now();
    const gl = renderer.getContext();
    const W = gl.drawingBufferWidth, H = gl.drawingBufferHeight;
    const step = Math.max(1, Math.round(SHAPE_CELL * renderer.getPixelRatio()));  // a cell in buffer pixels
    const cols = Math.ceil(W / step);
    if (!shapeBuf || shapeBuf.length < W * H * 4) shapeBuf = new Uint8Array(W * H * 4);
    if (!shapeCount || shapeCount.length < cols) shapeCount = new Uint16Array(cols);
    try { gl.readPixels(0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, shapeBuf); } catch (err) { report('shape', err); return; }
    const runs = shapeRuns(shapeBuf, W, H, step, shapeCount);
    const key = runs.join(',');
    if (key === lastShape) return;
    lastShape = key;
    tell({ kind: 'shape', cell: SHAPE_CELL, runs });
    if (!shapeSent) { shapeSent = true; refreshCanvasSoon(); }
  }

  // The host's first outline makes the web engine draw the page in software from then on, and
  // back when the host stops cutting the window. After such a change the engine goes on showing
  // the canvas's last picture from before it (the pet frozen mid-move, parts of it missing) until
  // the canvas's style changes: a passing change to its opacity, once the change has taken effect.
  function refreshCanvasSoon() {
    [500, 1500].forEach(function (ms) {
      setTimeout(function () {
        if (!canvas) return;
        canvas.style.opacity = '0.999';
        setTimeout(function () { canvas.style.opacity = ''; }, 50);
      }, ms);
    });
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
  // The host draws a pet nobody attends to at one picture a second: the pet is then `stage.calm`
  // and poses in steps that read as alive at that rate.
  const CALM_FPS = Number(config.calmFps) > 0 ? Number(config.calmFps) : 1;

  function busyFor(ms) {
    if (!(ms > 0)) return;
    const until = performance.now() + Math.min(ms, 60000);
    if (until <= busyUntil) return;
    const wasBusy = busyUntil > performance.now();
    busyUntil = until;
    if (!wasBusy) schedule();
  }
  let wakeAt = 0;                  // performance.now() of the soonest frame asked for, or 0
  runtime.frameIn = frameIn;
  function frameIn(seconds) {
    if (!(seconds >= 0) || seconds > 60) return;
    const at = performance.now() + seconds * 1000;
    if (wakeAt > performance.now() && wakeAt <= at) return;
    wakeAt = at;
    schedule();
  }
  function moodChanged() { busyFor(mood === 'sleep' ? SLEEP_SETTLE_MS : MOOD_SETTLE_MS); }

  // The rate to pose the pet at (frames a second): the host's `fps` while busy, else the mood's own
  // below it, raised to follow the pointer while it moves (`now` before `lookUntil`).
  function drawRate(mood, fps, now, busyUntil, lookUntil) {
    if (now < busyUntil) return fps;
    const own = MOOD_RATE[mood] || 4;
    return Math.min(fps, now < lookUntil ? Math.max(own, LOOK_RATE) : own);
  }
  runtime.drawRate = drawRate;
  function rate() { return drawRate(mood, fps, performance.now(), busyUntil, lookUntil); }

  // What the picture depends on: every visible object's place and look, and the camera. A pose
  // that eases toward its goal stops changing the picture long before the numbers stop moving.
  let lastLook = null;
  const lookScratch = [];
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

  // A picture shows the pet's chosen moment of its mood when it has one (`still`), so that mood
  // sheets are the same from run to run and never follow the pointer; otherwise its current frame.
  function drawStill() {
    if (!pet || typeof pet.still !== 'function') { draw(true); return; }
    call('still', mood);
    try { renderer.render(scene, camera); } catch (err) { report('render', err); }
  }

  // A picture of the pet at the canvas's own size, drawn at twice the resolution and scaled down:
  // smooth edges without a multisampled canvas on every frame.
  function snapshot() {
    const ratio = renderer.getPixelRatio();
    const w = canvas.width, h = canvas.height;
    try {
      renderer.setPixelRatio(ratio * 2);
      const big = canvas.width === w * 2 && canvas.height === h * 2;
      drawStill();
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

  window.addEventListener('message', function (ev) {
    if (ev.source !== page) return;
    let msg;
    try { msg = JSON.parse(typeof ev.data === 'string' ? ev.data : ''); } catch { return; }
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
        if (typeof msg.fps === 'number' && msg.fps > 0) {
          fps = msg.fps;
          stage.calm = fps <= CALM_FPS;
          schedule();
        }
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
      case 'shape':
        shapeOn = msg.on === true;
        lastShape = '';
        shapeSent = false;
        if (shapeOn) shapeSoon();
        else {
          if (shapeTimer) { clearTimeout(shapeTimer); shapeTimer = null; }
          refreshCanvasSoon();
        }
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
