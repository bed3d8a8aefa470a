/* Nestkin pet runtime: runs in the pet's frame, before the pet's stage.js.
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

  // ---- shared drawing helpers -------------------------------------------------------------
  const kit = {};

  // A lit material with a soft rim light: the edges turned away from the viewer glow a little, so a
  // dark pet still parts from a dark desktop. `rim` (0..1, default 0.6) sets how much.
  kit.mat = function (color, opts) {
    const o = Object.assign({ rim: 0.6 }, opts || {});
    const rim = Math.max(0, Math.min(1, Number(o.rim) || 0));
    delete o.rim;
    const m = new T.MeshStandardMaterial(Object.assign({ color, roughness: 0.75, metalness: 0.0 }, o));
    if (rim > 0) {
      const glow = new T.Color(color).lerp(new T.Color(0xffffff), 0.6).multiplyScalar(rim);
      m.onBeforeCompile = function (shader) {
        shader.uniforms.nkRim = { value: glow };
        shader.fragmentShader = 'uniform vec3 nkRim;\n' + shader.fragmentShader.replace('#include <emissivemap_fragment>',
          '#include <emissivemap_fragment>\n{ float nkF = 1.0 - abs(dot(normal, normalize(vViewPosition)));' +
          ' totalEmissiveRadiance += nkRim * nkF * nkF * nkF; }');
      };
      m.customProgramCacheKey = function () { return 'nk-rim'; };
    }
    return m;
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

  // A sprite carrying text drawn on a 2D canvas (Zzz, "?", "!", notes). The letter has a dark edge
  // inside a white halo, so it reads on any desktop.
  kit.textSprite = function (text, color, size) {
    const c = document.createElement('canvas');
    c.width = 128; c.height = 128;
    const g = c.getContext('2d');
    g.font = '900 100px "DejaVu Sans", sans-serif';
    g.textAlign = 'center'; g.textBaseline = 'middle';
    g.lineJoin = 'round';
    g.lineWidth = 24; g.strokeStyle = 'rgba(255,255,255,0.96)';
    g.strokeText(text, 64, 68);
    g.lineWidth = 9; g.strokeStyle = '#1d1b26';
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
      const pupil = kit.sphere(o.size * 0.62, kit.mat(o.pupil, { roughness: 0.2, rim: 0 }), 1, 1.1, 0.5);
      pupil.userData.noOutline = true;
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
      // Blinks now and then; call every frame with dt unless the eyes are held shut. `still`
      // holds them open (no blink), for pictures.
      update(dt, still) {
        for (const p of parts) p.smile.visible = false;
        if (api.isHappy) {
          api.lid(1);
          for (const p of parts) { p.lid.visible = false; p.smile.visible = true; }
          return;
        }
        if (api.closed) { api.lid(1); return; }
        if (still) { api.lid(0); return; }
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
      const s = kit.textSprite(i === 2 ? 'Z' : 'z', color || '#4a6ad8', 0.3);
      group.add(s);
      return s;
    });
    function rise(along) {  // along: how far the first letter is on its way up, 0..1
      letters.forEach(function (s, i) {
        const k = (along + i / 3) % 1;
        s.position.set(k * 0.32, k * 0.5, 0);
        s.material.opacity = k < 0.8 ? 1 : (1 - k) * 5;
        s.scale.setScalar(0.2 + k * 0.2);
      });
    }
    return {
      group,
      update(t) { rise(t * 0.35); },
      // The letters a third of the way apart, each moved up `n` places: a rise in steps.
      step(n) { rise(((n % 3) + 1) / 3); },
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
    const mat = kit.flat(color || 0x2f62d0, { transparent: true });
    const arcs = [0.1, 0.18, 0.26].map(function (r) {
      const a = new T.Mesh(new T.TorusGeometry(r, 0.024, 6, 24, Math.PI * 0.6), mat.clone());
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
          a.material.opacity = 0.55 + 0.45 * Math.abs(Math.sin(kk * Math.PI));
        });
      },
    };
  };

  // A magnifying glass, for search.
  kit.magnifier = function () {
    const group = new T.Group();
    const rim = new T.Mesh(new T.TorusGeometry(0.1, 0.024, 8, 28), kit.mat(0x6b4a2b, { metalness: 0.3 }));
    const glass = new T.Mesh(new T.CircleGeometry(0.09, 24), kit.flat(0xd8f0ff, { transparent: true, opacity: 0.6 }));
    const shine = new T.Mesh(new T.TorusGeometry(0.055, 0.012, 4, 12, Math.PI * 0.5), kit.flat(0xffffff));
    shine.position.z = 0.005; shine.rotation.z = Math.PI * 0.55;
    const handle = kit.capsule(0.026, 0.16, kit.mat(0x5a3418));
    handle.position.set(0.125, -0.125, 0);
    handle.rotation.z = Math.PI / 4;
    group.add(shine);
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
    const puffs = [0, 1, 2, 3].map(function () {
      const p = kit.sphere(0.07, kit.mat(0xb8ab98, { transparent: true, opacity: 0.9, rim: 0.6 }));
      group.add(p);
      return p;
    });
    return {
      group,
      update(t, dir) {
        puffs.forEach(function (p, i) {
          const k = (t * 1.6 + i / 4) % 1;
          p.position.set(-dir * (0.28 + k * 0.42), 0.06 + k * 0.12 + (i % 2) * 0.04, 0.1);
          p.scale.setScalar(0.7 + k * 0.9);
          p.material.opacity = 0.95 * (1 - k * k);
        });
      },
    };
  };

  // Turns an object smoothly toward wanted angles; returns the new value.
  kit.ease = function (current, wanted, dt, rate) {
    return current + (wanted - current) * Math.min(1, dt * (rate || 8));
  };

  // A speech balloon with lines of "text", for talking.
  kit.speech = function () {
    const c = document.createElement('canvas');
    c.width = 128; c.height = 112;
    const g = c.getContext('2d');
    g.lineJoin = 'round';
    g.beginPath();
    g.moveTo(26, 10); g.lineTo(112, 10); g.quadraticCurveTo(122, 10, 122, 22); g.lineTo(122, 66);
    g.quadraticCurveTo(122, 78, 110, 78); g.lineTo(44, 78); g.lineTo(12, 104); g.lineTo(26, 78);
    g.quadraticCurveTo(8, 78, 8, 64); g.lineTo(8, 24); g.quadraticCurveTo(8, 10, 26, 10); g.closePath();
    g.fillStyle = '#ffffff'; g.fill();
    g.lineWidth = 6; g.strokeStyle = '#1d1b26'; g.stroke();
    g.lineCap = 'round'; g.lineWidth = 9; g.strokeStyle = '#2f62d0';
    [[26, 30, 104], [26, 46, 92], [26, 62, 70]].forEach(function (l) {
      g.beginPath(); g.moveTo(l[0], l[1]); g.lineTo(l[2], l[1]); g.stroke();
    });
    const tex = new T.CanvasTexture(c);
    const s = new T.Sprite(new T.SpriteMaterial({ map: tex, transparent: true, depthTest: false }));
    s.scale.set(0.62, 0.55, 1);
    s.renderOrder = 10;
    return {
      group: s,
      update(t) { const k = 1 + Math.abs(Math.sin(t * 6)) * 0.06; s.scale.set(0.62 * k, 0.55 * k, 1); },
    };
  };

  // ---- outline ----
  // A soft dark line around every solid part, made by drawing the part's back faces pushed out
  // along their normals (in view space, so the line is as wide everywhere). It costs one extra
  // draw of each outlined part, nearly all of it hidden behind the part itself.
  const outlineMats = new Map();
  kit.outlineColor = function (color) {
    return new T.Color(color).multiplyScalar(0.12).lerp(new T.Color(0x1d1824), 0.6);
  };
  kit.outlineMaterial = function (color, width) {
    const w = typeof width === 'number' && width > 0 ? width : 0.024;
    const key = new T.Color(color).getHex() + '/' + w;
    let m = outlineMats.get(key);
    if (m) return m;
    m = new T.MeshBasicMaterial({ color: new T.Color(color), side: T.BackSide });
    m.onBeforeCompile = function (shader) {
      shader.uniforms.nkOutline = { value: w };
      shader.vertexShader = 'uniform float nkOutline;\n' + shader.vertexShader.replace('#include <project_vertex>',
        '#include <project_vertex>\nmvPosition.xyz += normalize(normalMatrix * normal) * nkOutline;\n' +
        'gl_Position = projectionMatrix * mvPosition;');
    };
    m.customProgramCacheKey = function () { return 'nk-outline'; };
    outlineMats.set(key, m);
    return m;
  };
  // A line needs no fine shape: a sphere's outline is drawn from a coarser sphere, a third of the work.
  const hullSpheres = new Map();
  function hullGeometry(geo) {
    const q = geo.parameters;
    if (geo.type !== 'SphereGeometry' || !q || q.phiLength < Math.PI * 2 || q.thetaLength < Math.PI) return geo;
    let g = hullSpheres.get(q.radius);
    if (!g) { g = new T.SphereGeometry(q.radius, 18, 12); hullSpheres.set(q.radius, g); }
    return g;
  }
  // Outlines every solid, lit part under `object` (not transparent ones, not those whose
  // userData.noOutline is set). opts: { color (default: a dark shade of each part's colour), width }.
  kit.outline = function (object, opts) {
    const o = opts || {};
    const meshes = [];
    object.traverse(function (n) {
      if (!n.isMesh || n.userData.noOutline || n.userData.outline) return;
      const m = n.material;
      if (!m || !m.isMeshStandardMaterial || m.transparent || !n.geometry.attributes.normal) return;
      meshes.push(n);
    });
    meshes.forEach(function (n) {
      const color = o.color !== undefined ? o.color : kit.outlineColor(n.material.color);
      const hull = new T.Mesh(hullGeometry(n.geometry), kit.outlineMaterial(color, o.width));
      // Drawn after the pet's own parts, so that the depth test discards most of it early.
      hull.renderOrder = 1;
      hull.userData.outline = true;
      hull.userData.noOutline = true;
      n.userData.noOutline = true;
      n.add(hull);
    });
    return object;
  };

  // ---- shapes on a body ----
  // The depth of the front of an ellipsoid (radius r, scaled by [sx, sy, sz]) at (x, y): where a
  // face part must sit so that it stays on the head however the head turns.
  kit.surface = function (r, scale, x, y) {
    const sx = r * scale[0], sy = r * scale[1], sz = r * scale[2];
    const q = 1 - (x * x) / (sx * sx) - (y * y) / (sy * sy);
    return q > 0 ? sz * Math.sqrt(q) : 0;
  };
  // A piece of an ellipsoid's skin, painted on it (a belly, a face mask, stripes): `across` is the
  // range of angles around the upright axis from the front (positive toward the viewer's right),
  // `down` the range of angles from the top (0) to the bottom (pi).
  kit.patch = function (r, scale, material, across, down) {
    const geo = new T.SphereGeometry(r * 1.012, 24, 14, Math.PI / 2 + across[0], across[1] - across[0], down[0], down[1] - down[0]);
    const m = new T.Mesh(geo, material);
    m.scale.set(scale[0], scale[1], scale[2]);
    m.userData.noOutline = true;
    return m;
  };

  // Where a head at `from` turns to look at `target` (world units), within limits: the head turns
  // at most `yaw` and `pitch` radians and the eyes do the rest (`gaze`, each -1..1). Without a
  // target: straight ahead.
  kit.aim = function (target, from, limits) {
    const l = Object.assign({ yaw: 0.45, pitch: 0.3 }, limits || {});
    const C = T.MathUtils.clamp;
    if (!target) return { yaw: 0, pitch: 0, gaze: [0, 0] };
    const dx = target.x - from.x, dy = target.y - from.y;
    return { yaw: C(dx * 0.45, -l.yaw, l.yaw), pitch: C(-dy * 0.4, -l.pitch, l.pitch), gaze: [C(dx, -1, 1), C(dy, -1, 1)] };
  };

  // ---- the rig: a round-bodied pet that a pet's stage.js configures ----
  // It builds a body, a head with eyes, mouth and cheeks, arms, feet and ears, gives them the ten
  // moods' poses and props, outlines them, and returns the handlers for nestkinPet.define. A pet
  // gives its shape, colours and whatever it draws differently; see docs/pets.md.
  const STILLS = {  // the moment each mood is photographed at: t (clock) and k (seconds into the mood)
    hello: [0.16, 1.0], idle: [0, 2.0], listen: [0.2, 2.0], think: [0.5, 2.0], search: [0.45, 0.45],
    walk: [0.175, 0.6], fetch: [0.13, 0.7], talk: [0.12, 1.5], done: [0.29, 1.0], sleep: [1.0, 4.0],
  };
  const BREATH = 0.9;  // a sleeping pet's breathing, radians of its cycle a second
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
          p.x = sn(phase) * span();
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
          const s = span();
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
    const deepAfter = deepOption === false ? Infinity : (Number(deepOption) >= 0 ? Number(deepOption) : 20);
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
  function sendShape() {
    shapeTimer = null;
    if (!shapeOn || !renderer) return;
    shapeAt = performance.now();
    const gl = renderer.getContext();
    const W = gl.drawingBufferWidth, H = gl.drawingBufferHeight;
    const step = Math.max(1, Math.round(SHAPE_CELL * renderer.getPixelRatio()));  // a cell in buffer pixels
    const cols = Math.ceil(W / step), rows = Math.ceil(H / step);
    if (!shapeBuf || shapeBuf.length < W * H * 4) shapeBuf = new Uint8Array(W * H * 4);
    if (!shapeCount || shapeCount.length < cols) shapeCount = new Uint16Array(cols);
    try { gl.readPixels(0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, shapeBuf); } catch (err) { report('shape', err); return; }
    const runs = [], full = step * step;
    for (let row = 0; row < rows; row++) {
      shapeCount.fill(0);
      for (let y = row * step; y < Math.min(H, (row + 1) * step); y++) {
        const base = (H - 1 - y) * W * 4 + 3;  // the buffer's rows go upward
        for (let x = 0; x < W; x++) if (shapeBuf[base + x * 4] > 127) shapeCount[(x / step) | 0]++;
      }
      for (let c = 0; c < cols; c++) {
        if (shapeCount[c] < full) continue;
        let e = c + 1;
        while (e < cols && shapeCount[e] >= full) e++;
        runs.push(row, c, e);
        c = e;
      }
    }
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
    let big = false;
    try {
      renderer.setPixelRatio(ratio * 2);
      big = canvas.width === w * 2 && canvas.height === h * 2;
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
    try { msg = JSON.parse(typeof ev.data === 'string' ? ev.data : ''); } catch (e) { return; }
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
