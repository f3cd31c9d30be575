// A media path ("images/a b.png") as a URL: each segment percent-encoded, so that "#",
// "?" and "%" in file names address the file and nothing else. Absolute addresses and
// addresses with a scheme are kept as written.
export function mediaUrl(path) {
  const text = String(path == null ? '' : path);
  if (/^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(text) || text.charAt(0) === '/') return text;
  return text.split('/').map(encodeURIComponent).join('/');
}
