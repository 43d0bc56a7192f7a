#!/bin/sh
# Hostile and damaged inputs, each generated here: tabrix-cli runs under a 1 GiB address
# space limit and a timeout, and must end with the expected exit status and exactly one
# message line, leaving an existing output file byte for byte as it was.
set -u
cli="$TABRIX_CLI"
py=/usr/bin/python3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0

# A sanitizer build reserves terabytes of address space: no address space limit there, and
# the cases that need memory to run out are left out.
limited=1
if grep -q __asan_init "$cli" 2>/dev/null; then
    limited=0
fi

run() {
    if [ "$limited" = 1 ]; then
        timeout 300 prlimit --as=1073741824 "$cli" "$@"
    else
        timeout 300 "$cli" "$@"
    fi
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

printf 'keep\tthis\n' >keep.tsv
"$cli" convert keep.tsv out.tbx || exit 1
cp out.tbx out.orig

# expect STATUS MESSAGE ARGS...: runs tabrix-cli ARGS; MESSAGE is the whole of stderr
# without the program prefix (empty: stderr must be empty).
expect() {
    want_status="$1"
    want_message="$2"
    shift 2
    run "$@" >stdout 2>stderr
    got=$?
    if [ "$got" -ne "$want_status" ]; then
        fail "tabrix-cli $* exited $got, expected $want_status: $(head -c 300 stderr)"
    fi
    if [ -n "$want_message" ]; then
        if [ "$(wc -l <stderr)" -ne 1 ] || [ "$(cat stderr)" != "tabrix-cli: $want_message" ]; then
            fail "tabrix-cli $*: stderr was '$(head -c 300 stderr)', expected '$want_message'"
        fi
    elif [ -s stderr ]; then
        fail "tabrix-cli $*: unexpected stderr '$(head -c 300 stderr)'"
    fi
    if ! cmp -s out.tbx out.orig; then
        fail "tabrix-cli $* changed out.tbx"
        cp out.orig out.tbx
    fi
}

# --- Generators ---------------------------------------------------------------------

# book NAME SHEET_TEXT [BOOK_TXT]: a book file with one sheet entry "S" and its preferences.
$py - <<'EOF'
import zipfile, zlib, struct

def book(name, sheets, prefs=b'{ book_prefs disable_locks="0" auto_recalc="1" }\n'):
    base = name.rsplit('.', 1)[0]
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as z:
        for sheet, text in sheets:
            z.writestr(base + '/sheet/' + sheet, text)
        z.writestr(base + '/prefs/book.txt', prefs)

# 8 million distinct attribute names in the preferences: far more than 1 GiB once parsed.
names = ' '.join('a%d="1"' % i for i in range(8_000_000)).encode()
book('attrs.tbx', [('S', b'1\n')], b'{ book_prefs ' + names + b' }\n')

# 400 MB of "1\t" (200 million cells) in a few hundred kilobytes.
book('cells.tbx', [('S', b'1\t' * 200_000_000)])

# Three sheets, then damage: a wrong CRC in "B", the end record gone, "C" cut short.
book('sound.tbx', [('A', b'a\n' * 50), ('B', b'b\n' * 50), ('C', b'c\n' * 50)])
data = bytearray(open('sound.tbx', 'rb').read())
with zipfile.ZipFile('sound.tbx') as z:
    info = {i.filename: i for i in z.infolist()}
crc_at = info['sound/sheet/B'].header_offset + 14
bad = bytearray(data)
bad[crc_at] ^= 0xFF
open('crc.tbx', 'wb').write(bad)
end = data.rfind(b'PK\x05\x06')
open('noend.tbx', 'wb').write(data[:end])
c = info['sound/sheet/C']
open('cut.tbx', 'wb').write(data[:c.header_offset + 30 + len(c.filename) + 3])

# A workbook whose merged range runs past the last column.
with zipfile.ZipFile('merge.xlsx', 'w') as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.'
               'openxmlformats.org/package/2006/content-types"><Override PartName="/xl/workbook'
               '.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml'
               '.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType='
               '"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
               '</Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.'
               'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type='
               '"http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
               'officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<?xml version="1.0"?><workbook xmlns="http://schemas.'
               'openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.'
               'openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name='
               '"S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0"?><Relationships xmlns='
               '"http://schemas.openxmlformats.org/package/2006/relationships"><Relationship'
               ' Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
               'relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', '<?xml version="1.0"?><worksheet xmlns="http://'
               'schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c'
               ' r="A1"><v>1</v></c></row></sheetData><mergeCells count="1"><mergeCell ref='
               '"A1:XFZ1"/></mergeCells></worksheet>')

# Binary data with zero bytes, and a UTF-16 text (which has them too).
open('binary.dat', 'wb').write(bytes(range(256)) * 16)
open('utf16.txt', 'wb').write('\ufeffa\tb\nc\td\n'.encode('utf-16-le'))
EOF
# ISO-8859-1 with one zero byte in the middle.
printf 'caf\351\tx\000y\tz\n' >latin1.tsv
# A ledger of 40 bytes whose one cell lies a billion rows and columns away.
printf 'ledger\t==!"$TBX\tTSV\n1000000000\t1000000000\tfar\n' >far.ledger
# 1 GiB of the byte 0xE9, gzip-compressed to a few MB.
head -c 1073741824 /dev/zero | tr '\000' '\351' | gzip -1 >e9.tsv.gz
# A gzip text whose size trailer lies.
printf 'a\tb\n' | gzip >lying.tsv.gz
$py -c "
d = bytearray(open('lying.tsv.gz', 'rb').read()); d[-4:] = (999).to_bytes(4, 'little')
open('lying.tsv.gz', 'wb').write(d)"

# --- Memory and size -------------------------------------------------------------------

if [ "$limited" = 1 ]; then
    expect 2 "attrs.tbx: not enough memory to load it" convert attrs.tbx out.tbx
    expect 2 "cells.tbx: not enough memory to load it" convert cells.tbx out.tbx
    expect 2 "e9.tsv.gz: not enough memory to load it" convert e9.tsv.gz out.tbx
fi
expect 2 "cells.tbx is larger than the load limit of 100 MB (--max-load-size)" \
    convert cells.tbx out.tbx --max-load-size 100
expect 2 "e9.tsv.gz is larger than the load limit of 1000 MB (--max-load-size)" \
    print e9.tsv.gz --max-load-size 1000

# print --display streams: the empty rows and columns before the one cell, then the cell.
run print far.ledger --display 2>stderr | wc -c >count
if [ "$(cat count)" -ne 2000000002 ] || [ -s stderr ]; then
    fail "print --display of far.ledger wrote $(cat count) bytes: $(head -c 300 stderr)"
fi

# --- Damage ----------------------------------------------------------------------------

expect 2 'crc.tbx is damaged: entry "sound/sheet/B" fails its CRC check' convert crc.tbx out.tbx
expect 2 "noend.tbx is damaged: the archive has no end record" convert noend.tbx out.tbx
expect 2 'cut.tbx is damaged: entry "sound/sheet/C" is truncated' convert cut.tbx out.tbx
expect 2 "lying.tsv.gz is damaged: the gzip stream does not decompress to its declared size" \
    convert lying.tsv.gz out.tbx
expect 2 "merge.xlsx is damaged: column beyond the sheet" convert merge.xlsx out.tbx
expect 2 "binary.dat is not a sheet or book" convert binary.dat out.tbx
expect 0 "" print utf16.txt --display
[ "$(cat stdout)" = "$(printf 'a\tb\nc\td')" ] || fail "utf16.txt printed '$(cat stdout)'"
expect 0 "" print latin1.tsv --display
[ "$(cat stdout)" = "$(printf 'caf\303\251\tx\ty\tz')" ] || fail "latin1.tsv printed '$(cat stdout)'"

# --- Pipes and standard input --------------------------------------------------------------

printf 'p\t=r1c3*2\t21\n' >in.tsv
want=$(printf 'p\t42\t21')
cat in.tsv | run convert /dev/stdin piped.tbx || fail "convert from /dev/stdin"
[ "$("$cli" print piped.tbx --display)" = "$want" ] || fail "convert from /dev/stdin lost cells"
cat in.tsv | run convert - dashed.tbx || fail "convert from -"
[ "$("$cli" print dashed.tbx --display)" = "$want" ] || fail "convert from - lost cells"
[ "$(cat in.tsv | run print /dev/stdin --display)" = "$want" ] || fail "print /dev/stdin"
mkfifo fifo
cat in.tsv >fifo &
[ "$(run print fifo --display)" = "$want" ] || fail "print of a FIFO"
wait
[ "$(run convert in.tsv - --type 9)" = "$(printf 'ledger\t==!"$TBX\tTSV\n1\t1\tp\n1\t2\t42\n1\t3\t21')" ] ||
    fail "convert to - as ledger values"
head -c 2000000 /dev/zero | tr '\000' 'x' >big.txt
expect 2 "- is larger than the load limit of 1 MB (--max-load-size)" \
    print - --max-load-size 1 <big.txt
expect 1 "standard output takes only the uncompressed text types (1, 3, 5, 6, 7, 9)" \
    convert in.tsv - --type 12

# --- Saving beside leftovers, and seeds -----------------------------------------------------

i=0
while [ $i -lt 1000 ]; do
    : >"$(printf 'crowded.tbx_%03d' $i)"
    i=$((i + 1))
done
: >crowded.tbx.tabrix-AAAAAAAAAA
run convert in.tsv crowded.tbx || fail "saving beside 1000 old temporary names"
[ -e crowded.tbx.tabrix-AAAAAAAAAA ] && fail "the leftover temporary file of crowded.tbx stayed"

a=$(run eval 'rand()' --seed 7)
b=$(run eval 'rand()' --seed 7)
c=$(run eval 'rand()')
d=$(run eval 'rand()')
[ "$a" = "$b" ] || fail "--seed 7 gave $a and $b"
[ "$c" != "$d" ] || fail "two unseeded runs both gave $c"
expect 1 "eval: --seed takes a whole number from 0 to 4294967295" eval 1 --seed x

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all hostile inputs handled"
