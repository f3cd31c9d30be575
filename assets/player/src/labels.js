// Where a hotspot's label goes so that it never runs off the side of the screen (x is the
// icon's centre, widths in pixels).

// A label shown under its icon slides along: the shift from the centred place.
export function labelShift(x, labelWidth, screenWidth, margin = 4) {
  return Math.max(margin - (x - labelWidth / 2), Math.min(0, screenWidth - margin - (x + labelWidth / 2)));
}

// A label shown beside its icon goes to the left near the right edge, if it fits there.
export function labelFlips(x, halfIcon, labelWidth, screenWidth, margin = 4) {
  return x + halfIcon + margin + labelWidth > screenWidth - margin && x - halfIcon - margin - labelWidth >= margin;
}
