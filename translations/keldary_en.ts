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
        <message numerus="yes">
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln session</numerusform>
                <numerusform>%Ln sessions</numerusform>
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
            <source>%Ln session(s) need assignments</source>
            <translation>
                <numerusform>%Ln session needs assignments</numerusform>
                <numerusform>%Ln sessions need assignments</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln auxiliary exposure(s)</source>
            <translation>
                <numerusform>%Ln auxiliary exposure</numerusform>
                <numerusform>%Ln auxiliary exposures</numerusform>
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
            <source> — %Ln finding(s) under Data hygiene</source>
            <translation>
                <numerusform> — %Ln finding under Data hygiene</numerusform>
                <numerusform> — %Ln findings under Data hygiene</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>, %Ln changed since they were scanned</source>
            <translation>
                <numerusform>, %Ln changed since it was scanned</numerusform>
                <numerusform>, %Ln changed since they were scanned</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{hashed} of %Ln checksum(s) computed</source>
            <translation>
                <numerusform>{hashed} of %Ln checksum computed</numerusform>
                <numerusform>{hashed} of %Ln checksums computed</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ProjectDetailPage</name>
        <message numerus="yes">
            <source>%Ln night(s) moved into “%1”</source>
            <translation>
                <numerusform>%Ln night moved into “%1”</numerusform>
                <numerusform>%Ln nights moved into “%1”</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) moved from “%2” to “%3”</source>
            <translation>
                <numerusform>%Ln night moved from “%2” to “%3”</numerusform>
                <numerusform>%Ln nights moved from “%2” to “%3”</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Capture plan complete · %Ln goals reached</source>
            <translation>
                <numerusform>Capture plan complete · %Ln goal reached</numerusform>
                <numerusform>Capture plan complete · %Ln goals reached</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Mosaic of %Ln panel(s)  ·  Nights: %1</source>
            <translation>
                <numerusform>Mosaic of %Ln panel  ·  Nights: %1</numerusform>
                <numerusform>Mosaic of %Ln panels  ·  Nights: %1</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>the thinnest of %Ln panel(s) · %1 across all of them</source>
            <translation>
                <numerusform>the thinnest of %Ln panel · %1 across all of them</numerusform>
                <numerusform>the thinnest of %Ln panels · %1 across all of them</numerusform>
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
        <message numerus="yes">
            <source>{date} · %Ln light(s) · {integration}</source>
            <translation>
                <numerusform>{date} · %Ln light · {integration}</numerusform>
                <numerusform>{date} · %Ln lights · {integration}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln subframe(s)</source>
            <translation>
                <numerusform>%Ln subframe</numerusform>
                <numerusform>%Ln subframes</numerusform>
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
        <message numerus="yes">
            <source>%Ln file(s) will be moved. Nothing is deleted, and the run can be undone. Continue?</source>
            <translation>
                <numerusform>%Ln file will be moved. Nothing is deleted, and the run can be undone. Continue?</numerusform>
                <numerusform>%Ln files will be moved. Nothing is deleted, and the run can be undone. Continue?</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) were not found on disk.</source>
            <translation>
                <numerusform>%Ln file was not found on disk.</numerusform>
                <numerusform>%Ln files were not found on disk.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln working set(s), {frames}, {linked} hard linked.</source>
            <translation>
                <numerusform>%Ln working set, {frames}, {linked} hard linked.</numerusform>
                <numerusform>%Ln working sets, {frames}, {linked} hard linked.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln subframe(s)</source>
            <translation>
                <numerusform>%Ln subframe</numerusform>
                <numerusform>%Ln subframes</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln could not be linked and are listed only - a hard link needs the same volume.</source>
            <translation>
                <numerusform>%Ln could not be linked and is listed only - a hard link needs the same volume.</numerusform>
                <numerusform>%Ln could not be linked and are listed only - a hard link needs the same volume.</numerusform>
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
        <message numerus="yes">
            <source>%Ln run(s)</source>
            <translation>
                <numerusform>%Ln run</numerusform>
                <numerusform>%Ln runs</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln FITS file(s) seen</source>
            <translation>
                <numerusform>%Ln FITS file seen</numerusform>
                <numerusform>%Ln FITS files seen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s)</source>
            <translation>
                <numerusform>%Ln file</numerusform>
                <numerusform>%Ln files</numerusform>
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
            <source>%Ln assessed frame(s)</source>
            <translation>
                <numerusform>%Ln assessed frame</numerusform>
                <numerusform>%Ln assessed frames</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln processing-output entry(ies)</source>
            <translation>
                <numerusform>• %Ln processing-output entry</numerusform>
                <numerusform>• %Ln processing-output entries</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln session(s) that would otherwise be empty</source>
            <translation>
                <numerusform>• %Ln session that would otherwise be empty</numerusform>
                <numerusform>• %Ln sessions that would otherwise be empty</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln project</numerusform>
                <numerusform>%Ln projects</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln target alias(es)</source>
            <translation>
                <numerusform>%Ln target alias</numerusform>
                <numerusform>%Ln target aliases</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>This includes %Ln shared dark or bias frame(s). Their files remain on disk, but other projects may show calibration gaps until they are scanned again.</source>
            <translation>
                <numerusform>This includes %Ln shared dark or bias frame. Its file remains on disk, but other projects may show calibration gaps until it is scanned again.</numerusform>
                <numerusform>This includes %Ln shared dark or bias frames. Their files remain on disk, but other projects may show calibration gaps until they are scanned again.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln match(es) in {scope} - {size}</source>
            <translation>
                <numerusform>%Ln match in {scope} - {size}</numerusform>
                <numerusform>%Ln matches in {scope} - {size}</numerusform>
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
            <source>Leading loss: {cause} · {frames} across %Ln night(s)</source>
            <translation>
                <numerusform>Leading loss: {cause} · {frames} across %Ln night</numerusform>
                <numerusform>Leading loss: {cause} · {frames} across %Ln nights</numerusform>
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
            <source>%Ln light(s) · {duration}</source>
            <translation>
                <numerusform>%Ln light · {duration}</numerusform>
                <numerusform>%Ln lights · {duration}</numerusform>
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
        <message numerus="yes">
            <source>%Ln panel(s) · {carried}</source>
            <translation>
                <numerusform>%Ln panel · {carried}</numerusform>
                <numerusform>%Ln panels · {carried}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln panel(s) · thinnest {carried} · {total} in total</source>
            <translation>
                <numerusform>%Ln panel · thinnest {carried} · {total} in total</numerusform>
                <numerusform>%Ln panels · thinnest {carried} · {total} in total</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{name}, mosaic of %Ln panel(s)</source>
            <translation>
                <numerusform>{name}, mosaic of %Ln panel</numerusform>
                <numerusform>{name}, mosaic of %Ln panels</numerusform>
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
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln files are left for the next run.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) ({size}) into {root}.</source>
            <translation>
                <numerusform>%Ln file ({size}) into {root}.</numerusform>
                <numerusform>%Ln files ({size}) into {root}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) copied and verified. Recorded in {name}.</source>
            <translation>
                <numerusform>%Ln file copied and verified. Recorded in {name}.</numerusform>
                <numerusform>%Ln files copied and verified. Recorded in {name}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) cannot be written: {reason}</source>
            <translation>
                <numerusform>%Ln file cannot be written: {reason}</numerusform>
                <numerusform>%Ln files cannot be written: {reason}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s) have no place in the copy and stay where they are: {reason}</source>
            <translation>
                <numerusform>%Ln frame has no place in the copy and stays where it is: {reason}</numerusform>
                <numerusform>%Ln frames have no place in the copy and stay where they are: {reason}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln calibration set(s) are not in the archive at all. The lights are copied regardless; the sets are listed below.</source>
            <translation>
                <numerusform>%Ln calibration set is not in the archive at all. The lights are copied regardless; the set is listed below.</numerusform>
                <numerusform>%Ln calibration sets are not in the archive at all. The lights are copied regardless; the sets are listed below.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln of {total} currently exist(s) on one volume only. A backup changes that once its folder is added to the catalogue.</source>
            <translation>
                <numerusform>%Ln of {total} currently exists on one volume only. A backup changes that once its folder is added to the catalogue.</numerusform>
                <numerusform>%Ln of {total} currently exist on one volume only. A backup changes that once its folder is added to the catalogue.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <comment>out of</comment>
            <translation>
                <numerusform>%Ln project</numerusform>
                <numerusform>%Ln projects</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{count} of %Ln project(s) selected: {files}, {size}.</source>
            <translation>
                <numerusform>{count} of %Ln project selected: {files}, {size}.</numerusform>
                <numerusform>{count} of %Ln projects selected: {files}, {size}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln raw frame(s)</source>
            <translation>
                <numerusform>%Ln raw frame</numerusform>
                <numerusform>%Ln raw frames</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) could not be written, all for one reason: {reason}</source>
            <translation>
                <numerusform>%Ln file could not be written, for one reason: {reason}</numerusform>
                <numerusform>%Ln files could not be written, all for one reason: {reason}</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>DuplicatesTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln files are left for the next run.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) ({size}) into {root}.</source>
            <translation>
                <numerusform>%Ln file ({size}) into {root}.</numerusform>
                <numerusform>%Ln files ({size}) into {root}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) cannot be moved: {reason}</source>
            <translation>
                <numerusform>%Ln file cannot be moved: {reason}</numerusform>
                <numerusform>%Ln files cannot be moved: {reason}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) moved. Recorded in {name}.</source>
            <translation>
                <numerusform>%Ln file moved. Recorded in {name}.</numerusform>
                <numerusform>%Ln files moved. Recorded in {name}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln group(s) selected: {files}, {size}.</source>
            <translation>
                <numerusform>%Ln group selected: {files}, {size}.</numerusform>
                <numerusform>%Ln groups selected: {files}, {size}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln surplus copy(ies)</source>
            <translation>
                <numerusform>%Ln surplus copy</numerusform>
                <numerusform>%Ln surplus copies</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>OffloadTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln files are left for the next run.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) ({size}) into {root}.</source>
            <translation>
                <numerusform>%Ln file ({size}) into {root}.</numerusform>
                <numerusform>%Ln files ({size}) into {root}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) cannot be moved: {reason}</source>
            <translation>
                <numerusform>%Ln file cannot be moved: {reason}</numerusform>
                <numerusform>%Ln files cannot be moved: {reason}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) moved. Recorded in {name}.</source>
            <translation>
                <numerusform>%Ln file moved. Recorded in {name}.</numerusform>
                <numerusform>%Ln files moved. Recorded in {name}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln run(s) selected: {files}, {size}.</source>
            <translation>
                <numerusform>%Ln run selected: {files}, {size}.</numerusform>
                <numerusform>%Ln runs selected: {files}, {size}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s)</source>
            <translation>
                <numerusform>%Ln file</numerusform>
                <numerusform>%Ln files</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>OrganiseTask</name>
        <message numerus="yes">
            <source>%Ln file(s) ({size}) into {root}.</source>
            <translation>
                <numerusform>%Ln file ({size}) into {root}.</numerusform>
                <numerusform>%Ln files ({size}) into {root}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) moved. Recorded in {name}.</source>
            <translation>
                <numerusform>%Ln file moved. Recorded in {name}.</numerusform>
                <numerusform>%Ln files moved. Recorded in {name}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Limited to the %Ln frame(s) handed over from the file browser.</source>
            <translation>
                <numerusform>Limited to the %Ln frame handed over from the file browser.</numerusform>
                <numerusform>Limited to the %Ln frames handed over from the file browser.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s) from {scope} are waiting for an archive root.</source>
            <translation>
                <numerusform>%Ln frame from {scope} is waiting for an archive root.</numerusform>
                <numerusform>%Ln frames from {scope} are waiting for an archive root.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s)</source>
            <translation>
                <numerusform>%Ln file</numerusform>
                <numerusform>%Ln files</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln folder(s)</source>
            <translation>
                <numerusform>%Ln folder</numerusform>
                <numerusform>%Ln folders</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln companion file(s)</source>
            <translation>
                <numerusform>%Ln companion file</numerusform>
                <numerusform>%Ln companion files</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln left where they are</source>
            <translation>
                <numerusform>%Ln left where it is</numerusform>
                <numerusform>%Ln left where they are</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln already in place</source>
            <translation>
                <numerusform>%Ln already in place</numerusform>
                <numerusform>%Ln already in place</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>PlannerPage</name>
        <message numerus="yes">
            <source>%Ln night(s) compared</source>
            <translation>
                <numerusform>%Ln night compared</numerusform>
                <numerusform>%Ln nights compared</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Comparing %Ln night(s)…</source>
            <translation>
                <numerusform>Comparing %Ln night…</numerusform>
                <numerusform>Comparing %Ln nights…</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln roadmap night(s) calculated</source>
            <translation>
                <numerusform>%Ln roadmap night calculated</numerusform>
                <numerusform>%Ln roadmap nights calculated</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{project} · %Ln open goal(s) · next: {goal} ({remaining})</source>
            <translation>
                <numerusform>{project} · %Ln open goal · next: {goal} ({remaining})</numerusform>
                <numerusform>{project} · %Ln open goals · next: {goal} ({remaining})</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s)</source>
            <translation>
                <numerusform>%Ln night</numerusform>
                <numerusform>%Ln nights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln goal(s)</source>
            <translation>
                <numerusform>%Ln goal</numerusform>
                <numerusform>%Ln goals</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{filter}: %Ln of {total} nights offer(s) an exposure window. Selected: {date}.</source>
            <translation>
                <numerusform>{filter}: %Ln of {total} nights offers an exposure window. Selected: {date}.</numerusform>
                <numerusform>{filter}: %Ln of {total} nights offer an exposure window. Selected: {date}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>The limiting line for {filter} is {line}: {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable night(s).</source>
            <translation>
                <numerusform>The limiting line for {filter} is {line}: {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable night.</numerusform>
                <numerusform>The limiting line for {filter} is {line}: {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable nights.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{line} offers {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable night(s).</source>
            <translation>
                <numerusform>{line} offers {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable night.</numerusform>
                <numerusform>{line} offers {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable nights.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{duration} and %Ln frame(s)</source>
            <translation>
                <numerusform>{duration} and %Ln frame</numerusform>
                <numerusform>{duration} and %Ln frames</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>DashboardPage</name>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln project</numerusform>
                <numerusform>%Ln projects</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln observing session(s)</source>
            <translation>
                <numerusform>%Ln observing session</numerusform>
                <numerusform>%Ln observing sessions</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln capture folder(s), last read {when}.</source>
            <translation>
                <numerusform>%Ln capture folder, last read {when}.</numerusform>
                <numerusform>%Ln capture folders, last read {when}.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>OrganiseTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln files are left for the next run.</numerusform>
                </translation>
            </message>
    </context>
    <context>
        <name>CalibrationPage</name>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln project</numerusform>
                <numerusform>%Ln projects</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln matching bias frame(s)</source>
            <translation>
                <numerusform>%Ln matching bias frame</numerusform>
                <numerusform>%Ln matching bias frames</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln matching dark flat(s)</source>
            <translation>
                <numerusform>%Ln matching dark flat</numerusform>
                <numerusform>%Ln matching dark flats</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln camera(s) in the light archive</source>
            <translation>
                <numerusform>%Ln camera in the light archive</numerusform>
                <numerusform>%Ln cameras in the light archive</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln capture configuration(s)</source>
            <translation>
                <numerusform>%Ln capture configuration</numerusform>
                <numerusform>%Ln capture configurations</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{complete}/%Ln project(s) covered · {integration}</source>
            <translation>
                <numerusform>{complete}/%Ln project covered · {integration}</numerusform>
                <numerusform>{complete}/%Ln projects covered · {integration}</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>_PlannerCalendar</name>
        <message numerus="yes">
            <source>%Ln usable night(s) · {total} min total · best night {peak} min.</source>
            <translation>
                <numerusform>%Ln usable night · {total} min total · best night {peak} min.</numerusform>
                <numerusform>%Ln usable nights · {total} min total · best night {peak} min.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>BackupDialog</name>
        <message numerus="yes">
            <source>%Ln day(s)</source>
            <translation>
                <numerusform>%Ln day</numerusform>
                <numerusform>%Ln days</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln row(s) fewer than now</source>
            <translation>
                <numerusform>%Ln row fewer than now</numerusform>
                <numerusform>%Ln rows fewer than now</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln catalogued frame(s)</source>
            <translation>
                <numerusform>%Ln catalogued frame</numerusform>
                <numerusform>%Ln catalogued frames</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln project</numerusform>
                <numerusform>%Ln projects</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln described filter(s)</source>
            <translation>
                <numerusform>%Ln described filter</numerusform>
                <numerusform>%Ln described filters</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln observing site(s)</source>
            <translation>
                <numerusform>%Ln observing site</numerusform>
                <numerusform>%Ln observing sites</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln target and equipment alias(es)</source>
            <translation>
                <numerusform>%Ln target or equipment alias</numerusform>
                <numerusform>%Ln target and equipment aliases</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln saved setting(s) or threshold set(s)</source>
            <translation>
                <numerusform>%Ln saved setting or threshold set</numerusform>
                <numerusform>%Ln saved settings or threshold sets</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln calibration exclusion(s)</source>
            <translation>
                <numerusform>%Ln calibration exclusion</numerusform>
                <numerusform>%Ln calibration exclusions</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln assessed light(s)</source>
            <translation>
                <numerusform>%Ln assessed light</numerusform>
                <numerusform>%Ln assessed lights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln capture goal(s)</source>
            <translation>
                <numerusform>%Ln capture goal</numerusform>
                <numerusform>%Ln capture goals</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln field value(s) stated by hand</source>
            <translation>
                <numerusform>%Ln field value stated by hand</numerusform>
                <numerusform>%Ln field values stated by hand</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln note(s)</source>
            <translation>
                <numerusform>%Ln note</numerusform>
                <numerusform>%Ln notes</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project rating(s)</source>
            <translation>
                <numerusform>%Ln project rating</numerusform>
                <numerusform>%Ln project ratings</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>StackingPlanPanel</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln file is left for the next run.</numerusform>
                <numerusform>The destination drive {drive} is no longer reachable; %Ln files are left for the next run.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln changed file(s)</source>
            <translation>
                <numerusform>%Ln changed file</numerusform>
                <numerusform>%Ln changed files</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln unverifiable path(s)</source>
            <translation>
                <numerusform>%Ln unverifiable path</numerusform>
                <numerusform>%Ln unverifiable paths</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Calibration warning: %Ln required set(s) are missing; KELDARY does not substitute them.</source>
            <translation>
                <numerusform>Calibration warning: %Ln required set is missing; KELDARY does not substitute it.</numerusform>
                <numerusform>Calibration warning: %Ln required sets are missing; KELDARY does not substitute them.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Calibration warning: %Ln included set(s) contain fewer frames than recommended.</source>
            <translation>
                <numerusform>Calibration warning: %Ln included set contains fewer frames than recommended.</numerusform>
                <numerusform>Calibration warning: %Ln included sets contain fewer frames than recommended.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>The reviewed output includes %Ln matching calibration file(s).</source>
            <translation>
                <numerusform>The reviewed output includes %Ln matching calibration file.</numerusform>
                <numerusform>The reviewed output includes %Ln matching calibration files.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Warning: %Ln required calibration set(s) are missing and will not be substituted.</source>
            <translation>
                <numerusform>Warning: %Ln required calibration set is missing and will not be substituted.</numerusform>
                <numerusform>Warning: %Ln required calibration sets are missing and will not be substituted.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Warning: %Ln calibration set(s) contain fewer frames than recommended.</source>
            <translation>
                <numerusform>Warning: %Ln calibration set contains fewer frames than recommended.</numerusform>
                <numerusform>Warning: %Ln calibration sets contain fewer frames than recommended.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Removal check complete: %Ln unchanged output file(s) ({size}) can be removed; {absent}.</source>
            <translation>
                <numerusform>Removal check complete: %Ln unchanged output file ({size}) can be removed; {absent}.</numerusform>
                <numerusform>Removal check complete: %Ln unchanged output files ({size}) can be removed; {absent}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln are already absent</source>
            <translation>
                <numerusform>%Ln is already absent</numerusform>
                <numerusform>%Ln are already absent</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Remove %Ln verified generated file(s) below</source>
            <translation>
                <numerusform>Remove %Ln verified generated file below</numerusform>
                <numerusform>Remove %Ln verified generated files below</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Removal stopped safely with %Ln failure(s). {removed}; the removal manifest records both results.</source>
            <translation>
                <numerusform>Removal stopped safely with %Ln failure. {removed}; the removal manifest records both results.</numerusform>
                <numerusform>Removal stopped safely with %Ln failures. {removed}; the removal manifest records both results.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln verified file(s) were removed</source>
            <translation>
                <numerusform>%Ln verified file was removed</numerusform>
                <numerusform>%Ln verified files were removed</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Output removed: %Ln generated file(s) were deleted. Raw sources remain unchanged, and the removal manifest records the operation.</source>
            <translation>
                <numerusform>Output removed: %Ln generated file was deleted. Raw sources remain unchanged, and the removal manifest records the operation.</numerusform>
                <numerusform>Output removed: %Ln generated files were deleted. Raw sources remain unchanged, and the removal manifest records the operation.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>OrganisePage</name>
        <message numerus="yes">
            <source>%Ln file(s) restored, {failed} could not be.</source>
            <translation>
                <numerusform>%Ln file restored, {failed} could not be.</numerusform>
                <numerusform>%Ln files restored, {failed} could not be.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) copied</source>
            <translation>
                <numerusform>%Ln file copied</numerusform>
                <numerusform>%Ln files copied</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) moved</source>
            <translation>
                <numerusform>%Ln file moved</numerusform>
                <numerusform>%Ln files moved</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Put %Ln file(s) back where they came from?</source>
            <translation>
                <numerusform>Put %Ln file back where it came from?</numerusform>
                <numerusform>Put %Ln files back where they came from?</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>TargetFieldPanel</name>
        <message numerus="yes">
            <source>This project covers %Ln separate field(s) — listed on the right and numbered in the picture. Everything above describes the field with the most frames, not the project as a whole.</source>
            <translation>
                <numerusform>This project covers %Ln separate field — listed on the right and numbered in the picture. Everything above describes the field with the most frames, not the project as a whole.</numerusform>
                <numerusform>This project covers %Ln separate fields — listed on the right and numbered in the picture. Everything above describes the field with the most frames, not the project as a whole.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{source} · {frames} of %Ln light(s)</source>
            <translation>
                <numerusform>{source} · {frames} of %Ln light</numerusform>
                <numerusform>{source} · {frames} of %Ln lights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>FITS header · %Ln light(s)</source>
            <translation>
                <numerusform>FITS header · %Ln light</numerusform>
                <numerusform>FITS header · %Ln lights</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>SessionBlock</name>
        <message numerus="yes">
            <source>%Ln light(s) · {integration}</source>
            <translation>
                <numerusform>%Ln light · {integration}</numerusform>
                <numerusform>%Ln lights · {integration}</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>EquipmentDialog</name>
        <message numerus="yes">
            <source>{frames}, %Ln of them light(s), across {nights}.</source>
            <translation>
                <numerusform>{frames}, %Ln of them a light, across {nights}.</numerusform>
                <numerusform>{frames}, %Ln of them lights, across {nights}.</numerusform>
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
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln session</numerusform>
                <numerusform>%Ln sessions</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>FilterDialog</name>
        <message numerus="yes">
            <source>{frames}, %Ln of them light(s), in {nights}.</source>
            <translation>
                <numerusform>{frames}, %Ln of them a light, in {nights}.</numerusform>
                <numerusform>{frames}, %Ln of them lights, in {nights}.</numerusform>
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
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln session</numerusform>
                <numerusform>%Ln sessions</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>SettingsPage</name>
        <message numerus="yes">
            <source>%Ln project(s), all of them in the project list.</source>
            <translation>
                <numerusform>%Ln project, in the project list.</numerusform>
                <numerusform>%Ln projects, all of them in the project list.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%1 of %Ln project(s) hidden, %2 of them left out of the capture figures.</source>
            <translation>
                <numerusform>%1 of %Ln project hidden, %2 of them left out of the capture figures.</numerusform>
                <numerusform>%1 of %Ln projects hidden, %2 of them left out of the capture figures.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>CapturePlanBlock</name>
        <message numerus="yes">
            <source>Capture plan complete · all %Ln goal(s) reached</source>
            <translation>
                <numerusform>Capture plan complete · %Ln goal reached</numerusform>
                <numerusform>Capture plan complete · all %Ln goals reached</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln frame</numerusform>
                <numerusform>%Ln frames</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>CaptureGoalRow</name>
        <message numerus="yes">
            <source>%1/%Ln frame(s)</source>
            <translation>
                <numerusform>%1/%Ln frame</numerusform>
                <numerusform>%1/%Ln frames</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ProjectNightCard</name>
        <message numerus="yes">
            <source>%Ln light(s) · {kept} kept · {excluded} excluded</source>
            <translation>
                <numerusform>%Ln light · {kept} kept · {excluded} excluded</numerusform>
                <numerusform>%Ln lights · {kept} kept · {excluded} excluded</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s)</source>
            <translation>
                <numerusform>%Ln light</numerusform>
                <numerusform>%Ln lights</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ComputationReadinessBoard</name>
        <message numerus="yes">
            <source>%n more place(s)</source>
            <translation>
                <numerusform>%n more place</numerusform>
                <numerusform>%n more places</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln capture block(s) without an observing site, taken at {places}</source>
            <translation>
                <numerusform>%Ln capture block without an observing site, taken at {places}</numerusform>
                <numerusform>%Ln capture blocks without an observing site, taken at {places}</numerusform>
            </translation>
        </message>
    </context>
</TS>
