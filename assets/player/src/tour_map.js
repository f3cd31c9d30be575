// The tour map: a button at the top right opens the map image with its pins; a pin with a
// destination switches to that panorama. Each pin is a button named by its name (shown on
// hover and focus), the pins are listed beside the map (below it on a narrow screen), the
// pin of the panorama being shown is marked as where the visitor is, and when that
// panorama has a north a cone there shows where the visitor looks, live. Loaded by the
// player only for a tour with a map, configured by the page's window.__kivraTourMapCfg =
// { image, scale, centered, pinWidth, pins: [{ img, x, y, dest, name }] }; the norths come
// with the tour data (window.__kivraTourData.panoramas[].north).
// Published for page scripts: window.showTourmap(), window.destroyTourMap(),
// window.tmOpenPano(name).
import { coneFor, sectorPath } from './map_cone.js';
import { mediaUrl } from './media_url.js';
import { DEG, normYaw } from './view_math.js';

var STYLE = [
  '#tourmap .tmpin{position:absolute;padding:0;margin:0;border:0;background:none;line-height:0;',
  'border-radius:50%;outline:none;-webkit-tap-highlight-color:transparent;}',
  '#tourmap .tmpin img{display:block;width:100%;height:auto;pointer-events:none;}',
  '#tourmap .tmpin:focus-visible,#tourmap .tmpin.tm-hl{outline:3px solid #fff;outline-offset:3px;',
  'box-shadow:0 0 0 6px rgba(0,177,109,0.85);}',
  '#tourmap .tmpin[aria-current="location"]::after{content:"";position:absolute;left:50%;top:50%;',
  'width:160%;height:160%;transform:translate(-50%,-50%);border-radius:50%;box-sizing:border-box;',
  'border:3px solid #00d084;box-shadow:0 0 0 2px rgba(0,0,0,0.6),0 0 12px #00d084;pointer-events:none;}',
  '#tourmap .tmcone{position:absolute;width:26%;aspect-ratio:1;pointer-events:none;transform-origin:50% 50%;}',
  '#tourmap .tmcone svg{display:block;width:100%;height:100%;overflow:visible;}',
  '#tourmap .tmtip{position:absolute;z-index:2;transform:translate(-50%,calc(-100% - 14px));padding:5px 9px;',
  'border-radius:6px;background:rgba(12,16,22,0.92);color:#fff;font:14px/1.3 Arial,sans-serif;',
  'white-space:nowrap;pointer-events:none;box-shadow:0 2px 8px rgba(0,0,0,0.5);}',
  '#tmlist{flex:none;margin:0;padding:6px;list-style:none;max-height:80vh;overflow:auto;box-sizing:border-box;',
  'background:rgba(20,26,33,0.85);border-radius:10px;font:15px/1.3 Arial,sans-serif;}',
  '#tmlist button{display:block;width:100%;text-align:left;padding:8px 10px;border:0;border-radius:6px;',
  'background:none;color:#fff;font:inherit;cursor:pointer;}',
  '#tmlist button:hover,#tmlist button:focus-visible,#tmlist button.tm-hl{background:rgba(0,145,88,0.9);outline:none;}',
  '#tmlist button[aria-current="location"]{font-weight:bold;}',
  '#tmlist button[aria-current="location"]::before{content:"";display:inline-block;width:9px;height:9px;',
  'margin-right:8px;border-radius:50%;background:#00d084;vertical-align:middle;}'
].join('');

export function installTourMap(player) {
  const cfg = window.__kivraTourMapCfg;
  if (!cfg || !cfg.image) return null;

  var ISOLATED = ['click', 'mousedown', 'mouseup', 'touchstart', 'touchend', 'pointerdown', 'pointerup'];
  var backdrop = null;
  var wrapper = null;
  var image = null;
  var list = null;
  var tip = null;
  var pins = [];          // { pin, dest, name, button, item, cone }
  var shownCone = '';     // the cone the page shows, to touch it only on change
  var markedHere = null;  // the panorama whose pins are marked
  var LIST_WIDTH = 220, GAP = 24;

  function tourData() {
    var data = window.__kivraTourData;
    return data && Array.isArray(data.panoramas) ? data.panoramas : [];
  }
  function panoramaOf(file) {
    return tourData().filter(function (p) { return p && p.file === file; })[0] || null;
  }
  // The pin's name as the builder gave it; an older page's pins take their destination's title.
  function pinName(pin, index) {
    var name = pin.name != null ? String(pin.name).trim() : '';
    if (name) return name;
    var p = pin.dest ? panoramaOf(String(pin.dest)) : null;
    var title = p && p.title != null ? String(p.title).trim() : '';
    return title || 'Pin ' + (index + 1);
  }
  function addStyle() {
    if (document.getElementById('tmstyle')) return;
    var style = document.createElement('style');
    style.id = 'tmstyle';
    style.textContent = STYLE;
    document.head.appendChild(style);
  }


  // Clicks on the map interface never reach the page's own listeners (the 3D view).
  function isolate(el) {
    ISOLATED.forEach(function (type) {
      el.addEventListener(type, function (e) { e.stopPropagation(); });
    });
  }

  function layout() {
    if (!backdrop || !image || !wrapper) return;
    var nw = image.naturalWidth, nh = image.naturalHeight;
    if (!nw || !nh) return;
    var scale = Number(cfg.scale) || 0.75;
    var w = Math.min(window.innerWidth * scale, window.innerHeight * scale * nw / nh);
    // The list goes beside the map (on its left) on a wide window, below it on a tall one.
    var beside = window.innerWidth > window.innerHeight;
    if (list) {
      backdrop.style.flexDirection = beside ? 'row' : 'column';
      backdrop.style.gap = GAP + 'px';
      list.style.order = beside ? '-1' : '1';
      if (beside) {
        w = Math.max(120, Math.min(w, window.innerWidth - LIST_WIDTH - 2 * GAP));
        list.style.width = LIST_WIDTH + 'px';
        list.style.maxHeight = '80vh';
      } else {
        list.style.width = Math.min(w, Math.max(240, Math.min(window.innerWidth - 2 * GAP, 420))) + 'px';
        list.style.maxHeight = Math.max(96, window.innerHeight - w * nh / nw - 3 * GAP - 40) + 'px';
      }
    }
    wrapper.style.width = w + 'px';
    wrapper.style.height = (w * nh / nw) + 'px';
    wrapper.style.visibility = 'visible';
  }

  function onKey(e) {
    if (e.key === 'Escape') destroyTourMap();
  }

  function destroyTourMap() {
    if (backdrop && backdrop.parentNode) backdrop.parentNode.removeChild(backdrop);
    backdrop = null;
    wrapper = null;
    image = null;
    list = null;
    tip = null;
    pins = [];
    shownCone = '';
    markedHere = null;
    window.removeEventListener('resize', layout);
    window.removeEventListener('keydown', onKey);
  }

  function tmOpenPano(name) {
    if (!name) return;
    player.switchPanorama(name);
    destroyTourMap();
  }

  function showTourmap() {
    if (backdrop) return;
    addStyle();

    backdrop = document.createElement('div');
    backdrop.id = 'tourmap';
    backdrop.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:12;' +
      'background:rgba(0,0,0,0.9);display:flex;align-items:center;justify-content:center;';
    isolate(backdrop);
    backdrop.addEventListener('click', function (e) {
      if (e.target === backdrop) destroyTourMap();
    });

    wrapper = document.createElement('div');
    wrapper.id = 'tmwrapper';
    wrapper.style.cssText = 'position:relative;flex:none;visibility:hidden;';

    image = document.createElement('img');
    image.id = 'tmbgimage';
    image.alt = '';
    image.draggable = false;
    image.style.cssText = 'display:block;width:100%;height:100%;user-select:none;-webkit-user-select:none;';
    image.addEventListener('load', layout);
    image.src = mediaUrl(cfg.image);
    wrapper.appendChild(image);

    var pinWidth = Number(cfg.pinWidth) || 5;
    var configured = Array.isArray(cfg.pins) ? cfg.pins : [];
    if (configured.length) {
      list = document.createElement('ul');
      list.id = 'tmlist';
      list.setAttribute('aria-label', 'Places on the map');
    }
    configured.forEach(function (pin, index) {
      var dest = pin.dest ? String(pin.dest) : '';
      var name = pinName(pin, index);
      var x = Number(pin.x) || 0, y = Number(pin.y) || 0;
      var entry = { pin: pin, dest: dest, name: name, x: x, y: y, cone: null };

      var cone = document.createElement('div');
      cone.className = 'tmcone';
      cone.hidden = true;
      cone.style.left = x + '%';
      cone.style.top = y + '%';
      cone.innerHTML = '<svg viewBox="-100 -100 200 200" aria-hidden="true"><defs><radialGradient id="tmconefill' +
        index + '" cx="0" cy="0" r="100" gradientUnits="userSpaceOnUse"><stop offset="0" stop-color="#00d084" ' +
        'stop-opacity="0.85"/><stop offset="1" stop-color="#00d084" stop-opacity="0.15"/></radialGradient></defs>' +
        '<path fill="url(#tmconefill' + index + ')" stroke="#fff" stroke-opacity="0.8" stroke-width="2"/></svg>';
      wrapper.appendChild(cone);
      entry.cone = cone;

      var el = document.createElement('button');
      el.type = 'button';
      el.className = 'tmpin';
      el.setAttribute('aria-label', name);
      el.dataset.dest = dest;
      el.style.left = x + '%';
      el.style.top = y + '%';
      el.style.width = pinWidth + '%';
      if (cfg.centered) el.style.transform = 'translate(-50%,-50%)';
      el.style.cursor = dest ? 'pointer' : 'default';
      var picture = document.createElement('img');
      picture.alt = '';
      picture.draggable = false;
      picture.src = mediaUrl(pin.img);
      el.appendChild(picture);
      el.addEventListener('click', function () { tmOpenPano(dest); });
      el.addEventListener('mouseenter', function () { showTip(entry); });
      el.addEventListener('mouseleave', function () { if (document.activeElement !== el) hideTip(); });
      el.addEventListener('focus', function () { showTip(entry); });
      el.addEventListener('blur', hideTip);
      entry.button = el;
      wrapper.appendChild(el);

      var li = document.createElement('li');
      var item = document.createElement('button');
      item.type = 'button';
      item.textContent = name;
      item.dataset.dest = dest;
      item.addEventListener('mouseenter', function () { highlight(entry); });
      item.addEventListener('mouseleave', function () { highlight(null); });
      item.addEventListener('focus', function () { highlight(entry); });
      item.addEventListener('blur', function () { highlight(null); });
      // Like the pin: its panorama opens; a pin without one is shown on the map.
      item.addEventListener('click', function () {
        if (dest) { tmOpenPano(dest); return; }
        el.focus();
        highlight(entry);
      });
      li.appendChild(item);
      list.appendChild(li);
      entry.item = item;
      pins.push(entry);
    });
    tip = document.createElement('div');
    tip.className = 'tmtip';
    tip.hidden = true;
    tip.setAttribute('aria-hidden', 'true');
    wrapper.appendChild(tip);

    var close = document.createElement('div');
    close.innerHTML = '&times;';
    close.title = 'Close';
    close.style.cssText = 'position:absolute;top:0;right:0;color:#fff;font-size:34px;line-height:1;' +
      'padding:0.4em 0.8em;cursor:pointer;user-select:none;font-family:Arial,sans-serif;';
    close.addEventListener('click', destroyTourMap);

    backdrop.appendChild(wrapper);
    if (list) backdrop.appendChild(list);
    backdrop.appendChild(close);
    document.body.appendChild(backdrop);

    window.addEventListener('resize', layout);
    window.addEventListener('keydown', onKey);
    if (image.complete) layout();
    markHere();
  }

  function showTip(entry) {
    if (!tip) return;
    tip.textContent = entry.name;
    tip.style.left = entry.x + '%';
    tip.style.top = entry.y + '%';
    tip.hidden = false;
  }
  function hideTip() {
    if (tip) tip.hidden = true;
  }
  function highlight(entry) {
    pins.forEach(function (p) {
      p.button.classList.toggle('tm-hl', p === entry);
      p.item.classList.toggle('tm-hl', p === entry);
    });
    if (entry) showTip(entry); else hideTip();
  }

  // ---- where the visitor is, and where they look ------------------------------------------
  function hereName() {
    return player.mode === '3d' ? '' : String(player.current() || '');
  }
  function markHere() {
    if (!backdrop) return;
    var here = hereName();
    markedHere = here;
    pins.forEach(function (p) {
      var at = !!here && p.dest === here;
      [p.button, p.item].forEach(function (e) {
        if (at) e.setAttribute('aria-current', 'location');
        else e.removeAttribute('aria-current');
      });
    });
    shownCone = '';
    updateCone();
  }
  function currentView() {
    var controls = player.controls, camera = player.camera;
    if (!controls) return null;
    var aspect = camera && camera.aspect ? camera.aspect : window.innerWidth / Math.max(1, window.innerHeight);
    return { yaw: normYaw(controls.yaw / DEG), fov: controls.fov, aspect: aspect };
  }
  function updateCone() {
    if (!backdrop) return;
    var here = hereName();
    var p = here ? panoramaOf(here) : null;
    var cone = p ? coneFor(currentView(), p.north) : null;
    var key = cone ? here + ' ' + cone.angle + ' ' + cone.width : here;
    if (key === shownCone) return;
    shownCone = key;
    pins.forEach(function (entry) {
      var show = !!cone && entry.dest === here;
      entry.cone.hidden = !show;
      if (!show) return;
      entry.cone.style.transform = 'translate(-50%,-50%) rotate(' + cone.angle + 'deg)';
      entry.cone.dataset.angle = String(cone.angle);
      entry.cone.dataset.width = String(cone.width);
      entry.cone.querySelector('path').setAttribute('d', sectorPath(cone.width, 100));
    });
  }
  player.on('open', markHere);
  player.on('afterFrame', function () {
    if (!backdrop) return;
    if (hereName() !== markedHere) markHere();
    else updateCone();
  });

  function addToggle() {
    if (document.getElementById('tmtoggle')) return;
    var toggle = document.createElement('div');
    toggle.id = 'tmtoggle';
    toggle.title = 'Tour map';
    toggle.setAttribute('role', 'button');
    toggle.setAttribute('aria-label', 'Tour map');
    toggle.style.cssText = 'position:fixed;top:0;right:0;padding:1em;color:#fff;cursor:pointer;z-index:11;' +
      'line-height:0;filter:drop-shadow(0 2px 6px rgba(0,0,0,0.45));';
    // The icon sits on a round dark chip so it reads on bright and dark panoramas alike.
    var chip = document.createElement('span');
    chip.style.cssText = 'display:flex;align-items:center;justify-content:center;width:40px;height:40px;' +
      'border-radius:50%;background:rgba(20,26,33,0.72);transition:background 0.15s;';
    chip.innerHTML = '<svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="currentColor" ' +
      'stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' +
      '<polygon points="1 6 1 22 8 18 16 22 23 18 23 2 16 6 8 2 1 6"></polygon>' +
      '<line x1="8" y1="2" x2="8" y2="18"></line><line x1="16" y1="6" x2="16" y2="22"></line></svg>';
    toggle.appendChild(chip);
    toggle.addEventListener('mouseenter', function () { chip.style.background = 'rgba(0,145,88,0.9)'; });
    toggle.addEventListener('mouseleave', function () { chip.style.background = 'rgba(20,26,33,0.72)'; });
    isolate(toggle);
    toggle.addEventListener('click', showTourmap);
    document.body.appendChild(toggle);
  }

  window.showTourmap = showTourmap;
  window.destroyTourMap = destroyTourMap;
  window.tmOpenPano = tmOpenPano;

  addToggle();
  return { show: showTourmap, close: destroyTourMap, openPanorama: tmOpenPano };
}
