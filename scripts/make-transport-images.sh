#!/bin/sh
# Draws the main window's transport and small toolbar button images (24 x 24
# points, drawn at twice that for sharp edges and scaled down) into
# resources/resources/tiff. Needs ImageMagick's "convert". The images are
# committed; run this again only to change them.
set -eu
out="$(dirname "$0")/../resources/resources/tiff"
mkdir -p "$out"
draw() {  # number, draw primitives...
    n="$1"
    shift
    convert -size 48x48 xc:none "$@" -resize 24x24 -type TrueColorAlpha -depth 8 -define tiff:alpha=unassociated -compress lzw "$out/$n.tiff"
}
dark='#303030'
draw 363 -fill '#2e7d32' -draw 'polygon 14,8 40,24 14,40'
draw 365 -fill "$dark" -draw 'rectangle 12,12 36,36'
draw 358 -fill "$dark" -draw 'rectangle 8,10 13,38' -draw 'polygon 40,10 16,24 40,38'
draw 359 -fill "$dark" -draw 'polygon 24,10 4,24 24,38' -draw 'polygon 44,10 24,24 44,38'
draw 360 -fill "$dark" -draw 'polygon 4,10 24,24 4,38' -draw 'polygon 24,10 44,24 24,38'
draw 361 -fill "$dark" -draw 'polygon 8,10 32,24 8,38' -draw 'rectangle 35,10 40,38'
# Pause (the play dialog's).
draw 352 -fill "$dark" -draw 'rectangle 13,10 20,38' -draw 'rectangle 28,10 35,38'
# Record, by mode (at end, insert, overwrite): stopped, recording, waiting
# for the voice. The mode's letter sits in the circle.
record() {  # number, colour, letter
    draw "$1" -fill "$2" -draw 'circle 24,24 24,6' -fill white -font DejaVu-Sans-Bold -pointsize 20 \
        -gravity center -annotate +0+1 "$3"
}
record 397 '#c62828' E
record 396 '#c62828' I
record 398 '#c62828' O
record 392 '#ff1744' E
record 390 '#ff1744' I
record 391 '#ff1744' O
record 395 '#ef6c00' E
record 393 '#ef6c00' I
record 394 '#ef6c00' O
# The small toolbar: Save As, Rename, Delete, Archive, Attach, Undo, Redo, Edit.
glyph() {  # number, colour, text
    draw "$1" -fill "$2" -font DejaVu-Sans-Bold -pointsize 34 -gravity center -annotate +0+0 "$3"
}
glyph 303 "$dark" '⇓'
glyph 383 "$dark" 'A'
glyph 304 '#c62828' '✕'
glyph 384 "$dark" '▤'
glyph 382 "$dark" '+'
glyph 376 "$dark" '↶'
glyph 377 "$dark" '↷'
glyph 373 "$dark" '✎'
# The program's icon as the plain tile picture (300) and the recorder's
# badges over its lower-right quarter: recording (388), waiting for the voice
# (389). The badges are half the tile's side.
rsvg-convert -w 128 -h 128 "$(dirname "$0")/../resources/desktop/vantrel-dictate.svg" |
    convert png:- -type TrueColorAlpha -depth 8 -define tiff:alpha=unassociated -compress lzw "$out/300.tiff"
badge() {  # number, colour
    convert -size 128x128 xc:none -fill white -draw 'circle 64,64 64,6' -fill "$2" -draw 'circle 64,64 64,16' \
        -resize 64x64 -type TrueColorAlpha -depth 8 -define tiff:alpha=unassociated -compress lzw "$out/$1.tiff"
}
badge 388 '#ff1744'
badge 389 '#ef6c00'
# The controller's status in the status bar (16 x 16): switched off (322),
# ready (323), not plugged in (324), any other state (325). A pedal's outline
# in the state's colour.
controller() {  # number, colour
    convert -size 32x32 xc:none -fill "$2" -draw 'roundrectangle 4,10 28,28 4,4' -draw 'polygon 8,10 24,10 20,2 12,2' \
        -resize 16x16 -type TrueColorAlpha -depth 8 -define tiff:alpha=unassociated -compress lzw "$out/$1.tiff"
}
controller 322 '#9e9e9e'
controller 323 '#2e7d32'
controller 324 '#c62828'
controller 325 '#ef6c00'
