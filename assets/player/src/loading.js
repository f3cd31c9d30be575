// The loading screen (#overlay in the page): shown while a panorama loads, faded out once
// it is on screen, and the place where the visitor reads why a tour cannot be shown.
function screen() { return document.getElementById('overlay'); }

export function showLoading() {
  const el = screen();
  if (!el) return;
  el.classList.remove('kv-failed');
  el.querySelector('.kv-loading-error').hidden = true;
  el.classList.remove('kv-done');
  el.style.opacity = '';
  el.style.pointerEvents = '';
}

export function hideLoading() {
  const el = screen();
  if (el) el.classList.add('kv-done');
}

export function loadingDone() {
  const el = screen();
  return !!el && el.classList.contains('kv-done');
}

export function showFailure(message) {
  const el = screen();
  if (!el) return;
  el.classList.remove('kv-done');
  el.classList.add('kv-failed');
  el.style.opacity = '';
  el.style.pointerEvents = '';
  const err = el.querySelector('.kv-loading-error');
  err.textContent = message;
  err.hidden = false;
}
