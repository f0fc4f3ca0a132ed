# make-documents.sh DIR RES:TYPE...: the documents ipp-everywhere.test and the IPP/1.1 and 2.0
# tests it includes print, made with Ghostscript from one PostScript page. PWG raster samples are
# made for every RES:TYPE given (e.g. 720:srgb-8); the other samples the file names are left empty,
# since ipptool reads every file of a test file before it runs the first test, but skips the tests
# of resolutions and types the printer does not list.
set -euo pipefail
dir=$1
shift
ps=$dir/page.ps
cat > "$ps" <<'PS'
%!PS
/page { % n page: a heading, colour patches, a grey ramp and a rule
  /n exch def
  /Helvetica findfont 20 scalefont setfont
  40 700 moveto (vexo test page ) show n 3 string cvs show
  0 1 5 { /i exch def i 0.2 mul 1 i 0.2 mul sub 0.5 setrgbcolor 40 i 70 mul add 560 60 60 rectfill } for
  0 1 49 { /i exch def i 49 div setgray 40 i 8 mul add 420 8 80 rectfill } for
  0 setgray 1 setlinewidth 40 380 moveto 440 380 lineto stroke
  showpage
} def
PS
gs_to() {  # gs_to DEVICE-OPTIONS... -sOutputFile=OUT PAGES: renders "1 page" or "1 page 2 page"
  local pages=${*: -1}
  gs -q -dSAFER -dBATCH -dNOPAUSE -dFIXEDMEDIA "${@:1:$#-1}" -c "($ps) run $pages" -f 2>/dev/null
}
for res in 150 180 300 360 600 720; do
  for type in black-1 cmyk-8 sgray-8 srgb-8 srgb-16; do
    case $type in
      black-1) raster=(-dcupsColorSpace=3 -dcupsBitsPerColor=1) ;;
      cmyk-8) raster=(-dcupsColorSpace=6 -dcupsBitsPerColor=8) ;;
      sgray-8) raster=(-dcupsColorSpace=18 -dcupsBitsPerColor=8) ;;
      srgb-8) raster=(-dcupsColorSpace=19 -dcupsBitsPerColor=8) ;;
      srgb-16) raster=(-dcupsColorSpace=19 -dcupsBitsPerColor=16) ;;
    esac
    out=$dir/pwg-raster-samples-${res}dpi/$type
    mkdir -p "$out"
    wanted=0
    case " $* " in *" $res:$type "*) wanted=1 ;; esac
    for doc in onepage-a4 onepage-letter document-a4 document-letter color.jpg-4x6 gray.jpg-4x6; do
      file=$out/$doc-$type-${res}dpi.pwg
      if [ $wanted = 0 ]; then : > "$file"; continue; fi
      case $doc in
        *-a4) size=(-sPAPERSIZE=a4) ;;
        *-letter) size=(-sPAPERSIZE=letter) ;;
        *) size=(-dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432) ;;
      esac
      pages="1 page"
      case $doc in document-*) pages="1 page 2 page" ;; esac
      gs_to -sDEVICE=pwgraster "${raster[@]}" -r"$res" "${size[@]}" -sOutputFile="$file" "$pages"
    done
  done
done
for size in a4 letter; do
  { cat "$ps"; echo "1 page 2 page"; } > "$dir/document-$size.ps"
  gs_to -sDEVICE=pdfwrite -sPAPERSIZE=$size -sOutputFile="$dir/document-$size.pdf" "1 page 2 page"
done
gs_to -sDEVICE=jpeg -r72 -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432 -sOutputFile="$dir/color.jpg" "1 page"
gs_to -sDEVICE=jpeggray -r72 -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432 -sOutputFile="$dir/gray.jpg" "1 page"
