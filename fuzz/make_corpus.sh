#!/usr/bin/env bash
# Writes the hand-made seed corpus of each fuzz target into fuzz/corpus/<target>/. The files are
# committed; run this again after changing a seed here. Seeds are printf formats (\xHH for bytes).
set -euo pipefail
cd "$(dirname "$0")"

seed() { # target name format
    mkdir -p "corpus/$1"
    printf "$3" >"corpus/$1/$2"
}
repeat() { # text count
    local out=""
    for ((i = 0; i < $2; i++)); do out+="$1"; done
    printf '%s' "$out"
}

rm -rf corpus
letters60=$(repeat abcdefghij 6)
letters300=$(repeat 'Vantrel-Liste ' 22)

# The entry file: byte-order marks, UTF-16 in both orders, line breaks.
t=entry_file_fuzz
seed $t empty ''
seed $t crlf_no_final_break 'b\r\na\r\nc'
seed $t crlf_two_final_breaks 'b\r\na\r\nc\r\n\r\n'
seed $t lf_only 'b\na\nc\n'
seed $t cr_only 'b\ra\rc'
seed $t lf_cr 'a\n\rb'
seed $t cr_cr_lf 'a\r\r\nb'
seed $t only_breaks '\r\n\n\r\r\n\r'
seed $t utf8_mark_only '\xEF\xBB\xBF'
seed $t utf8_mark_lines '\xEF\xBB\xBFA\r\nB'
seed $t utf8_mark_cut_short '\xEF\xBB'
seed $t utf16le_lines '\xFF\xFEA\x00\r\x00\n\x00B\x00'
seed $t utf16be_lines '\xFE\xFF\x00A\x00\r\x00\n\x00B'
seed $t utf16le_odd_byte '\xFF\xFEA\x00B'
seed $t utf16le_mark_only '\xFF\xFE'
seed $t utf16le_mark_and_one_byte '\xFF\xFE\x41'
seed $t utf16le_code_point_zero '\xFF\xFE\x00\x00A\x00'
seed $t utf16le_pair '\xFF\xFE\x3D\xD8\x00\xDE\n\x00'
seed $t utf16be_pair '\xFE\xFF\xD8\x3D\xDE\x00\x00\r'
seed $t utf16le_lone_high '\xFF\xFEa\x00\x3D\xD8b\x00'
seed $t utf16le_lone_low '\xFF\xFEa\x00\x00\xDEb\x00'
seed $t utf16le_high_at_end '\xFF\xFEa\x00\x3D\xD8'
seed $t utf16le_reversed_pair '\xFF\xFE\x00\xDE\x3D\xD8'
seed $t utf16le_high_high_low '\xFF\xFE\x3D\xD8\x3D\xD8\x00\xDE'
seed $t utf16be_umlauts '\xFE\xFF\x00\xC4\x00r\x00g\x00e\x00r\x00\n\x20\xAC'
seed $t utf16le_cr_lf_mix '\xFF\xFEa\x00\r\x00\r\x00\n\x00\n\x00\r\x00b\x00'
seed $t cp1252 'M\xFCller\r\nB\xE4r\r\nG\xF6'
seed $t zero_bytes 'a\x00b\r\n\x00\r\n'
seed $t long_line "$letters300\\r\\nshort"
# The line index marks every 4 KiB, and every 64th line at least 512 bytes after the last mark.
seed $t many_lines "$(repeat 'a\nbc\r\n\r' 100)"
seed $t over_4k_lines "$(repeat "$letters300" 15)\\r\\n$(repeat 'x\n' 70)$(repeat "$letters300" 14)\\ry"

# The display rule: well-formed and broken UTF-8, overlong forms, surrogate forms, code point 0.
t=display_rule_fuzz
seed $t empty ''
seed $t ascii_blanks_tabs ' Anna \tx\t'
seed $t umlaut 'J\xC3\xBCrgen'
seed $t euro '\xE2\x82\xAC'
seed $t four_bytes '\xF0\x9F\x98\x80'
seed $t highest_code_point '\xF4\x8F\xBF\xBF'
seed $t above_highest '\xF4\x90\x80\x80x'
seed $t zero_byte 'a\x00b'
seed $t overlong_zero_two 'a\xC0\x80b'
seed $t overlong_zero_three 'a\xE0\x80\x80b'
seed $t overlong_zero_four 'a\xF0\x80\x80\x80b'
seed $t overlong_a_two '\xC1\x81'
seed $t overlong_a_three '\xE0\x81\x81'
seed $t overlong_three_highest '\xE0\x9F\xBFz'
seed $t overlong_four '\xF0\x8F\xBF\xBFz'
seed $t surrogate_high '\xED\xA0\x80x'
seed $t surrogate_low '\xED\xBF\xBFx'
seed $t surrogate_pair_cesu '\xED\xA0\xBD\xED\xB8\x80'
seed $t five_byte_lead '\xF8\x88\x80\x80\x80x'
seed $t ff_fe 'a\xFF\xFEbcd'
seed $t cp1252_mueller 'M\xFCller'
seed $t cp1252_baer_cut_short 'B\xE4r'
seed $t cp1252_goe_cut_short 'G\xF6'
seed $t stray_continuation_cut_short 'ab\x80cd'
seed $t stray_continuation 'ab\x80cde'
seed $t stray_continuations '\x80\x80\x80\x80x'
seed $t lead_without_continuation '\xC3A'
seed $t lead_then_umlaut '\xC3\xC3\xBC'
seed $t three_byte_cut '\xE2\x82x'
seed $t long_mixed "$letters60\\xC3\\xBC\\xE2\\x82\\xAC\\xF0\\x9F\\x98\\x80\\x80\\xED\\xA0\\x80$letters60"

# The entry table: lines cut at 50 bytes, byte order, prefixes, more than ten lines.
t=entry_table_fuzz
seed $t empty ''
seed $t worked_example 'Zorn\napfel\n\xC3\x84rger\n10\nAnna\n\xC3\xBCber\n9\nApfel\nAnnabel\nm\xC3\xBCller\nZebra\n\n'
seed $t prefixes 'Anna\nAnnabel\nAnna\n\nAnna \nAnn'
seed $t cut_inside_umlaut "$(repeat x 49)\\xC3\\xBC\\n$(repeat y 48)\\xC3\\xBC\\n$letters60"
seed $t long_line "$letters300\\nb"
seed $t not_utf8 'M\xFCller\nB\xE4r\nG\xF6\nab\x80cde\n\xC1\x81'
seed $t zero_bytes 'a\x00b\n\x00\na\nb\x00'
seed $t high_bytes '\xFF\n\x80\n\x7F\n\x01\n\xC3\xBF'
seed $t same_lines 'x\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx'
seed $t descending 'l\nk\nj\ni\nh\ng\nf\ne\nd\nc\nb\na'
seed $t crlf_lines 'b\r\na\r\nc\r\n'

# The seam between the core and Qt: what a list row and a screen reader are given for a line.
t=list_model_fuzz
seed $t empty ''
seed $t feff_start_middle_end '\xEF\xBB\xBFabc\na\xEF\xBB\xBFbc\nabc\xEF\xBB\xBF'
seed $t fffe_start_middle_end '\xEF\xBF\xBEabc\na\xEF\xBF\xBEbc\nabc\xEF\xBF\xBE'
seed $t only_marks '\xEF\xBB\xBF\n\xEF\xBF\xBE\n\xEF\xBB\xBF\xEF\xBF\xBE'
seed $t invalid_and_cut 'M\xFCller\nB\xE4r\na\x00b\n\xE2\x82'
seed $t pairs_and_noncharacters '\xF0\x9F\x98\x80\n\xEF\xBF\xBF\xF4\x8F\xBF\xBF\n\xE2\x80\xAE\xCC\x81e'
seed $t decomposed_umlaut 'u\xCC\x88\n\xC3\xBC'
# Overlong forms of LF and CR read back as the real byte: one sorted row per entry all the same.
seed $t overlong_cr_lf 'b\xC0\x8Aa\nx\xE0\x80\x8Dy\n\xE0\x80\x8A\n\xE0\x80\x8D\xE0\x80\x8A\nc\xC0\x8D'
# A table of any bytes: the count 4, then entries of 3, 1, 2 and 0 bytes with CR and LF.
seed $t table_cr_lf_bytes '\x04\x03a\nb\x01\r\x02\r\n\x00'
