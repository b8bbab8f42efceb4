# Sourced by the scripts that look at the screen as a user sees it. Needs
# ImageMagick (import, convert). Places and sizes are in screen pixels.

shot() { # shot FILE: the whole screen
    import -window root "$1"
}

ink_box() { # ink_box FILE X Y W H: "W H X Y" of the dark ink in that region
    convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -threshold 50% -negate \
        -format '%@\n' info: 2>/dev/null | tr 'x+' '  '
}

changed_box() { # changed_box BEFORE AFTER: "W H X Y" of what clearly changed between two shots
    convert "$1" "$2" -compose difference -composite -colorspace gray -threshold 30% \
        -format '%@\n' info: 2>/dev/null | tr 'x+' '  '
}

text_rows() { # text_rows BEFORE AFTER X Y W H: how many rows of text appeared in that region
    convert "$1" "$2" -compose difference -composite -crop "$5x$6+$3+$4" +repage \
        -colorspace gray -threshold 30% -scale "1x$6!" -depth 8 txt:- |
        awk -F'[ :,()]+' 'NR > 1 { ink = $3 > 0; if (ink && !was) rows++; was = ink }
                          END { print rows + 0 }'
}
