#!/bin/sh
# Draws every picture of ZAF Didud from plain shapes (no fonts needed) with ImageMagick's convert.
# Each picture is drawn on a large canvas and scaled down, which gives clean anti-aliased edges.
# Run from anywhere: the outputs land beside this script. The build uses the committed outputs.
set -eu
cd "$(dirname "$0")"

# PNG files are written with -strip and without date chunks, so the output is repeatable.

# A band along a circle arc (degrees, 0 = right, clockwise as y grows downwards), round ends.
arcband() { # cx cy r width a0 a1 colour
    awk -v cx="$1" -v cy="$2" -v r="$3" -v w="$4" -v a0="$5" -v a1="$6" -v c="$7" 'BEGIN {
        pi = atan2(0, -1); n = 24; ro = r + w / 2; ri = r - w / 2; s = ""
        for (i = 0; i <= n; i++) { a = (a0 + (a1 - a0) * i / n) * pi / 180
            s = s sprintf(" %.2f,%.2f", cx + ro * cos(a), cy + ro * sin(a)) }
        for (i = n; i >= 0; i--) { a = (a0 + (a1 - a0) * i / n) * pi / 180
            s = s sprintf(" %.2f,%.2f", cx + ri * cos(a), cy + ri * sin(a)) }
        printf "push graphic-context fill %s stroke none polygon%s\n", c, s
        for (k = 0; k < 2; k++) { a = (k ? a1 : a0) * pi / 180; x = cx + r * cos(a); y = cy + r * sin(a)
            printf "circle %.2f,%.2f %.2f,%.2f\n", x, y, x + w / 2, y }
        print "pop graphic-context" }'
}
# A desk telephone centred on (0,0) in a 100-unit box: $1 colour, $2 dial colour, $3 transform.
deskphone() {
    cat <<MVG
push graphic-context
$3
fill $1 stroke $1 stroke-width 6 stroke-linejoin round
polygon -24,-6 24,-6 38,34 -38,34
stroke none
roundrectangle -46,-36 46,-20 8,8
roundrectangle -46,-30 -24,-8 6,6
roundrectangle 24,-30 46,-8 6,6
rectangle -10,-22 10,-4
fill $2
circle 0,14 0,3
fill $1
circle 0,14 0,9
pop graphic-context
MVG
}

# Ringing waves on both sides of a phone at ($1,$2): $3 waves, colour $4, first radius $5, spacing $6.
waves() {
    i=0
    while [ "$i" -lt "$3" ]; do
        r=$(($5 + i * $6))
        arcband "$1" "$2" "$r" $(($6 / 2)) -35 35 "$4"
        arcband "$1" "$2" "$r" $(($6 / 2)) 145 215 "$4"
        i=$((i + 1))
    done
}

# A filled disc on a 256x256 canvas.
disc() {
    echo "push graphic-context fill $1 stroke none circle 128,128 128,8 pop graphic-context"
}

draw256() { # $1 drawing commands -> 256x256 picture on stdout (MIFF)
    convert -size 256x256 xc:none -draw "$1" miff:-
}

# --- status pictures, 32x32 ---------------------------------------------------------------------
check="push graphic-context fill none stroke white stroke-width 30 stroke-linecap round stroke-linejoin round
polyline 72,134 110,172 186,90 pop graphic-context"
cross="push graphic-context fill none stroke white stroke-width 30 stroke-linecap round
line 84,84 172,172 line 172,84 84,172 pop graphic-context"

draw256 "$(disc '#2e8b3d') $check" | convert miff:- -resize 32x32 -strip -define png:exclude-chunks=date,time PNG32:ok.png
draw256 "$(disc '#c62828') $cross" | convert miff:- -resize 32x32 -strip -define png:exclude-chunks=date,time PNG32:nok.png

# --- tray icons, 16x16: a white telephone on a coloured disc -------------------------------------
slash="push graphic-context fill none stroke '#d32f2f' stroke-width 30 stroke-linecap round
line 62,62 194,194 pop graphic-context"

tray() { # $1 disc colour, $2 extra drawing, $3 output
    draw256 "$(disc "$1") $(deskphone white "$1" 'translate 128,134 scale 1.85,1.85') $2" |
        convert miff:- -resize 16x16 "$3"
}
tray '#2e8b3d' '' tray-ready.ico
tray '#ef8a00' '' tray-armed.ico
tray '#8a8f96' "$slash" tray-notworking.ico

# --- application icon: a white ringing telephone on a blue rounded square -----------------------
app_drawing="push graphic-context fill '#1f5fae' stroke none roundrectangle 8,8 248,248 44,44
pop graphic-context
$(deskphone white '#1f5fae' 'translate 128,146 scale 1.55,1.55')
$(waves 128 128 2 '#ffb74d' 86 24)"
draw256 "$app_drawing" >app256.miff
# Every size Windows asks for (shortcuts, the Apps list, the taskbar at 100 % to 250 %), each
# scaled from the large drawing; the 256 picture is stored compressed, the small ones as plain
# bitmaps.
convert app256.miff -depth 8 -compress Zip \( -clone 0 -resize 64x64 \) \( -clone 0 -resize 48x48 \) \
    \( -clone 0 -resize 40x40 \) \( -clone 0 -resize 32x32 \) \( -clone 0 -resize 24x24 \) \
    \( -clone 0 -resize 20x20 \) \( -clone 0 -resize 16x16 \) didud.ico
rm -f app256.miff

# --- about picture, 64x64: a blue ringing telephone on a transparent ground ---------------------
about_drawing="$(deskphone '#1f5fae' white 'translate 128,150 scale 1.5,1.5')
$(waves 128 132 2 '#ef8a00' 90 26)"
draw256 "$about_drawing" | convert miff:- -resize 64x64 -strip -define png:exclude-chunks=date,time PNG32:about.png

# --- banner, 409x38 animated GIF: a telephone that rings, waves growing, dots running along ------
# Drawn at twice the size (818x76) and scaled down.
W=818 H=76
frames=""
f=0
while [ "$f" -lt 8 ]; do
    case $f in # the telephone shakes on the ringing frames and rests on the last two
    0 | 2 | 4) angle=-7 ;;
    1 | 3 | 5) angle=7 ;;
    *) angle=0 ;;
    esac
    nwaves=$((f % 3 + 1))
    if [ "$f" -ge 6 ]; then nwaves=0; fi
    dots=""
    d=0
    while [ "$d" -lt 12 ]; do
        x=$((184 + d * 51))
        if [ "$d" -le $((f * 2 + 1)) ] && [ "$f" -lt 6 ]; then colour='#1f5fae'; else colour='#c9d6e6'; fi
        dots="$dots push graphic-context fill $colour stroke none circle $x,38 $((x + 7)),38 pop graphic-context"
        d=$((d + 1))
    done
    drawing="$(deskphone '#1f5fae' '#eef3f9' "translate 84,40 rotate $angle scale 0.52,0.52")
$(waves 84 36 "$nwaves" '#ef8a00' 34 12)
$dots"
    convert -size ${W}x${H} gradient:'#f4f8fc'-'#dde8f4' -fill none -stroke '#9fb6d0' -strokewidth 2 \
        -draw "rectangle 1,1 $((W - 2)),$((H - 2))" -draw "$drawing" -resize 409x38 "frame$f.miff"
    frames="$frames frame$f.miff"
    f=$((f + 1))
done
# Whole frames, each replacing the last: every GIF player shows them alike, whatever it
# makes of partial frames and their disposal. One colour table for all of them and no
# dithering: what does not move keeps the same pixels from frame to frame, so a player can
# repaint only what moves.
# shellcheck disable=SC2086 # the frame list is meant to split into words
convert $frames -append +dither -colors 256 -unique-colors banner-colours.png
# shellcheck disable=SC2086
convert -delay 25 -dispose none $frames +dither -remap banner-colours.png -loop 0 banner.gif
# shellcheck disable=SC2086
rm -f $frames banner-colours.png
