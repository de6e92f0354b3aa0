# SPDX-License-Identifier: MIT
# The peer of the start-up benchmark: Debian's wish with the packages and widgets of the
# program's window, as plain Tk script: tkdnd and tooltip loaded, Japanese labels in bold
# and plain fonts, two label frames with three check buttons, a button, and a treeview with
# 32 rows of a 64x64 blank picture each, its scroll bars, a drop target, tooltips.
# Run: wish bench/wish_peer.tcl
package require tkdnd
package require tooltip
wm title . "peer"
wm geometry . 850x700
. configure -background #2b2b2b
font create title_font -size -15 -weight bold
font create text_font -size -13
frame .top -background #2b2b2b
label .top.title -text "Quenlyra mini用画像登録ツール「Tessolan」" -font title_font
label .top.text -text "「画像を埋め込んだMIDIファイル」を出力できます。\n画像ファイルをドラッグしリストに追加、Delキーでリストから削除します。" \
    -font text_font -justify left
pack .top -side top -fill x
pack .top.title .top.text -side left -anchor nw
frame .middle -background #2b2b2b
labelframe .middle.use -text "使い方" -font text_font
labelframe .middle.settings -text "設定" -font text_font
foreach name {reset ui draw} text {リセット命令を出力する UI変更コマンドを出力する 描画コマンドを出力する} {
  checkbutton .middle.settings.$name -text $text -font text_font -variable $name
  pack .middle.settings.$name -side top -anchor w
  tooltip::tooltip .middle.settings.$name "MIDIファイルの最初に、$text"
}
button .middle.save -text "MIDIファイル\n出力" -font text_font
pack .middle -side top -fill x
pack .middle.use .middle.settings .middle.save -side left -fill y
frame .list
ttk::treeview .list.tree -columns {number path} -height 8 -yscrollcommand {.list.y set}
.list.tree heading #0 -text "画像(原寸)"
.list.tree heading number -text "画面番号"
.list.tree heading path -text "ファイルパス"
ttk::style configure Treeview -rowheight 68
image create photo blank -width 64 -height 64
blank put #1f1f1f -to 0 0 64 64
for {set i 0} {$i < 32} {incr i} {
  .list.tree insert {} end -id item$i -image blank -values [list [format %02d $i] ""]
}
ttk::scrollbar .list.y -orient vertical -command {.list.tree yview}
pack .list -side top -fill both -expand 1
pack .list.y -side right -fill y
pack .list.tree -side left -fill both -expand 1
tkdnd::drop_target register .list.tree DND_Files
label .count -text "00/32\[ファイル\]" -font text_font
pack .count -side top -anchor w
tooltip::tooltip .count "最大32種の画像を登録できます。"
