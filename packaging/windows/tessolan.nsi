; SPDX-License-Identifier: MIT
; The Windows installer, made by scripts/build-windows with Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=<version> -DINSTALL_LIST=<install list>
;            -DFILE_LIST=<uninstall list> -DLICENSE=<LICENSE.txt> -DICON=<tessolan.ico>
;            -DOUTFILE=<installer.exe> tessolan.nsi
; It installs for the current user alone, without administrator rights, into
; %LOCALAPPDATA%\Programs\Tessolan, with a Start-menu entry and an uninstaller that Windows'
; "Apps" settings list. /S installs (and uninstalls) silently.
; A copy of Tessolan that runs from the install folder holds its exe and DLLs: neither can be
; replaced nor deleted meanwhile. The installer and the uninstaller find it before they
; touch a file and ask the user to close it (Retry) or to stop (Cancel); silently (/S) they
; stop, with exit code 2. The uninstaller reports success only when every file it installed
; is gone, and otherwise keeps the uninstaller, the Start-menu entry and the "Apps" entry.
; A 64-bit installer for a 64-bit program; it also runs where Wine has no 32-bit part.
Target amd64-unicode
SetCompressor /SOLID lzma
; No file's time goes into the installer (Modern UI's own copy of the finish bitmap would
; carry its checkout's): the same files give the same installer. The program's files get the
; time they are installed.
SetDateSave off
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "Tessolan"
!define PUBLISHER "The Tessolan authors"
; The Start-menu entry's description, in the program's language, as its window speaks.
!define SHORTCUT_NOTE "画像をQuenlyra mini用のMIDIファイルにします"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
; The window's footer names the product, not the packager's version of NSIS.
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
; The copyright line of the licence the installer shows: "Copyright (c) <years> The Tessolan authors".
!searchparse /file "${LICENSE}" "Copyright (c) " COPYRIGHT_YEARS " ${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) ${COPYRIGHT_YEARS} ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; Cancel asks before it quits, as installers do.
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
; The last page shows the program's icon (scripts/make-windows-icon), not NSIS's picture.
!define MUI_WELCOMEFINISHPAGE_BITMAP "finish.bmp"
; The program starts where the user's files are (its save dialog opens in the folder it
; starts in), not in the install folder.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION start_in_documents
; The MIT licence asks for no acceptance: the page shows it, and its button only goes on.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LICENSE_NOTE)"
; Each page's show function gives the window its title without Modern UI's blank page caption.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW installer_title
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW installer_title
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_SHOW installer_title
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW installer_title
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.installer_title
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.installer_title
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for systems in neither language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
LangString LICENSE_NOTE ${LANG_ENGLISH} "Tessolan is free software: anyone may use, copy and pass it on under these terms."
LangString LICENSE_NOTE ${LANG_JAPANESE} "Tessolanはフリーソフトウェアです。この条件のもとで、誰でも使用・複製・再配布できます。"
LangString RUNNING ${LANG_ENGLISH} "Tessolan is running. Close it, then press Retry."
LangString RUNNING ${LANG_JAPANESE} "Tessolan が実行中です。終了してから「再試行」を押してください。"
LangString FILE_IN_USE ${LANG_ENGLISH} "$0 is in use by another program. Close Tessolan and any program that uses the file, then press Retry."
LangString FILE_IN_USE ${LANG_JAPANESE} "$0 は他のプログラムが使用中です。Tessolan とこのファイルを使っているプログラムを終了してから「再試行」を押してください。"
LangString FILES_LEFT ${LANG_ENGLISH} "$R0 could not be removed: a program is using it. Close Tessolan and any program that uses the file, then uninstall again."
LangString FILES_LEFT ${LANG_JAPANESE} "$R0 を削除できませんでした。プログラムが使用中です。Tessolan とこのファイルを使っているプログラムを終了してから、もう一度アンインストールしてください。"

; A file that cannot be written while installing (another program opened it after the check
; below) offers Retry and Cancel, with words of ours; skipping it would leave a broken copy.
AllowSkipFiles off
FileErrorText "$(FILE_IN_USE)" "$(FILE_IN_USE)"

; Modern UI gives each page the caption " ", which Windows would show after the title.
Function installer_title
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:$(^SetupCaption)"
FunctionEnd

Function un.installer_title
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:$(^UninstallCaption)"
FunctionEnd

; The finish page's "Run": in the user's Documents folder, as the Start-menu entry starts it.
Function start_in_documents
  SetOutPath "$DOCUMENTS"
  Exec '"$INSTDIR\tessolan.exe"'
FunctionEnd

; Waits until no running copy of Tessolan holds the install folder's program: Windows lets
; nobody open a running program's exe (nor its DLLs) for writing, so the exe is opened for
; appending, which changes nothing. This finds exactly the copy whose files are about to be
; replaced or removed, whichever version it is, and no copy that runs from elsewhere (an
; unpacked zip). Aborts when the user chooses Cancel, or at once when silent.
!macro WAIT_FOR_CLOSED_PROGRAM un
Function ${un}wait_for_closed_program
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\tessolan.exe"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\tessolan.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    DetailPrint "$(RUNNING)"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RUNNING)" /SD IDCANCEL IDRETRY +2
    Abort
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_CLOSED_PROGRAM ""
!insertmacro WAIT_FOR_CLOSED_PROGRAM "un."

Section "Tessolan" program_files
  SetShellVarContext current
  Call wait_for_closed_program
  ; The program's files in sorted order, so that the same files give the same installer.
  !include "${INSTALL_LIST}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; A shortcut's working folder is the output folder at its creation.
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tessolan.exe" "" "" 0 SW_SHOWNORMAL "" "${SHORTCUT_NOTE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessolan.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; The size of the files installed, in KB, as makensis added them up: not the folder's,
  ; which may hold the user's own files too.
  SectionGetSize ${program_files} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; A file of FILE_LIST that is still there after the deletion: the first one is kept in $R0.
!macro NOTE_IF_LEFT file
  ${If} $R0 == ""
  ${AndIf} ${FileExists} "${file}"
    StrCpy $R0 "${file}"
  ${EndIf}
!macroend

; Removes exactly the files and folders that were installed (FILE_LIST, written when the
; package is made), so that a folder the user chose, and anything else in it, stays. A file
; that stays all the same (a program opened it after the check) keeps the way to uninstall:
; the uninstaller, its Start-menu entry and the "Apps" entry stay, and the uninstaller says
; which file is left and ends as failed. Each of FILE_LIST's files is looked for afterwards
; (its Delete lines, turned into NOTE_IF_LEFT at compile time): the error flag cannot tell a
; file of ours that stays from a folder of ours that stays because the user put a file there.
!tempfile LEFT_CHECKS
!system `sed -n 's/^ *Delete /  !insertmacro NOTE_IF_LEFT /p' "${FILE_LIST}" >"${LEFT_CHECKS}"` = 0
Section "Uninstall"
  SetShellVarContext current
  Call un.wait_for_closed_program
  !include "${FILE_LIST}"
  StrCpy $R0 ""
  !include "${LEFT_CHECKS}"
  ${If} $R0 != ""
    DetailPrint "$(FILES_LEFT)"
    MessageBox MB_OK|MB_ICONSTOP "$(FILES_LEFT)" /SD IDOK
    Abort
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
!delfile "${LEFT_CHECKS}"
