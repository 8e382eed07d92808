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
</TS>
