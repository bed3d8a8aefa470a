/* Nestkin pet kit: the shared drawing helpers a pet's stage.js builds with. The first of the pet
 * runtime's scripts in the pet's frame, after three.js; pet-rig.js and pet-frame.js follow, then the
 * pet's own stage.js.
 *
 * The runtime's scripts share `nestkinRuntime`, which pet-frame.js takes off the global object again:
 * a pet sees only `nestkinPet` (documented in docs/pets.md), whose `kit` is the object made here.
 * Everything here runs in the pet's sandboxed frame, which can draw and nothing else.
 */
(function () {
  'use strict';
  const T = window.THREE;
  const runtime = window.nestkinRuntime = {};
  // Filled in by the frame loop: asks for one frame `seconds` from now.
  runtime.frameIn = function () {};

  function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }

  // ---- shared drawing helpers -------------------------------------------------------------
  const kit = {};
  runtime.kit = kit;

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
        runtime.frameIn(nextBlink > 0 ? nextBlink : nextBlink + 0.125);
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
    const C = clamp;
    if (!target) return { yaw: 0, pitch: 0, gaze: [0, 0] };
    const dx = target.x - from.x, dy = target.y - from.y;
    return { yaw: C(dx * 0.45, -l.yaw, l.yaw), pitch: C(-dy * 0.4, -l.pitch, l.pitch), gaze: [C(dx, -1, 1), C(dy, -1, 1)] };
  };
})();
