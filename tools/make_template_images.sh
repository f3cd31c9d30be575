#!/usr/bin/env bash
# Regenerates the template's default images with ImageMagick:
#   panoramas/testpanorama.jpg  an equirectangular 360° test scene (sky, ground, a
#                               15° grid, the horizon and labelled directions), so a
#                               new tour shows at a glance which way it faces;
#   images/*.png                the default hotspot and map-pin icons.
# Run it after changing the pictures; the results are committed.
set -euo pipefail
cd "$(dirname "$0")/../assets/template"
W=4096; H=2048; HALF=$((H / 2))
FONT=DejaVu-Sans-Bold
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# Sky above the horizon, ground below it.
convert -size ${W}x${HALF} gradient:'#17345e'-'#8cc0ea' "$tmp/sky.png"
convert -size ${W}x${HALF} gradient:'#6a5843'-'#1f1812' "$tmp/ground.png"
convert "$tmp/sky.png" "$tmp/ground.png" -append "$tmp/base.png"

draw=()
# Grid every 15 degrees (W/24 columns, H/12 rows).
for i in $(seq 0 24); do x=$((i * W / 24)); draw+=(-draw "line $x,0 $x,$((H - 1))"); done
for i in $(seq 1 11); do y=$((i * H / 12)); draw+=(-draw "line 0,$y $((W - 1)),$y"); done
convert "$tmp/base.png" -stroke 'rgba(255,255,255,0.28)' -strokewidth 2 "${draw[@]}" "$tmp/grid.png"

# Coloured quadrant bands under the horizon: left blue, front green, right orange, back purple.
q=$((W / 8))
convert "$tmp/grid.png" -stroke none \
  -fill '#2f6fdc' -draw "rectangle $((q)),$((HALF + 6)) $((3 * q)),$((HALF + 70))" \
  -fill '#1fb36b' -draw "rectangle $((3 * q)),$((HALF + 6)) $((5 * q)),$((HALF + 70))" \
  -fill '#f08a24' -draw "rectangle $((5 * q)),$((HALF + 6)) $((7 * q)),$((HALF + 70))" \
  -fill '#8e44ad' -draw "rectangle $((7 * q)),$((HALF + 6)) $((W - 1)),$((HALF + 70))" \
  -fill '#8e44ad' -draw "rectangle 0,$((HALF + 6)) $((q)),$((HALF + 70))" \
  -stroke white -strokewidth 6 -draw "line 0,$HALF $((W - 1)),$HALF" "$tmp/bands.png"

label() { # text, x offset from the centre, y from the top, point size
  echo -gravity North -pointsize "$4" -annotate "+$2+$3" "$1"
}
args=(-font "$FONT" -fill white -stroke '#0b1420' -strokewidth 4)
# Main directions above the horizon (back is split across the left and right edges).
args+=(-gravity North -pointsize 120)
args+=(-annotate +0+$((HALF - 200)) 'FRONT')
args+=(-annotate +1024+$((HALF - 200)) 'RIGHT')
args+=(-annotate -1024+$((HALF - 200)) 'LEFT')
args+=(-annotate +2048+$((HALF - 200)) 'BACK')
args+=(-annotate -2048+$((HALF - 200)) 'BACK')
# Headings every 30 degrees under the bands.
args+=(-pointsize 56 -strokewidth 3)
for deg in $(seq -180 30 180); do
  x=$((deg * W / 360))
  heading=$(((deg + 360) % 360))
  if [ $x -ge 0 ]; then off="+$x"; else off="$x"; fi
  args+=(-annotate "${off}+$((HALF + 90))" "${heading}°")
done
# Up and down.
args+=(-pointsize 90 -strokewidth 4)
args+=(-annotate +0+$((H / 12 + 30)) 'UP')
args+=(-annotate +0+$((H - H / 12 - 120)) 'DOWN')
args+=(-pointsize 44 -strokewidth 2 -annotate +0+$((HALF - 60)) 'Kivra test panorama · drag to look around')
convert "$tmp/bands.png" -stroke none "${args[@]}" -quality 86 -sampling-factor 4:2:0 -strip panoramas/testpanorama.jpg

# Hotspot icons: 128 px, readable on any background (white ring, soft shadow).
mkdir -p images
icon() { # name, fill colour, extra draw for the glyph
  convert -size 128x128 xc:none \
    -fill 'rgba(0,0,0,0.45)' -draw 'circle 64,67 64,9' -blur 0x3 \
    -fill "$2" -stroke white -strokewidth 7 -draw 'circle 64,64 64,12' \
    -stroke none "${@:3}" -strip "images/$1"
}
icon default.png '#00b16d' -fill white -draw 'circle 64,64 64,46'
icon arrow.png '#00b16d' -fill white -draw 'polygon 64,32 94,70 75,70 75,94 53,94 53,70 34,70'
icon info.png '#2f6fdc' -fill white -draw 'circle 64,40 64,31' -draw 'roundrectangle 56,54 72,96 4,4'
icon media.png '#f08a24' -fill white -draw 'polygon 50,38 50,90 94,64'
# Map pin: a drop with a dot, its tip at the bottom centre.
convert -size 96x128 xc:none \
  -fill 'rgba(0,0,0,0.4)' -draw 'ellipse 48,122 18,5 0,360' -blur 0x2 \
  -fill '#e53935' -stroke white -strokewidth 6 -draw 'path "M48,122 C30,90 10,70 10,46 A38,38 0 1 1 86,46 C86,70 66,90 48,122 Z"' \
  -fill white -stroke none -draw 'circle 48,46 48,30' -strip images/pin.png
ls -la panoramas images
