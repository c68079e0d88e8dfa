#!/bin/sh
# Draws the pictures of the toolbars, menus, buttons and status bar that the
# program shows when the desktop's icon theme has none of its own: SVG files
# in resources/resources/svg, named by their resource number ("record" is the
# record picture of the menus, without a mode). Each drawing
# is made on a 24 x 24 grid and declares its size in points (32 for the main
# toolbar, 16 for the status bar and menus, 24 for the rest); the program
# draws it at whatever pixel ratio the screen has. The record pictures are
# the bare discs: the program puts the record mode's letter on them.
#
# Also the bitmaps of the program's tile (300) and the recorder's badges on
# it (388, 389) in resources/resources/tiff (needs ImageMagick's "convert"
# and rsvg-convert). The files are committed; run this again only to change
# them.
set -eu
root="$(dirname "$0")/.."
svg="$root/resources/resources/svg"
tiff="$root/resources/resources/tiff"
mkdir -p "$svg" "$tiff"

ink='#37474f'
paper='#fafafa'
blue='#1e88e5'
green='#2e7d32'
red='#c62828'

# picture number size body: the body is SVG drawn on the 24 x 24 grid.
picture() {
    cat >"$svg/$1.svg" <<EOF
<svg xmlns="http://www.w3.org/2000/svg" width="$2" height="$2" viewBox="0 0 24 24">
$3
</svg>
EOF
}

# A sheet of paper with its corner folded.
page='<path d="M5.5 2.5h9l4 4v15h-13z" fill="'$paper'" stroke="'$ink'" stroke-width="1.2" stroke-linejoin="round"/>
<path d="M14.5 2.5v4h4" fill="none" stroke="'$ink'" stroke-width="1.2" stroke-linejoin="round"/>'
# A floppy disk, the picture of saving.
disk='<path d="M3.5 3.5h13l4 4v13h-17z" fill="'$blue'" stroke="'$ink'" stroke-width="1.2" stroke-linejoin="round"/>
<rect x="7" y="3.5" width="8" height="5.5" fill="'$paper'" stroke="'$ink'" stroke-width="1"/>
<rect x="12" y="4.5" width="2" height="3.5" fill="'$ink'"/>
<rect x="6.5" y="13" width="11" height="7.5" rx="0.5" fill="'$paper'" stroke="'$ink'" stroke-width="1"/>'
# A pencil lying from lower left to upper right, its point at (x, y).
pencil() {
    echo '<g transform="translate('"$1"' '"$2"') rotate(-45)">
<rect x="2.2" y="-1.6" width="9" height="3.2" fill="#f9a825" stroke="'$ink'" stroke-width="0.9"/>
<rect x="11.2" y="-1.6" width="2" height="3.2" fill="#ef9a9a" stroke="'$ink'" stroke-width="0.9"/>
<path d="M0 0l2.2 -1.6v3.2z" fill="#ffe0b2" stroke="'$ink'" stroke-width="0.9" stroke-linejoin="round"/>
</g>'
}
# A globe: the maker's pages on the web.
globe='<circle cx="12" cy="12" r="9" fill="#e3f2fd" stroke="'$blue'" stroke-width="1.5"/>
<ellipse cx="12" cy="12" rx="4" ry="9" fill="none" stroke="'$blue'" stroke-width="1.2"/>
<path d="M3 12h18M4.5 7.5h15M4.5 16.5h15" fill="none" stroke="'$blue'" stroke-width="1.2"/>'

# ---- the main window's toolbar (32 points) ----
picture 379 32 "$page
<circle cx=\"17\" cy=\"17\" r=\"5.5\" fill=\"$green\"/>
<path d=\"M17 14v6M14 17h6\" stroke=\"white\" stroke-width=\"1.8\" stroke-linecap=\"round\"/>"
picture 380 32 "<path d=\"M2.5 11.5l19-8-5 17-4.5-6z\" fill=\"$blue\" stroke=\"$ink\" stroke-width=\"1.1\" stroke-linejoin=\"round\"/>
<path d=\"M12 14.5l9.5-11-12.5 10 0.5 6.5z\" fill=\"#90caf9\" stroke=\"$ink\" stroke-width=\"1.1\" stroke-linejoin=\"round\"/>"
picture 381 32 "<rect x=\"7\" y=\"1.5\" width=\"10\" height=\"21\" rx=\"2.5\" fill=\"#546e7a\" stroke=\"$ink\" stroke-width=\"1.2\"/>
<path d=\"M9.5 4h5M9.5 5.8h5M9.5 7.6h5\" stroke=\"#cfd8dc\" stroke-width=\"0.9\" stroke-linecap=\"round\"/>
<rect x=\"9\" y=\"10\" width=\"6\" height=\"4\" rx=\"0.6\" fill=\"#b2dfdb\"/>
<circle cx=\"12\" cy=\"18.3\" r=\"1.9\" fill=\"#ff5252\" stroke=\"$paper\" stroke-width=\"0.6\"/>"
picture 301 32 "<circle cx=\"12\" cy=\"12\" r=\"8.2\" fill=\"none\" stroke=\"$ink\" stroke-width=\"3.6\" stroke-dasharray=\"3.2 3.24\"/>
<circle cx=\"12\" cy=\"12\" r=\"7\" fill=\"#78909c\" stroke=\"$ink\" stroke-width=\"1\"/>
<circle cx=\"12\" cy=\"12\" r=\"2.8\" fill=\"$paper\" stroke=\"$ink\" stroke-width=\"1\"/>"
picture 302 32 "<circle cx=\"12\" cy=\"12\" r=\"9.5\" fill=\"$red\" stroke=\"$ink\" stroke-width=\"1\"/>
<circle cx=\"12\" cy=\"12\" r=\"9.5\" fill=\"none\" stroke=\"$paper\" stroke-width=\"5\" stroke-dasharray=\"7.46 7.46\" stroke-dashoffset=\"3.73\"/>
<circle cx=\"12\" cy=\"12\" r=\"4.5\" fill=\"$paper\" stroke=\"$ink\" stroke-width=\"1\"/>
<circle cx=\"12\" cy=\"12\" r=\"11.5\" fill=\"none\" stroke=\"$ink\" stroke-width=\"0\"/>"
picture 308 32 "<rect x=\"3\" y=\"3\" width=\"8\" height=\"8\" rx=\"2\" fill=\"$blue\"/>
<rect x=\"13\" y=\"3\" width=\"8\" height=\"8\" rx=\"2\" fill=\"$green\"/>
<rect x=\"3\" y=\"13\" width=\"8\" height=\"8\" rx=\"2\" fill=\"#f9a825\"/>
<rect x=\"13\" y=\"13\" width=\"8\" height=\"8\" rx=\"2\" fill=\"$red\"/>"
picture 321 32 "<path d=\"M17.5 5.5l-11 6.5 11 6.5\" fill=\"none\" stroke=\"$ink\" stroke-width=\"1.6\"/>
<circle cx=\"17.5\" cy=\"5.5\" r=\"3.2\" fill=\"$blue\" stroke=\"$ink\" stroke-width=\"1\"/>
<circle cx=\"6.5\" cy=\"12\" r=\"3.2\" fill=\"$blue\" stroke=\"$ink\" stroke-width=\"1\"/>
<circle cx=\"17.5\" cy=\"18.5\" r=\"3.2\" fill=\"$blue\" stroke=\"$ink\" stroke-width=\"1\"/>"

# ---- the small toolbar and the other windows' toolbars (24 points) ----
picture 303 24 "$disk
$(pencil 12.5 21.5)"
picture 385 24 "$disk"
picture 304 24 "<path d=\"M5.5 7.5h13l-1.2 14h-10.6z\" fill=\"#cfd8dc\" stroke=\"$ink\" stroke-width=\"1.2\" stroke-linejoin=\"round\"/>
<path d=\"M9.5 10.5v8.5M12 10.5v8.5M14.5 10.5v8.5\" stroke=\"$ink\" stroke-width=\"1\" stroke-linecap=\"round\"/>
<rect x=\"3.5\" y=\"4.5\" width=\"17\" height=\"2.6\" rx=\"0.8\" fill=\"$red\" stroke=\"$ink\" stroke-width=\"1\"/>
<path d=\"M9.5 4.5v-2h5v2\" fill=\"none\" stroke=\"$ink\" stroke-width=\"1.1\"/>"
picture 383 24 "<rect x=\"2\" y=\"7\" width=\"20\" height=\"10\" rx=\"1.5\" fill=\"$paper\" stroke=\"$ink\" stroke-width=\"1.2\"/>
<path d=\"M5 12h7\" stroke=\"#90a4ae\" stroke-width=\"2.2\" stroke-linecap=\"round\"/>
<path d=\"M15 9v6M13.6 9h2.8M13.6 15h2.8\" stroke=\"$blue\" stroke-width=\"1.1\" stroke-linecap=\"round\"/>"
picture 384 24 "<rect x=\"2.5\" y=\"4\" width=\"19\" height=\"5\" rx=\"1\" fill=\"#a1887f\" stroke=\"$ink\" stroke-width=\"1.1\"/>
<path d=\"M4 9v10.5h16v-10.5\" fill=\"#d7ccc8\" stroke=\"$ink\" stroke-width=\"1.1\" stroke-linejoin=\"round\"/>
<rect x=\"9\" y=\"11.5\" width=\"6\" height=\"2.2\" rx=\"1.1\" fill=\"$ink\"/>"
picture 382 24 "<path d=\"M16.5 8.5l-7.2 7.2a1.9 1.9 0 0 1-2.7-2.7l8.3-8.3a3.4 3.4 0 0 1 4.8 4.8l-9 9a4.9 4.9 0 0 1-6.9-6.9l7.4-7.4\" fill=\"none\" stroke=\"$ink\" stroke-width=\"1.6\" stroke-linecap=\"round\"/>"
picture 376 24 "<path d=\"M8 9.5h7a5 5 0 0 1 0 10h-6\" fill=\"none\" stroke=\"$ink\" stroke-width=\"2\" stroke-linecap=\"round\"/>
<path d=\"M9.5 4.5l-5.5 5 5.5 5z\" fill=\"$blue\" stroke=\"$ink\" stroke-width=\"1\" stroke-linejoin=\"round\"/>"
picture 377 24 "<path d=\"M16 9.5h-7a5 5 0 0 0 0 10h6\" fill=\"none\" stroke=\"$ink\" stroke-width=\"2\" stroke-linecap=\"round\"/>
<path d=\"M14.5 4.5l5.5 5-5.5 5z\" fill=\"$blue\" stroke=\"$ink\" stroke-width=\"1\" stroke-linejoin=\"round\"/>"
picture 373 24 "<rect x=\"2\" y=\"3\" width=\"17\" height=\"13\" rx=\"1.5\" fill=\"$paper\" stroke=\"$ink\" stroke-width=\"1.1\"/>
<path d=\"M4 9.5h1.5l1-3 1.5 6 1.5-8 1.5 9 1.5-6 1 3 1-1.5h2.5\" fill=\"none\" stroke=\"$blue\" stroke-width=\"1.1\" stroke-linejoin=\"round\"/>
$(pencil 11 22)"
picture 378 24 "<path d=\"M2.5 5.5h6l2 2h9v3h-17z\" fill=\"#f9a825\" stroke=\"$ink\" stroke-width=\"1.1\" stroke-linejoin=\"round\"/>
<path d=\"M2.5 19.5l3-9h16l-3 9z\" fill=\"#ffd54f\" stroke=\"$ink\" stroke-width=\"1.1\" stroke-linejoin=\"round\"/>"
picture 386 24 "<path d=\"M19 12a7 7 0 1 1-2.05-4.95\" fill=\"none\" stroke=\"$green\" stroke-width=\"2.2\" stroke-linecap=\"round\"/>
<path d=\"M20.5 3v6.5h-6.5z\" fill=\"$green\"/>"
picture 387 24 "$page
<path d=\"M8 10h8M8 13h8M8 16h8M8 19h5\" stroke=\"#78909c\" stroke-width=\"1.1\" stroke-linecap=\"round\"/>"

# ---- the maker's pages on the web and command links ----
for n in 305 306 317 318 319 320; do picture "$n" 16 "$globe"; done
picture 307 32 "<circle cx=\"12\" cy=\"12\" r=\"10.5\" fill=\"$green\"/>
<path d=\"M6.5 12h9M12 7.5l4.5 4.5-4.5 4.5\" fill=\"none\" stroke=\"white\" stroke-width=\"2.4\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"

# ---- transport (24 points) ----
play="<path d=\"M7 4.5l13 7.5-13 7.5z\" fill=\"$green\" stroke=\"#1b5e20\" stroke-width=\"1\" stroke-linejoin=\"round\"/>"
stop="<rect x=\"5.5\" y=\"5.5\" width=\"13\" height=\"13\" rx=\"1.5\" fill=\"$ink\"/>"
to_start="<rect x=\"4\" y=\"5\" width=\"2.8\" height=\"14\" rx=\"0.6\" fill=\"$ink\"/><path d=\"M20 5v14l-11-7z\" fill=\"$ink\" stroke=\"$ink\" stroke-width=\"0.8\" stroke-linejoin=\"round\"/>"
rewind="<path d=\"M12 5.5v13l-10-6.5zM22 5.5v13l-10-6.5z\" fill=\"$ink\" stroke=\"$ink\" stroke-width=\"0.8\" stroke-linejoin=\"round\"/>"
forward="<path d=\"M2 5.5v13l10-6.5zM12 5.5v13l10-6.5z\" fill=\"$ink\" stroke=\"$ink\" stroke-width=\"0.8\" stroke-linejoin=\"round\"/>"
to_end="<path d=\"M4 5v14l11-7z\" fill=\"$ink\" stroke=\"$ink\" stroke-width=\"0.8\" stroke-linejoin=\"round\"/><rect x=\"17.2\" y=\"5\" width=\"2.8\" height=\"14\" rx=\"0.6\" fill=\"$ink\"/>"
pause="<rect x=\"6\" y=\"5\" width=\"4\" height=\"14\" rx=\"0.8\" fill=\"$ink\"/><rect x=\"14\" y=\"5\" width=\"4\" height=\"14\" rx=\"0.8\" fill=\"$ink\"/>"
picture 363 24 "$play"
picture 353 24 "$play"
picture 365 24 "$stop"
picture 355 24 "$stop"
picture 358 24 "$to_start"
picture 349 24 "$to_start"
picture 359 24 "$rewind"
picture 354 24 "$rewind"
picture 360 24 "$forward"
picture 350 24 "$forward"
picture 361 24 "$to_end"
picture 351 24 "$to_end"
picture 352 24 "$pause"
# Record, by state: stopped, recording (lit, with a ring), waiting for the voice.
disc() {  # colour, edge
    echo "<circle cx=\"12\" cy=\"12\" r=\"8.5\" fill=\"$1\" stroke=\"$2\" stroke-width=\"1\"/>
<ellipse cx=\"9.5\" cy=\"8.8\" rx=\"3\" ry=\"2\" fill=\"white\" fill-opacity=\"0.35\"/>"
}
for n in record 397 396 398; do picture "$n" 24 "$(disc "$red" '#8e0000')"; done
for n in 392 390 391; do picture "$n" 24 "<circle cx=\"12\" cy=\"12\" r=\"11\" fill=\"none\" stroke=\"#ff1744\" stroke-opacity=\"0.45\" stroke-width=\"1.6\"/>
$(disc '#ff1744' '#b2102f')"; done
for n in 395 393 394; do picture "$n" 24 "$(disc '#ef6c00' '#ac3900')"; done
# The volume control's ends.
speaker="<path d=\"M3 9h4l5-4.5v15l-5-4.5h-4z\" fill=\"$ink\" stroke=\"$ink\" stroke-width=\"1\" stroke-linejoin=\"round\"/>"
wave="fill=\"none\" stroke=\"$ink\" stroke-width=\"1.6\" stroke-linecap=\"round\""
picture 366 16 "$speaker
<path d=\"M15 9.5a3.5 3.5 0 0 1 0 5\" $wave/>"
picture 367 16 "$speaker
<path d=\"M15 9.5a3.5 3.5 0 0 1 0 5M17.5 7a7 7 0 0 1 0 10M20 4.5a10.5 10.5 0 0 1 0 15\" $wave/>"

# ---- the status bar (16 points) ----
picture 374 16 "<path d=\"M12 2.5l10 18h-20z\" fill=\"#fbc02d\" stroke=\"#5d4037\" stroke-width=\"1.3\" stroke-linejoin=\"round\"/>
<path d=\"M12 8.5v6\" stroke=\"#3e2723\" stroke-width=\"2.4\" stroke-linecap=\"round\"/>
<circle cx=\"12\" cy=\"17.6\" r=\"1.4\" fill=\"#3e2723\"/>"
picture 375 16 "<circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"$red\" stroke=\"#8e0000\" stroke-width=\"1\"/>
<path d=\"M8 8l8 8M16 8l-8 8\" stroke=\"white\" stroke-width=\"2.6\" stroke-linecap=\"round\"/>"
# The controller's status: switched off (322), ready (323), not plugged in
# (324), any other state (325). A foot pedal in the state's colour.
controller() {  # number, colour
    picture "$1" 16 "<rect x=\"3\" y=\"8\" width=\"18\" height=\"13\" rx=\"3\" fill=\"$2\"/>
<path d=\"M6 8h12l-2.5-6h-7z\" fill=\"$2\" stroke=\"$2\" stroke-width=\"1\" stroke-linejoin=\"round\"/>
<path d=\"M7 14.5h10\" stroke=\"white\" stroke-opacity=\"0.6\" stroke-width=\"1.6\" stroke-linecap=\"round\"/>"
}
controller 322 '#9e9e9e'
controller 323 "$green"
controller 324 "$red"
controller 325 '#ef6c00'

# ---- the program's tile and the recorder's badges on it (bitmaps) ----
tiff_options='-type TrueColorAlpha -depth 8 -define tiff:alpha=unassociated -compress lzw'
# shellcheck disable=SC2086
rsvg-convert -w 128 -h 128 "$root/resources/desktop/vantrel-dictate.svg" |
    convert png:- $tiff_options "$tiff/300.tiff"
badge() {  # number, colour
    # shellcheck disable=SC2086
    convert -size 128x128 xc:none -fill white -draw 'circle 64,64 64,6' -fill "$2" -draw 'circle 64,64 64,16' \
        -resize 64x64 $tiff_options "$tiff/$1.tiff"
}
badge 388 '#ff1744'
badge 389 '#ef6c00'
