Attribute VB_Name = "Example"
Option Explicit

' A small exported module with an auto macro that starts a process.
Private Const TOOL As String = "notepad.exe"

Public Sub AutoOpen()
    Dim target As String
    target = Environ("TEMP") & "\notes.txt"
    If Len(target) > 0 Then
        Shell TOOL & " " & target, vbNormalFocus
    End If
End Sub
