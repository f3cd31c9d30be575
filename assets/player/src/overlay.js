// The media overlay: one image, video, audio file or PDF over the tour, closed by its
// control or a click on the backdrop.
import { mediaUrl } from './media_url.js';

export function closeOverlay() {
  var el = document.getElementById('__kivraOverlay');
  if (!el) return;
  var media = el.querySelectorAll('video, audio');
  for (var i = 0; i < media.length; i++) {
    try { media[i].pause(); } catch (e) { /* already stopped */ }
  }
  if (el.parentNode) el.parentNode.removeChild(el);
}

export function showOverlay(kind, src) {
  closeOverlay();

  var backdrop = document.createElement('div');
  backdrop.id = '__kivraOverlay';
  backdrop.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:9999;' +
    'background:rgba(0,0,0,0.88);display:flex;align-items:center;justify-content:center;';
  backdrop.addEventListener('click', function (e) {
    if (e.target === backdrop) closeOverlay();
  });

  var box = document.createElement('div');
  box.style.cssText = 'position:relative;max-width:90vw;max-height:90vh;';

  var close = document.createElement('div');
  close.innerHTML = '&times;';
  close.title = 'Close';
  close.style.cssText = 'position:absolute;right:0;top:-36px;color:#fff;font-size:28px;line-height:28px;' +
    'cursor:pointer;user-select:none;font-family:Arial,sans-serif;';
  close.addEventListener('click', closeOverlay);
  box.appendChild(close);

  var url = mediaUrl(src);
  var media = null;
  if (kind === 'image') {
    media = document.createElement('img');
    media.src = url;
    media.alt = '';
    media.style.cssText = 'display:block;max-width:90vw;max-height:90vh;';
  } else if (kind === 'video') {
    media = document.createElement('video');
    media.src = url;
    media.controls = true;
    media.autoplay = true;
    media.setAttribute('playsinline', '');
    media.style.cssText = 'display:block;max-width:90vw;max-height:90vh;';
  } else if (kind === 'audio') {
    media = document.createElement('audio');
    media.src = url;
    media.controls = true;
    media.autoplay = true;
    media.style.cssText = 'display:block;width:360px;max-width:80vw;';
  } else if (kind === 'pdf') {
    media = document.createElement('iframe');
    media.src = url;
    media.title = 'PDF document';
    media.style.cssText = 'display:block;width:80vw;height:85vh;border:0;background:#fff;';
  }
  if (media) box.appendChild(media);

  backdrop.appendChild(box);
  document.body.appendChild(backdrop);
}
