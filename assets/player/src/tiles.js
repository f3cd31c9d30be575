// Panoramas cut into cube-map tile pyramids when the tour was built (tiles/<name>-<hash>/).
// The tour player asks `lookup(name)` whether a panorama has a tile set and, when it has,
// shows it with `create(...)` instead of the single picture:
// the smallest level (one tile per face) first, then the tiles the view needs at the level
// that matches the screen's pixel density, nearest the view centre first. Coarser tiles stay
// underneath until the finer ones have arrived; textures stay within a fixed memory budget,
// the tiles seen longest ago freed first.
//
// Set layout (written by the builder, see the tiles.json beside the tiles):
//   window.__kivraPanoramaTiles[name] = { path, tileSize, overlap, width, levels: [[faceSize, tilesAcross], ...] }
//   tile file: path + face + '_files/' + level + '/' + column + '_' + row + '.jpg', levels coarsest first,
//   neighbouring tiles sharing `overlap` pixels.
import * as THREE from 'three';

const cubeTiles = (function () {

  // Each face as seen from the centre, upright: forward, right and up in the tour's frame
  // (y up; yaw 0 looks along -x, yaw grows to the right). Same table as the builder's.
  var FACES = [
    { name: 'f', F: [-1, 0, 0], R: [0, 0, -1], U: [0, 1, 0] },
    { name: 'r', F: [0, 0, -1], R: [1, 0, 0], U: [0, 1, 0] },
    { name: 'b', F: [1, 0, 0], R: [0, 0, 1], U: [0, 1, 0] },
    { name: 'l', F: [0, 0, 1], R: [-1, 0, 0], U: [0, 1, 0] },
    { name: 'u', F: [0, 1, 0], R: [0, 0, -1], U: [1, 0, 0] },
    { name: 'd', F: [0, -1, 0], R: [0, 0, -1], U: [-1, 0, 0] }
  ];
  var HALF = 100;                          // half the cube's edge in scene units
  var DEFAULT_BUDGET = 160 * 1024 * 1024;  // texture bytes
  var MAX_LOADS = 6;                       // requests at once
  var UPLOAD_MS = 6;                       // while the view moves, texture uploads per frame stop after this
                                           // long (at least one), so dragging stays smooth while tiles arrive;
  var STILL_UPLOAD_MS = 40;                // while it stands still, more per frame: it gets sharp sooner
  var CLOSEST_MAGNIFICATION = 2;           // at the closest zoom a photo pixel covers 2 screen pixels

  function lookup(name) {
    var all = window.__kivraPanoramaTiles;
    if (!all || typeof all !== 'object' || !Object.prototype.hasOwnProperty.call(all, name)) return null;
    var d = all[name];
    if (!d || typeof d.path !== 'string' || !Array.isArray(d.levels) || !d.levels.length) return null;
    return d;
  }

  function corner(face, a, b) {
    return [
      HALF * (face.F[0] + a * face.R[0] + b * face.U[0]),
      HALF * (face.F[1] + a * face.R[1] + b * face.U[1]),
      HALF * (face.F[2] + a * face.R[2] + b * face.U[2])
    ];
  }

  // `opts`: renderer, url(path) -> URL, requestRender(), budget (bytes, optional).
  function TiledPanorama(desc, opts) {
    this.desc = desc;
    this.levels = desc.levels.map(function (l) { return { size: l[0], tiles: l[1] }; });
    this.tileSize = desc.tileSize || 512;
    this.overlap = desc.overlap || 0;
    this.opts = opts;
    this.budget = opts.budget || DEFAULT_BUDGET;
    this.group = new THREE.Group();
    this.group.name = 'panorama-tiles';
    this.group.userData.dispose = this.dispose.bind(this);
    this.tiles = new Map();     // key -> tile
    this.arrived = [];          // tiles decoded and waiting for their texture
    this.loads = 0;
    this.decoding = 0;
    this.bytes = 0;
    this.frame = 0;
    this.target = 0;
    this.wanted = 0;
    this.wantedReady = 0;
    this.lastView = '';
    this.lastPose = '';
    this.disposed = false;
    this.frustum = new THREE.Frustum();
    this.matrix = new THREE.Matrix4();
    this.box = new THREE.Box3();
    this.previewWaiting = null;
  }

  TiledPanorama.prototype.key = function (level, face, col, row) {
    return level + '/' + face + '/' + col + '/' + row;
  };

  TiledPanorama.prototype.tile = function (level, face, col, row) {
    var key = this.key(level, face, col, row);
    var t = this.tiles.get(key);
    if (!t) {
      var L = this.levels[level], ts = this.tileSize;
      var x0 = col * ts, x1 = Math.min(L.size, x0 + ts);
      var y0 = row * ts, y1 = Math.min(L.size, y0 + ts);
      var f = FACES[face];
      var a0 = 2 * x0 / L.size - 1, a1 = 2 * x1 / L.size - 1;
      var b0 = 1 - 2 * y0 / L.size, b1 = 1 - 2 * y1 / L.size;
      var am = (a0 + a1) / 2, bm = (b0 + b1) / 2;
      var c = corner(f, am, bm), len = Math.hypot(c[0], c[1], c[2]);
      t = {
        key: key, level: level, face: face, col: col, row: row,
        x0: x0, x1: x1, y0: y0, y1: y1,
        // face coordinates (0..1 across the face) for coverage checks
        fx0: x0 / L.size, fx1: x1 / L.size, fy0: y0 / L.size, fy1: y1 / L.size,
        corners: [corner(f, a0, b0), corner(f, a1, b0), corner(f, a0, b1), corner(f, a1, b1)],
        centre: [c[0] / len, c[1] / len, c[2] / len],
        state: 'none', mesh: null, bytes: 0, seen: 0, priority: 0
      };
      this.tiles.set(key, t);
    }
    return t;
  };

  TiledPanorama.prototype.url = function (t) {
    return this.opts.url(this.desc.path + FACES[t.face].name + '_files/' + t.level + '/' + t.col + '_' + t.row + '.jpg');
  };

  // `loads` counts tiles on the network, `decoding` those being decoded: the next request
  // goes out as soon as a download ends, not when its picture is ready.
  TiledPanorama.prototype.fetchTile = function (t) {
    var self = this;
    t.state = 'loading';
    this.loads++;
    var downloading = true;
    var downloaded = function () {
      if (!downloading) return;
      downloading = false;
      self.loads--;
      if (!self.disposed) self.opts.requestRender();
    };
    return fetch(this.url(t)).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status + ' for ' + response.url);
      return response.blob();
    }).then(function (blob) {
      downloaded();
      self.decoding++;
      return createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' }).finally(function () {
        self.decoding--;
      });
    }).then(function (bitmap) {
      if (self.disposed) { bitmap.close(); return; }
      t.bitmap = bitmap;
      t.state = 'decoded';
      self.arrived.push(t);
      self.opts.requestRender();
    }, function (err) {
      downloaded();
      t.state = 'failed';
      t.error = err;
      if (!self.disposed) self.opts.requestRender();
      throw err;
    });
  };

  // The texture and the quad of a decoded tile. The quad covers exactly the tile's part of
  // the face; the overlap pixels only feed the filtering at its edges.
  TiledPanorama.prototype.makeMesh = function (t) {
    var L = this.levels[t.level], ov = this.overlap;
    var ix0 = Math.max(0, t.x0 - (t.col > 0 ? ov : 0)), iy0 = Math.max(0, t.y0 - (t.row > 0 ? ov : 0));
    var w = t.bitmap.width, h = t.bitmap.height;
    var u0 = (t.x0 - ix0) / w, u1 = (t.x1 - ix0) / w, v0 = (t.y0 - iy0) / h, v1 = (t.y1 - iy0) / h;
    var texture = new THREE.Texture(t.bitmap);
    texture.flipY = false;
    texture.generateMipmaps = false;
    texture.minFilter = THREE.LinearFilter;
    texture.magFilter = THREE.LinearFilter;
    texture.wrapS = texture.wrapT = THREE.ClampToEdgeWrapping;
    texture.colorSpace = THREE.SRGBColorSpace;
    texture.needsUpdate = true;
    var c = t.corners;
    var geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array([].concat(c[0], c[1], c[2], c[3])), 3));
    geometry.setAttribute('uv', new THREE.BufferAttribute(new Float32Array([u0, v0, u1, v0, u0, v1, u1, v1]), 2));
    geometry.setIndex([0, 2, 1, 1, 2, 3]);
    geometry.computeBoundingSphere();
    var material = new THREE.MeshBasicMaterial({ map: texture, side: THREE.DoubleSide, depthTest: false, depthWrite: false });
    var mesh = new THREE.Mesh(geometry, material);
    // Coarser levels are drawn first, finer ones over them.
    mesh.renderOrder = -100 + t.level;
    mesh.name = 'tile ' + t.key;
    t.mesh = mesh;
    t.bytes = w * h * 4;
    this.bytes += t.bytes;
    this.group.add(mesh);
    if (this.opts.renderer && this.opts.renderer.initTexture) this.opts.renderer.initTexture(texture);
    t.bitmap = null;   // the texture holds it now
    t.state = 'ready';
  };

  TiledPanorama.prototype.freeTile = function (t) {
    if (t.mesh) {
      this.group.remove(t.mesh);
      t.mesh.geometry.dispose();
      if (t.mesh.material.map) {
        var img = t.mesh.material.map.image;
        t.mesh.material.map.dispose();
        if (img && img.close) img.close();
      }
      t.mesh.material.dispose();
      t.mesh = null;
    }
    if (t.bitmap && t.bitmap.close) t.bitmap.close();
    t.bitmap = null;
    this.bytes -= t.bytes;
    t.bytes = 0;
    t.state = 'none';
  };

  // Loads the six faces of the smallest level; resolves once they are all on screen.
  TiledPanorama.prototype.loadPreview = function () {
    var self = this, jobs = [];
    for (var face = 0; face < 6; face++) {
      var L = this.levels[0];
      for (var row = 0; row < L.tiles; row++)
        for (var col = 0; col < L.tiles; col++) jobs.push(this.fetchTile(this.tile(0, face, col, row)));
    }
    return Promise.all(jobs).then(function () {
      // Upload them at once: the preview is the first thing seen.
      self.arrived.splice(0).forEach(function (t) { self.makeMesh(t); });
      self.opts.requestRender();
    });
  };

  // The level whose faces match the screen: a face of N pixels spans N/2 pixels per radian
  // at its centre; the screen shows f = (height / 2) / tan(fov / 2) pixels per radian.
  TiledPanorama.prototype.levelFor = function (camera, heightPx) {
    var f = (heightPx / 2) / Math.tan(camera.fov * Math.PI / 360);
    for (var i = 0; i < this.levels.length; i++)
      if (this.levels[i].size / 2 >= f * 0.9) return i;
    return this.levels.length - 1;
  };

  // The narrowest field of view (degrees) worth zooming to on a screen of that height.
  function closestFov(desc, heightPx) {
    var finest = desc.levels[desc.levels.length - 1][0];
    return 2 * Math.atan((heightPx / 2) / (finest * CLOSEST_MAGNIFICATION / 2)) * 180 / Math.PI;
  }
  TiledPanorama.prototype.closestFov = function (heightPx) { return closestFov(this.desc, heightPx); };

  TiledPanorama.prototype.visible = function (t) {
    var box = this.box.makeEmpty();
    for (var i = 0; i < 4; i++) box.expandByPoint({ x: t.corners[i][0], y: t.corners[i][1], z: t.corners[i][2] });
    return this.frustum.intersectsBox(box);
  };

  // True when every tile of `level` under the face area of `t` that is in view is on
  // screen: then `t` is hidden, so that no pixel is drawn twice (what is out of view
  // is not drawn anyway, and `t` shows again as soon as the view needs it).
  TiledPanorama.prototype.covered = function (t, level) {
    var L = this.levels[level], ts = this.tileSize;
    var c0 = Math.floor(t.fx0 * L.size / ts), c1 = Math.ceil(t.fx1 * L.size / ts) - 1;
    var r0 = Math.floor(t.fy0 * L.size / ts), r1 = Math.ceil(t.fy1 * L.size / ts) - 1;
    for (var r = r0; r <= r1; r++)
      for (var c = c0; c <= c1; c++) {
        var u = this.tile(level, t.face, c, r);
        if (u.state !== 'ready' && this.visible(u)) return false;
      }
    return true;
  };

  // Called every frame: picks the level, asks for the tiles the view needs, uploads a few
  // that arrived, frees what is over the budget. Returns true when the picture changed.
  TiledPanorama.prototype.update = function (camera, heightPx) {
    if (this.disposed) return false;
    this.frame++;
    var changed = false;
    var self = this;
    var started = performance.now();
    var q = camera.quaternion;
    var pose = [camera.fov, heightPx, camera.aspect, q.x, q.y, q.z, q.w].join();
    var uploadMs = pose === this.lastPose ? STILL_UPLOAD_MS : UPLOAD_MS;
    this.lastPose = pose;
    while (this.arrived.length && (!changed || performance.now() - started < uploadMs)) {
      var t = this.arrived.shift();
      if (t.state === 'decoded') { this.makeMesh(t); changed = true; }
    }
    var view = pose + ',' + this.bytes + ',' + this.loads + ',' + this.decoding;
    if (!changed && view === this.lastView && !this.arrived.length) return false;
    this.lastView = view;

    camera.updateMatrixWorld();
    this.matrix.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    this.frustum.setFromProjectionMatrix(this.matrix);
    var dir = new THREE.Vector3();
    camera.getWorldDirection(dir);
    var target = this.levelFor(camera, heightPx);
    this.target = target;

    // Tiles of the target level in view, nearest the centre first.
    var L = this.levels[target], wanted = [];
    for (var face = 0; face < 6; face++)
      for (var row = 0; row < L.tiles; row++)
        for (var col = 0; col < L.tiles; col++) {
          var tt = this.tile(target, face, col, row);
          if (!this.visible(tt)) continue;
          tt.seen = this.frame;
          tt.priority = tt.centre[0] * dir.x + tt.centre[1] * dir.y + tt.centre[2] * dir.z;
          wanted.push(tt);
        }
    wanted.sort(function (a, b) { return b.priority - a.priority; });
    this.wanted = wanted.length;
    this.wantedReady = wanted.filter(function (w) { return w.state === 'ready'; }).length;

    // Shown: the preview, and loaded tiles of levels up to the target that are in view and
    // not yet hidden under finer tiles of the target level.
    this.tiles.forEach(function (u) {
      if (!u.mesh) return;
      var show = u.level <= target && (u.level === target || !self.covered(u, target));
      if (show && u.level > 0 && u.level < target && !self.visible(u)) show = false;
      if (show) u.seen = self.frame;
      if (u.mesh.visible !== show) { u.mesh.visible = show; changed = true; }
    });

    // Over the budget: free the tiles seen longest ago (never the preview, never what is shown).
    var need = 0;
    wanted.forEach(function (w) { if (w.state === 'none') need += self.tileSize * self.tileSize * 4; });
    if (this.bytes + need > this.budget) {
      var old = [];
      this.tiles.forEach(function (u) { if (u.mesh && u.level > 0 && u.seen < self.frame) old.push(u); });
      old.sort(function (a, b) { return a.seen - b.seen; });
      while (old.length && this.bytes + need > this.budget) { this.freeTile(old.shift()); changed = true; }
    }

    for (var i = 0; i < wanted.length && this.loads < MAX_LOADS; i++) {
      var w = wanted[i];
      if (w.state !== 'none') continue;
      if (this.bytes + (this.loads + this.decoding) * this.tileSize * this.tileSize * 4 > this.budget) break;
      this.fetchTile(w).catch(function (err) { console.warn('[Tour] a panorama tile could not be loaded:', err && err.message || err); });
    }
    return changed;
  };

  // What the view shows, for tests and measurements.
  TiledPanorama.prototype.stats = function () {
    var ready = 0;
    this.tiles.forEach(function (t) { if (t.state === 'ready') ready++; });
    return {
      level: this.target, levels: this.levels.length, faceSize: this.levels[this.target].size,
      wanted: this.wanted, wantedReady: this.wantedReady,
      sharp: this.wanted > 0 && this.wantedReady === this.wanted && !this.arrived.length,
      tiles: ready, loading: this.loads + this.decoding, bytes: this.bytes, budget: this.budget
    };
  };

  TiledPanorama.prototype.dispose = function () {
    if (this.disposed) return;
    this.disposed = true;
    var self = this;
    this.tiles.forEach(function (t) { self.freeTile(t); });
    this.tiles.clear();
    this.arrived.length = 0;
  };

  return {
    lookup: lookup,
    closestFov: closestFov,
    create: function (desc, opts) { return new TiledPanorama(desc, opts); }
  };
})();

export const { lookup, closestFov, create } = cubeTiles;
