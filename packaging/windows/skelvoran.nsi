; The setup program of Skelvoran for Windows, built by makensis over a deploy
; folder (packaging/windows/make-setup passes the defines below).
;
; It installs for the current user, without elevation, into
; %LOCALAPPDATA%\Programs\Skelvoran unless the user picks another folder or an
; earlier installation recorded one, and writes there the program's files and
; uninstall.exe; it records the folder as the default value of
; HKCU\Software\gwenlarch\Skelvoran (where the program looks to tell an
; installed copy), adds an entry to "Apps & features" and a Start-menu
; shortcut. A running Skelvoran is asked to quit (its own "--quit") and waited
; for before any file is replaced. The user's data folder is never touched.
;
; Command line, as the program's update hand-off writes it:
;   /S          silent: no window at all (NSIS's own switch)
;   /P          progress only: no questions, the progress page alone
;   /R          start the program when the installation is done
;   /UPDATE     an update over an existing installation: its folder, no questions
;   /ARGS ...   everything after it is the command line of the started program
; For example: setup.exe /S /R /UPDATE /ARGS --auto-launch
;
; The uninstaller stops a running copy, removes the installed files, the
; shortcut, the start-at-log-on value that names this copy, the record and
; the "Apps & features" entry, and asks whether to keep the clipboard history
; and settings; a silent uninstall (/S) keeps them.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user

!ifndef VERSION | SOURCE_DIR | OUTPUT | ICON | WIZARD_BITMAP | UNINSTALL_LIST | SIZE_KB | COMPRESSOR
  !error "build this script through packaging/windows/make-setup"
!endif
SetCompressor /SOLID ${COMPRESSOR}

!define PRODUCT "Skelvoran"
!define PUBLISHER "gwenlarch"
!define PROGRAM "skelvoran.exe"
; The install record that the program reads (os/win/install_location.h).
!define INSTALL_KEY "Software\gwenlarch\Skelvoran"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Skelvoran"
; The start-at-log-on value that the program writes for an installed copy.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The program's data folder under LocalAppData (its application identifier).
!define DATA_FOLDER "com.gwenlarch.skelvoran"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Name "${PRODUCT}"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${INSTALL_KEY}" ""
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

; What the command line asks for (1 or 0); /S is NSIS's own (IfSilent).
Var ProgressOnly
Var RestartProgram
Var UpdateInstall
Var RestartArguments

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenUnattended
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenUnattended
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenUnattended
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "$(StartProgram)"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the fallback; NSIS picks the one of the user's UI language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString StartProgram ${LANG_ENGLISH} "&Start ${PRODUCT}"
LangString StartProgram ${LANG_SIMPCHINESE} "启动 ${PRODUCT}"
LangString StillRunning ${LANG_ENGLISH} "${PRODUCT} is still running and could not be closed.$\r$\n$\r$\nQuit it from its tray icon, then choose Retry."
LangString StillRunning ${LANG_SIMPCHINESE} "${PRODUCT} 仍在运行，无法关闭。$\r$\n$\r$\n请从托盘图标退出它，然后选择“重试”。"
LangString Closing ${LANG_ENGLISH} "Closing ${PRODUCT}…"
LangString Closing ${LANG_SIMPCHINESE} "正在关闭 ${PRODUCT}…"
LangString StillRunningAbort ${LANG_ENGLISH} "${PRODUCT} is still running."
LangString StillRunningAbort ${LANG_SIMPCHINESE} "${PRODUCT} 仍在运行。"
LangString FilesNotReplaced ${LANG_ENGLISH} "Some files of ${PRODUCT} could not be written."
LangString FilesNotReplaced ${LANG_SIMPCHINESE} "${PRODUCT} 的部分文件无法写入。"
LangString KeepData ${LANG_ENGLISH} "Keep your clipboard history and settings?$\r$\n$\r$\nChoose Yes to keep them for a later installation, No to delete them from this computer."
LangString KeepData ${LANG_SIMPCHINESE} "是否保留剪贴板历史记录和设置？$\r$\n$\r$\n选择“是”将保留它们以便日后重新安装时使用，选择“否”将从此电脑中删除它们。"

; --- The running program, in the installer and the uninstaller ---

!macro RUNNING_PROGRAM_FUNCTIONS un
  ; $R0: how many processes other than this one run a program from the
  ; install folder (the program, its watchdog, its extensions).
  Function ${un}CountRunningPrograms
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    StrCpy $R0 0
    StrLen $6 "$INSTDIR\"
    System::Call 'kernel32::GetCurrentProcessId() i .r5'
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r0'
    ${If} $0 P<> -1
      ; PROCESSENTRY32W: 568 bytes on x64, dwSize first, th32ProcessID third.
      System::Alloc 568
      Pop $1
      System::Call '*$1(i 568)'
      System::Call 'kernel32::Process32FirstW(p r0, p r1) i .r2'
      ${DoWhile} $2 <> 0
        System::Call '*$1(i, i, i .r3)'
        ${If} $3 <> $5
          System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r3) p .r3'
          ${If} $3 P<> 0
            System::Call 'kernel32::QueryFullProcessImageNameW(p r3, i 0, w .r4, *i ${NSIS_MAX_STRLEN}) i .r2'
            System::Call 'kernel32::CloseHandle(p r3)'
            ${If} $2 <> 0
              StrCpy $4 $4 $6
              ${If} $4 == "$INSTDIR\"
                IntOp $R0 $R0 + 1
              ${EndIf}
            ${EndIf}
          ${EndIf}
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p r0, p r1) i .r2'
      ${Loop}
      System::Free $1
      System::Call 'kernel32::CloseHandle(p r0)'
    ${EndIf}
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd

  ; Waits up to $R1 quarter seconds until no program of the install folder
  ; runs; $R0 tells how many still do.
  Function ${un}WaitForPrograms
    ${Do}
      Call ${un}CountRunningPrograms
      ${If} $R0 = 0
      ${OrIf} $R1 <= 0
        ${ExitDo}
      ${EndIf}
      Sleep 250
      IntOp $R1 $R1 - 1
    ${Loop}
  FunctionEnd

  ; Asks a running copy to quit in order and waits until every program of
  ; the install folder has ended; when one is still there after a minute the
  ; user may retry, else the installation stops.
  Function ${un}CloseRunningProgram
    Push $R1
    Call ${un}CountRunningPrograms
    ${DoWhile} $R0 <> 0
      DetailPrint "$(Closing)"
      ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
        ExecWait '"$INSTDIR\${PROGRAM}" --quit'
      ${EndIf}
      StrCpy $R1 240
      Call ${un}WaitForPrograms
      ${IfThen} $R0 = 0 ${|} ${ExitDo} ${|}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY retry
      Abort "$(StillRunningAbort)"
      retry:
    ${Loop}
    Pop $R1
  FunctionEnd
!macroend
!insertmacro RUNNING_PROGRAM_FUNCTIONS ""
!insertmacro RUNNING_PROGRAM_FUNCTIONS "un."

; --- The installer ---

; Reads /P, /R and /UPDATE from the options before "/ARGS", and takes what
; follows "/ARGS " as it stands: the program quoted its restart arguments.
Function ReadCommandLine
  Push $0
  Push $1
  Push $2
  Push $3
  ${GetParameters} $0
  StrCpy $ProgressOnly 0
  StrCpy $RestartProgram 0
  StrCpy $UpdateInstall 0
  StrCpy $RestartArguments ""
  ; The options end at the first "/ARGS" that stands as a word of its own.
  StrLen $2 $0
  StrCpy $1 0
  ${Do}
    ${IfThen} $1 >= $2 ${|} ${ExitDo} ${|}
    StrCpy $3 $0 6 $1
    ${If} $3 == "/ARGS "
    ${OrIf} $3 == "/ARGS"
      ${If} $1 = 0
        StrCpy $3 " "
      ${Else}
        IntOp $3 $1 - 1
        StrCpy $3 $0 1 $3
      ${EndIf}
      ${If} $3 == " "
        IntOp $3 $1 + 6
        StrCpy $RestartArguments $0 "" $3
        StrCpy $0 $0 $1
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  ; The options, word by word.
  ${Do}
    ${IfThen} $0 == "" ${|} ${ExitDo} ${|}
    StrCpy $1 0
    ${Do}
      StrCpy $3 $0 1 $1
      ${IfThen} $3 == " " ${|} ${ExitDo} ${|}
      ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
      IntOp $1 $1 + 1
    ${Loop}
    StrCpy $3 $0 $1
    IntOp $1 $1 + 1
    StrCpy $0 $0 "" $1
    ${If} $3 == "/P"
      StrCpy $ProgressOnly 1
    ${ElseIf} $3 == "/R"
      StrCpy $RestartProgram 1
    ${ElseIf} $3 == "/UPDATE"
      StrCpy $UpdateInstall 1
    ${EndIf}
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The welcome, folder and finish pages ask nothing of an update or a
; progress-only run.
Function SkipWhenUnattended
  ${If} $ProgressOnly = 1
  ${OrIf} $UpdateInstall = 1
    Abort
  ${EndIf}
FunctionEnd

Function StartProgram
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${PROGRAM}" $RestartArguments'
FunctionEnd

Function .onInit
  Call ReadCommandLine
FunctionEnd

Section
  SetDetailsPrint both
  ; The program that handed an update over ends by itself in a moment.
  ${If} $UpdateInstall = 1
    StrCpy $R1 40
    Call WaitForPrograms
  ${EndIf}
  Call CloseRunningProgram
  SetOutPath "$INSTDIR"
  ClearErrors
  File /r "${SOURCE_DIR}/*"
  ${If} ${Errors}
    Abort "$(FilesNotReplaced)"
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${INSTALL_KEY}" "" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
  ; A progress-only run closes its window when done.
  ${If} $ProgressOnly = 1
    SetAutoClose true
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} $RestartProgram = 1
    Call StartProgram
  ${EndIf}
FunctionEnd

; A failed update still gives the user back a program, whichever version is
; in place.
Function .onInstFailed
  ${If} $RestartProgram = 1
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM}"
    Call StartProgram
  ${EndIf}
FunctionEnd

; --- The uninstaller ---

; Removes the start-at-log-on value when it starts this copy, as the program
; writes it (the path quoted only when it holds a blank).
Function un.RemoveStartAtLogOn
  Push $0
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $0 == '"$INSTDIR\${PROGRAM}" --auto-launch'
  ${OrIf} $0 == '$INSTDIR\${PROGRAM} --auto-launch'
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
    DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  ${EndIf}
  Pop $0
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningProgram
  ; Only what the installer put there: the folder may hold files of the user's.
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Call un.RemoveStartAtLogOn
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${INSTALL_KEY}"
  DeleteRegKey /ifempty HKCU "Software\${PUBLISHER}"
  MessageBox MB_YESNO|MB_ICONQUESTION "$(KeepData)" /SD IDYES IDYES keep
  RMDir /r "$LOCALAPPDATA\${DATA_FOLDER}"
  keep:
SectionEnd
