; The per-user setup of quillax.exe: no administrator, into the user's program files folder,
; a Start-menu shortcut, an optional desktop shortcut and an entry under the user's Uninstall
; key, so that Settings -> Apps lists and removes it. The version comes from quillax.exe's own
; version resource, the product name and publisher from quillax.rc, the icon is the program's.
; makensis -INPUTCHARSET UTF8 -DEXE=quillax.exe -DLICENSE=LICENSE.txt -DOUTDIR=folder
;          [-DSIGN=command] setup.nsi
; writes OUTDIR\quillax-<major>.<minor>-setup.exe; SIGN, when given, is run as "SIGN file" on
; the uninstaller before it is packed and on the setup once written (cmake/make-setup).

Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
XPStyle on

!ifndef EXE | LICENSE | OUTDIR
  !error "EXE, LICENSE and OUTDIR must be defined"
!endif

!getdllversion "${EXE}" EXE_VERSION_
!define VERSION "${EXE_VERSION_1}.${EXE_VERSION_2}"
!searchparse /file "${__FILEDIR__}\quillax.rc" `VALUE "ProductName", "` PRODUCT `"`
!searchparse /file "${__FILEDIR__}\quillax.rc" `VALUE "CompanyName", "` PUBLISHER `"`
!searchparse /file "${LICENSE}" `Copyright ` COPYRIGHT

; The names other parts agree on: the window class and the mutex the program holds while it
; runs, the start entry a program of this name makes at login, and the folder of its data.
!define WINDOW_CLASS "QuillaxMainWindow"
!define RUNNING_MUTEX "Local\quillax-running"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Quillax"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillax"
!define DATA_FOLDER "$LOCALAPPDATA\Quillax"
!define SHORTCUT "${PRODUCT}.lnk"

!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"' = 0
  !finalize '${SIGN} "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTDIR}\quillax-${VERSION}-setup.exe"
; %LOCALAPPDATA%\Programs is the folder Windows names for programs of one user.
InstallDir "$LOCALAPPDATA\Programs\Quillax"
; An installed copy is upgraded where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${EXE_VERSION_1}.${EXE_VERSION_2}.${EXE_VERSION_3}.${EXE_VERSION_4}"
VIFileVersion "${EXE_VERSION_1}.${EXE_VERSION_2}.${EXE_VERSION_3}.${EXE_VERSION_4}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${__FILEDIR__}\quillax.ico"
!define MUI_UNICON "${__FILEDIR__}\quillax.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillax.exe"
; The finish page's second box makes the desktop shortcut (a silent install makes none).
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(DesktopShortcut)"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION CreateDesktopShortcut
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; Chinese first: it is the language of the program and of its sellers.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString DesktopShortcut ${LANG_SIMPCHINESE} "创建桌面快捷方式"
LangString DesktopShortcut ${LANG_ENGLISH} "Create a desktop shortcut"
LangString RunningCopy ${LANG_SIMPCHINESE} "${PRODUCT}正在运行。请先关闭它的窗口，然后点击“重试”。"
LangString RunningCopy ${LANG_ENGLISH} "${PRODUCT} is running. Close its window first, then click Retry."
LangString KeepData ${LANG_SIMPCHINESE} "是否保留上架记录和日志？$\r$\n$\r$\n点击“是”保留（以后重新安装仍可查看），点击“否”将其删除。"
LangString KeepData ${LANG_ENGLISH} "Keep the release record and the log?$\r$\n$\r$\nYes keeps them (a later install finds them again), No deletes them."

VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} ${VERSION} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright ${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "OriginalFilename" "quillax-${VERSION}-setup.exe"

; Chinese pages on a Chinese system, English on any other.
!macro PICK_LANGUAGE
  System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
  IntOp $0 $0 & 0x3FF
  ${If} $0 = 0x04
    StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
!macroend

; A running copy holds quillax.exe open: it is asked to close before a file is replaced or
; removed. The mutex outlives the window while the program finishes its exchanges; the window
; also finds a copy older than the mutex. Silent runs wait a few seconds (for a copy that is
; ending) and then fail with status 2 without touching a file.
!macro CLOSE_RUNNING_COPY un
  Function ${un}CloseRunningCopy
    Push $0
    Push $1
    Push $2
    StrCpy $1 0 ; checks left before the next question
    StrCpy $2 0 ; a silent run has waited
    check:
      System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
      ${If} $0 != 0
        System::Call 'kernel32::CloseHandle(p r0)'
      ${Else}
        FindWindow $0 "${WINDOW_CLASS}"
        StrCmp $0 0 done
      ${EndIf}
      ${If} $1 > 0
        IntOp $1 $1 - 1
        Sleep 500
        Goto check
      ${EndIf}
      ${If} ${Silent}
        StrCmp $2 1 give_up
        StrCpy $2 1
      ${Else}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RunningCopy)" IDRETRY retry
        Goto give_up
      ${EndIf}
      ; The closed copy gets a few seconds to end.
      retry:
      StrCpy $1 10
      Goto check
    give_up:
      SetErrorLevel 2
      Quit
    done:
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."

Function .onInit
  !insertmacro PICK_LANGUAGE
  Call CloseRunningCopy
FunctionEnd

Function SkipFolderOnUpgrade
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${IfThen} $0 != "" ${|} Abort ${|}
FunctionEnd

Function CreateDesktopShortcut
  CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\quillax.exe" "" "$INSTDIR\quillax.exe" 0
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "/oname=quillax.exe" "${EXE}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\quillax.exe" "" "$INSTDIR\quillax.exe" 0
  ; An upgrade keeps a desktop shortcut the seller chose before, pointed at this copy.
  ${If} ${FileExists} "$DESKTOP\${SHORTCUT}"
    Call CreateDesktopShortcut
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMajor" ${EXE_VERSION_1}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMinor" ${EXE_VERSION_2}
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillax.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  !insertmacro PICK_LANGUAGE
  Call un.CloseRunningCopy
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\quillax.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only an emptied folder goes: one the seller chose may hold other files.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  ; The start entry the program makes for itself at login.
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The record and the log are the seller's: kept unless the seller says otherwise.
  MessageBox MB_YESNO|MB_ICONQUESTION "$(KeepData)" /SD IDYES IDYES keep
  RMDir /r "${DATA_FOLDER}\records"
  Delete "${DATA_FOLDER}\quillax.log"
  Delete "${DATA_FOLDER}\quillax.1.log"
  RMDir "${DATA_FOLDER}"
  keep:
SectionEnd
