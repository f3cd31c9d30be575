// The tour map: a button at the top right opens the map image with its pins; a pin with a
// destination switches to that panorama. Loaded by the player only for a tour with a map,
// configured by the page's window.__kivraTourMapCfg =
// { image, scale, centered, pinWidth, pins: [{ img, x, y, dest }] }.
// Published for page scripts: window.showTourmap(), window.destroyTourMap(),
// window.tmOpenPano(name).
import { mediaUrl } from './media_url.js';

export function installTourMap(player) {
  const cfg = window.__kivraTourMapCfg;
  if (!cfg || !cfg.image) return null;

  var ISOLATED = ['click', 'mousedown', 'mouseup', 'touchstart', 'touchend', 'pointerdown', 'pointerup'];
  var backdrop = null;
  var wrapper = null;
  var image = null;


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
    (Array.isArray(cfg.pins) ? cfg.pins : []).forEach(function (pin) {
      var el = document.createElement('img');
      el.className = 'tmpin';
      el.alt = '';
      el.draggable = false;
      var dest = pin.dest ? String(pin.dest) : '';
      el.style.cssText = 'position:absolute;height:auto;user-select:none;-webkit-user-select:none;' +
        'left:' + (Number(pin.x) || 0) + '%;top:' + (Number(pin.y) || 0) + '%;width:' + pinWidth + '%;' +
        (cfg.centered ? 'transform:translate(-50%,-50%);' : '') +
        'cursor:' + (dest ? 'pointer' : 'default') + ';';
      if (dest) el.title = dest;
      el.src = mediaUrl(pin.img);
      el.addEventListener('click', function () { tmOpenPano(dest); });
      wrapper.appendChild(el);
    });

    var close = document.createElement('div');
    close.innerHTML = '&times;';
    close.title = 'Close';
    close.style.cssText = 'position:absolute;top:0;right:0;color:#fff;font-size:34px;line-height:1;' +
      'padding:0.4em 0.8em;cursor:pointer;user-select:none;font-family:Arial,sans-serif;';
    close.addEventListener('click', destroyTourMap);

    backdrop.appendChild(wrapper);
    backdrop.appendChild(close);
    document.body.appendChild(backdrop);

    window.addEventListener('resize', layout);
    window.addEventListener('keydown', onKey);
    if (image.complete) layout();
  }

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
