; SPDX-License-Identifier: MIT
; The Windows installer, made by scripts/build-windows with Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=<version> -DINSTALL_LIST=<install list>
;            -DFILE_LIST=<uninstall list> -DLICENSE=<LICENSE.txt> -DICON=<tessolan.ico>
;            -DOUTFILE=<installer.exe> tessolan.nsi
; It installs for the current user alone, without administrator rights, into
; %LOCALAPPDATA%\Programs\Tessolan, with a Start-menu entry and an uninstaller that Windows'
; "Apps" settings list. /S installs (and uninstalls) silently.
; A 64-bit installer for a 64-bit program; it also runs where Wine has no 32-bit part.
Target amd64-unicode
SetCompressor /SOLID lzma
; No file's time goes into the installer (Modern UI's own copy of the finish bitmap would
; carry its checkout's): the same files give the same installer. The program's files get the
; time they are installed.
SetDateSave off
RequestExecutionLevel user

!include MUI2.nsh

!define PRODUCT "Tessolan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "2023-2026 The Tessolan authors, MIT licence"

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

Section "Tessolan"
  SetShellVarContext current
  ; The program's files in sorted order, so that the same files give the same installer.
  !include "${INSTALL_LIST}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; A shortcut's working folder is the output folder at its creation.
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tessolan.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessolan.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes exactly the files and folders that were installed (FILE_LIST, written when the
; package is made), so that a folder the user chose, and anything else in it, stays.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${FILE_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
