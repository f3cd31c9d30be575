// The page's line to the application.
//
// Every event is one call window.jsBridge.postMessage(text), where text is the
// JSON of {"event": name, "payload": object}. Inside the application the page
// runs in Qt WebEngine with a QWebChannel that publishes an object named
// "jsBridge" with a postMessage(QString) slot; connectBridge() finds the
// channel's transport, loads Qt's qwebchannel.js and puts that object at
// window.jsBridge. Anywhere else (a browser, a test) whoever hosts the page may
// set window.jsBridge to any object with a postMessage(text) function.
//
// Events posted before the bridge exists are kept and sent, in order, once it does.

const QWEBCHANNEL_SCRIPT = 'qrc:///qtwebchannel/qwebchannel.js';
const MAX_PENDING = 1000;
const pending = [];

function currentBridge() {
  const bridge = window.jsBridge;
  return bridge && typeof bridge.postMessage === 'function' ? bridge : null;
}

function flush(bridge) {
  while (pending.length > 0) bridge.postMessage(pending.shift());
}

export function postEvent(event, payload) {
  const text = JSON.stringify({ event, payload: payload ?? {} });
  const bridge = currentBridge();
  if (bridge) {
    flush(bridge);
    bridge.postMessage(text);
  } else if (pending.length < MAX_PENDING) {
    pending.push(text);
  }
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error('could not load ' + src));
    document.head.appendChild(script);
  });
}

// Connects to the application when the page runs inside Qt WebEngine with a web
// channel; resolves once events can be delivered (at once when a bridge was
// given by the host, never when there is none).
export async function connectBridge() {
  const given = currentBridge();
  if (given) {
    flush(given);
    return;
  }
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  if (typeof window.QWebChannel !== 'function') await loadScript(QWEBCHANNEL_SCRIPT);
  await new Promise((resolve) => {
    new window.QWebChannel(transport, (channel) => {
      const bridge = channel.objects.jsBridge;
      if (bridge && typeof bridge.postMessage === 'function') {
        window.jsBridge = bridge;
        flush(bridge);
      }
      resolve();
    });
  });
}
