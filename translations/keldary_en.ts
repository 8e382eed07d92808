<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en">
    <context>
        <name>ActivityHeatmapCanvas</name>
        <message numerus="yes">
            <source>%Ln target(s): {targets}</source>
            <translation>
                <numerusform>%Ln target: {targets}</numerusform>
                <numerusform>%Ln targets: {targets}</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>EquipmentBrowser</name>
        <message numerus="yes">
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln session</numerusform>
                <numerusform>%Ln sessions</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln frame</numerusform>
                <numerusform>%Ln frames</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s)</source>
            <translation>
                <numerusform>%Ln light</numerusform>
                <numerusform>%Ln lights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln project</numerusform>
                <numerusform>%Ln projects</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>EquipmentDetail</name>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln frame</numerusform>
                <numerusform>%Ln frames</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln session</numerusform>
                <numerusform>%Ln sessions</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln project</numerusform>
                <numerusform>%Ln projects</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message numerus="yes">
            <source>The scan left out %Ln entry(s) of the folder; the details name each with why.</source>
            <translation>
                <numerusform>The scan left out %Ln entry of the folder; the details name each with why.</numerusform>
                <numerusform>The scan left out %Ln entries of the folder; the details name each with why.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ProjectDetailPage</name>
        <message numerus="yes">
            <source>%n night(s) moved into “%1”</source>
            <translation>
                <numerusform>%n night moved into “%1”</numerusform>
                <numerusform>%n nights moved into “%1”</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n night(s) moved from “%2” to “%3”</source>
            <translation>
                <numerusform>%n night moved from “%2” to “%3”</numerusform>
                <numerusform>%n nights moved from “%2” to “%3”</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n light frame(s) in this view.</source>
            <translation>
                <numerusform>%n light frame in this view.</numerusform>
                <numerusform>%n light frames in this view.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Capture plan complete · %n goals reached</source>
            <translation>
                <numerusform>Capture plan complete · %n goal reached</numerusform>
                <numerusform>Capture plan complete · %n goals reached</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n light(s)</source>
            <translation>
                <numerusform>%n light</numerusform>
                <numerusform>%n lights</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ProjectFramesPanel</name>
        <message numerus="yes">
            <source>Why? (optional, kept with the verdict for %Ln subframe(s))</source>
            <translation>
                <numerusform>Why? (optional, kept with the verdict for %Ln subframe)</numerusform>
                <numerusform>Why? (optional, kept with the verdict for %Ln subframes)</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>QuarantinePage</name>
        <message numerus="yes">
            <source>The plan moves %Ln subframe(s) ({size}) out into quarantine.</source>
            <translation>
                <numerusform>The plan moves %Ln subframe ({size}) out into quarantine.</numerusform>
                <numerusform>The plan moves %Ln subframes ({size}) out into quarantine.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>The plan brings %Ln subframe(s) ({size}) back from quarantine.</source>
            <translation>
                <numerusform>The plan brings %Ln subframe ({size}) back from quarantine.</numerusform>
                <numerusform>The plan brings %Ln subframes ({size}) back from quarantine.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ScanRootsPage</name>
        <message numerus="yes">
            <source>• %Ln verdict(s) made by hand</source>
            <translation>
                <numerusform>• %Ln verdict made by hand</numerusform>
                <numerusform>• %Ln verdicts made by hand</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln project rating(s)</source>
            <translation>
                <numerusform>• %Ln project rating</numerusform>
                <numerusform>• %Ln project ratings</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln note(s)</source>
            <translation>
                <numerusform>• %Ln note</numerusform>
                <numerusform>• %Ln notes</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln field value(s) stated by hand (focal length, position angle)</source>
            <translation>
                <numerusform>• %Ln field value stated by hand (focal length, position angle)</numerusform>
                <numerusform>• %Ln field values stated by hand (focal length, position angle)</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln capture goal(s)</source>
            <translation>
                <numerusform>• %Ln capture goal</numerusform>
                <numerusform>• %Ln capture goals</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln location(s)</source>
            <translation>
                <numerusform>%Ln location</numerusform>
                <numerusform>%Ln locations</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln source(s)</source>
            <translation>
                <numerusform>%Ln source</numerusform>
                <numerusform>%Ln sources</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ProjectAnalysisPanel</name>
        <message numerus="yes">
            <source>%Ln night(s) · {duration}</source>
            <translation>
                <numerusform>%Ln night · {duration}</numerusform>
                <numerusform>%Ln nights · {duration}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) · {frames} lights</source>
            <translation>
                <numerusform>%Ln night · {frames} lights</numerusform>
                <numerusform>%Ln nights · {frames} lights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Largest recorded block: {total} across %Ln night(s). Assessment is still pending.</source>
            <translation>
                <numerusform>Largest recorded block: {total} across %Ln night. Assessment is still pending.</numerusform>
                <numerusform>Largest recorded block: {total} across %Ln nights. Assessment is still pending.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{usable} usable across %Ln night(s) · {kept} of {assessed} assessed frames kept</source>
            <translation>
                <numerusform>{usable} usable across %Ln night · {kept} of {assessed} assessed frames kept</numerusform>
                <numerusform>{usable} usable across %Ln nights · {kept} of {assessed} assessed frames kept</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Leading loss: {cause} · {frames} frames across %Ln night(s)</source>
            <translation>
                <numerusform>Leading loss: {cause} · {frames} frames across %Ln night</numerusform>
                <numerusform>Leading loss: {cause} · {frames} frames across %Ln nights</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ProjectBrowser</name>
        <message numerus="yes">
            <source>%Ln night(s) · {integration}</source>
            <translation>
                <numerusform>%Ln night · {integration}</numerusform>
                <numerusform>%Ln nights · {integration}</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>NightAssessmentRun</name>
        <message numerus="yes">
            <source>%Ln night(s) analysed</source>
            <translation>
                <numerusform>%Ln night analysed</numerusform>
                <numerusform>%Ln nights analysed</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Analysing %Ln night(s)…</source>
            <translation>
                <numerusform>Analysing %Ln night…</numerusform>
                <numerusform>Analysing %Ln nights…</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>BackupTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %n file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %n file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %n files are left for the next run.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>DuplicatesTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %n file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %n file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %n files are left for the next run.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>OffloadTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %n file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %n file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %n files are left for the next run.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>OrganiseTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %n file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %n file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %n files are left for the next run.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>StackingPlanPanel</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %n file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %n file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %n files are left for the next run.</numerusform>
            </translation>
        </message>
    </context>
</TS>
