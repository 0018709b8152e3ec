#!/usr/bin/env bash
# Synthesises the characters' sound cues into resources/Characters/Sounds as short, quiet mp3 files.
# Needs the Debian packages sox and lame. The output is committed; run this again only to change a cue.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT="$ROOT/resources/Characters/Sounds"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$OUT"

S=(sox -q -V1 -n -r 44100 -c 1 -b 16)

# pop: a bubble popping into view
"${S[@]}" "$TMP/pop.wav" synth 0.09 sine 360:1150 fade q 0.003 0.09 0.06
# whoosh: a soft puff of air going away
"${S[@]}" "$TMP/whoosh.wav" synth 0.38 pinknoise sinc 500-2600 fade h 0.12 0.38 0.24
# chime: two bell notes a fifth apart
"${S[@]}" "$TMP/c1.wav" synth 0.55 sine 1046.5 sine 2093 remix 1,2 fade p 0.003 0.55 0.5
"${S[@]}" "$TMP/c2.wav" synth 0.6 sine 1568 sine 3136 remix 1,2 fade p 0.003 0.6 0.55 pad 0.11
sox -q -m -v 0.6 "$TMP/c1.wav" -v 0.5 "$TMP/c2.wav" "$TMP/chime.wav"
# alert: two short, soft beeps
"${S[@]}" "$TMP/b.wav" synth 0.09 triangle 740 fade q 0.005 0.09 0.03
sox -q "$TMP/b.wav" -p pad 0 0.06 | sox -q - "$TMP/b.wav" "$TMP/alert.wav"
# ding: a bright little bell for good news
"${S[@]}" "$TMP/ding.wav" synth 0.8 sine 1760 sine 4400 sine 2640 remix 1-3 fade p 0.002 0.8 0.76
# swish: a quick brush of paper sent on its way
"${S[@]}" "$TMP/swish.wav" synth 0.22 whitenoise sinc 1800-7000 fade q 0.05 0.22 0.15
# catch: a soft bump of something landing in hands
"${S[@]}" "$TMP/catch.wav" synth 0.12 sine 260:110 fade q 0.002 0.12 0.1
# tick: a clock's tick
"${S[@]}" "$TMP/tick.wav" synth 0.02 square 2200 vol 0.4 fade q 0.001 0.02 0.017 highpass 900
# blip: a tiny electronic blip
"${S[@]}" "$TMP/blip.wav" synth 0.07 sine 1250:1650 fade q 0.004 0.07 0.04

for cue in pop whoosh chime alert ding swish catch tick blip; do
    # quiet: peaks at -14 dBFS
    sox -q -V1 "$TMP/$cue.wav" "$TMP/$cue-n.wav" gain -n -14
    lame --quiet -m m -b 64 --resample 44.1 "$TMP/$cue-n.wav" "$OUT/$cue.mp3"
done
ls -la "$OUT"
