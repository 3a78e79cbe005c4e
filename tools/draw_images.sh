#!/bin/sh
# Draws the program's pictures with ImageMagick into src/app/images: the application icon in six
# sizes and the close glyph of the Close button in three. Run it again after changing a picture
# and commit the PNGs; the build only reads them.
set -eu
cd "$(dirname "$0")/../src/app/images"

# The icon: a blue tile holding a list whose bars grow from top to bottom (a sorted list), each
# size drawn at its own size so that the bars stay sharp.
draw_icon() { # size
    s=$1
    r=$((s / 8)); m=$((s / 16)); pad=$((s * 3 / 16))
    bar=$((s / 9)); gap=$(( (s - 2 * pad - 4 * bar) / 3 ))
    draw="roundrectangle $m,$m $((s - m - 1)),$((s - m - 1)) $r,$r"
    bars=""
    i=0
    for len in 40 55 70 85; do
        y=$((pad + i * (bar + gap)))
        x2=$((pad + (s - 2 * pad) * len / 100))
        bars="$bars roundrectangle $pad,$y $x2,$((y + bar - 1)) $((bar / 3)),$((bar / 3))"
        i=$((i + 1))
    done
    convert -size "${s}x${s}" xc:none \
        -fill '#1f5fa8' -stroke '#123d6e' -strokewidth "$(( s / 64 + 1 ))" -draw "$draw" \
        -stroke none -fill '#ffffff' -draw "$bars" \
        -define png:color-type=6 "PNG32:vantrel_${s}.png"
}
# At 16 px the shapes of the larger sizes round to nothing (bars of 1 px, corners of 2): the tile
# and its bars are set pixel by pixel instead. A 1-px dark edge with its corners cut, four white
# bars 2 px high with 1 px between them, 4, 6, 8 and 10 px long from the same left edge.
draw_icon_16() {
    bars=""
    i=0
    for len in 4 6 8 10; do
        y=$((3 + 3 * i))
        bars="$bars rectangle 3,$y $((3 + len - 1)),$((y + 1))"
        i=$((i + 1))
    done
    convert -size 16x16 xc:none +antialias \
        -fill '#123d6e' -draw 'rectangle 1,0 14,15 rectangle 0,1 15,14' \
        -fill '#1f5fa8' -draw 'rectangle 1,1 14,14' \
        -fill '#ffffff' -draw "$bars" \
        -define png:color-type=6 "PNG32:vantrel_16.png"
}
draw_icon_16
for s in 32 48 64 128 256; do
    draw_icon "$s"
done

# The close glyph: a red cross with round ends on a transparent ground.
draw_close() { # size name
    s=$1
    w=$(( s / 6 + 1 )); a=$(( s / 4 )); b=$(( s - 1 - s / 4 ))
    convert -size "${s}x${s}" xc:none -stroke '#c0282d' -strokewidth "$w" \
        -draw "stroke-linecap round line $a,$a $b,$b line $b,$a $a,$b" \
        -define png:color-type=6 "PNG32:$2.png"
}
draw_close 16 close_16
draw_close 24 close_24
draw_close 32 close_32
