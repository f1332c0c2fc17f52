#!/usr/bin/env bash
# Draws the player's skin with ImageMagick and writes it to assets/.
# The files are committed; run this again only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")/../assets"

FONT=Liberation-Sans-Bold

# Flags, 16 x 16 RGBA: a one-pixel transparent frame around a 16 x 12 field.
convert -size 16x16 xc:none \
    -fill '#0055a4' -draw 'rectangle 0,2 5,13' \
    -fill white -draw 'rectangle 6,2 10,13' \
    -fill '#ef4135' -draw 'rectangle 11,2 15,13' PNG32:flag_fr.png
convert -size 16x16 xc:none \
    -fill '#aa151b' -draw 'rectangle 0,2 15,4' \
    -fill '#f1bf00' -draw 'rectangle 0,5 15,10' \
    -fill '#aa151b' -draw 'rectangle 0,11 15,13' PNG32:flag_es.png
convert -size 16x16 xc:none \
    -fill black -draw 'rectangle 0,2 15,5' \
    -fill '#dd0000' -draw 'rectangle 0,6 15,9' \
    -fill '#ffce00' -draw 'rectangle 0,10 15,13' PNG32:flag_de.png
convert -size 16x16 xc:none \
    -fill '#012169' -draw 'rectangle 0,2 15,13' \
    -stroke white -strokewidth 3 -draw 'line 0,2 15,13' -draw 'line 0,13 15,2' \
    -stroke '#c8102e' -strokewidth 1 -draw 'line 0,2 15,13' -draw 'line 0,13 15,2' \
    -stroke none -fill white -draw 'rectangle 6,2 9,13' -draw 'rectangle 0,6 15,9' \
    -fill '#c8102e' -draw 'rectangle 7,2 8,13' -draw 'rectangle 0,7 15,8' PNG32:flag_us.png

# Heart sheet, 44 x 22 RGB on black: bright red heart left, pale pink right.
heart() { # $1 = x offset, $2 = colour
    echo "-fill '$2' -draw 'circle $(($1 + 6)),8 $(($1 + 6)),3' -draw 'circle $(($1 + 15)),8 $(($1 + 15)),3'" \
         "-draw 'polygon $(($1 + 1)),9 $(($1 + 20)),9 $(($1 + 10)),19'"
}
eval convert -size 44x22 xc:black "$(heart 0 '#ff1020')" "$(heart 22 '#f4c6cc')" PNG24:heart_sheet.png

# Sleep sheet, 70 x 21, 8-bit palette: three z's small to large, grey left,
# lit blue right (cut at x 0 and x 36).
zzz() { # $1 = x offset, $2 = colour
    echo "-fill '$2' -font $FONT -pointsize 9 -draw 'text $(($1 + 3)),19 \"z\"'" \
         "-pointsize 12 -draw 'text $(($1 + 11)),17 \"z\"'" \
         "-pointsize 16 -draw 'text $(($1 + 20)),15 \"z\"'"
}
eval convert -size 70x21 xc:black "$(zzz 0 '#8c8c8c')" "$(zzz 36 '#4aa8ff')" \
    -type Palette -colors 32 PNG8:sleep_sheet.png

# Tray emblem, 32 x 32, 4 bits per pixel: a round sepia medal with a note.
convert -size 32x32 xc:black \
    -fill '#704214' -draw 'circle 15.5,15.5 15.5,1' \
    -fill '#c49a6c' -draw 'circle 15.5,15.5 15.5,4' \
    -fill '#3b2410' -draw 'ellipse 12,21 4,3 0,360' -draw 'rectangle 15,8 16,21' \
    -draw 'polygon 16,8 22,11 22,13 16,10' \
    -colors 16 -type Palette BMP3:tray.bmp

# Program icon, 64 x 64 RGBA: the same emblem, larger, on transparency.
convert -size 64x64 xc:none \
    -fill '#704214' -draw 'circle 31.5,31.5 31.5,1' \
    -fill '#c49a6c' -draw 'circle 31.5,31.5 31.5,7' \
    -fill '#3b2410' -draw 'ellipse 24,43 8,6 0,360' -draw 'rectangle 30,14 33,43' \
    -draw 'polygon 32,14 46,21 46,26 32,19' PNG32:icon.png
