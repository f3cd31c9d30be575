// The player's events, which the other parts of the page follow: 'boot', 'open' (name),
// 'hotspotsFor' (name), 'hotspot' (record), 'hotspotsCleared', 'hover' (record or null),
// 'beforeFrame' (now), 'beforeRender' (now), 'afterFrame' (now). A handler that throws
// is reported and the others still run.
export function createEvents() {
  const listeners = {};
  return {
    on(name, fn) {
      (listeners[name] = listeners[name] || []).push(fn);
    },
    emit(name, ...args) {
      for (const fn of listeners[name] || []) {
        try {
          fn(...args);
        } catch (err) {
          console.error('[Tour] ' + name + ' handler failed:', err);
        }
      }
    },
  };
}
