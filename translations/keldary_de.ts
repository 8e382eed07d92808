<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
    <context>
        <name>BackgroundJob</name>
        <message>
            <source>Another KELDARY window is already working on %1, so this run was not started. Try again once that run has finished.</source>
            <translation>Ein anderes KELDARY-Fenster arbeitet gerade an %1, deshalb wurde dieser Lauf nicht begonnen. Versuchen Sie es erneut, wenn jener Lauf beendet ist.</translation>
        </message>
        <message>
            <source>Another KELDARY window is already working on this folder, so this run was not started. Try again once that run has finished.</source>
            <translation>Ein anderes KELDARY-Fenster arbeitet gerade an diesem Ordner, deshalb wurde dieser Lauf nicht begonnen. Versuchen Sie es erneut, wenn jener Lauf beendet ist.</translation>
        </message>
    </context>
    <context>
        <name>AboutDialog</name>
        <message>
            <source>About KELDARY</source>
            <translation>Über KELDARY</translation>
        </message>
        <message>
            <source>Application information</source>
            <translation>Programminformationen</translation>
        </message>
        <message>
            <source>a local desktop archive for organising, reviewing and assessing astrophotography data.</source>
            <translation>ein lokales Desktop-Archiv zum Ordnen, Sichten und Bewerten astrofotografischer Daten.</translation>
        </message>
        <message>
            <source>Version {version}</source>
            <translation>Version {version}</translation>
        </message>
        <message>
            <source>Your archive stays on this computer</source>
            <translation>Ihr Archiv bleibt auf diesem Computer</translation>
        </message>
        <message>
            <source>The KELDARY catalogue, settings and generated working files are stored locally. KELDARY requires no account and sends no telemetry. Your astrophotography files remain yours and are changed only by actions you explicitly start.</source>
            <translation>Katalog, Einstellungen und erzeugte Arbeitsdateien von KELDARY werden lokal gespeichert. KELDARY benötigt kein Konto und sendet keine Telemetrie. Ihre Astrofotografie-Dateien gehören Ihnen und werden nur durch Aktionen verändert, die Sie ausdrücklich starten.</translation>
        </message>
        <message>
            <source>Installation</source>
            <translation>Installation</translation>
        </message>
        <message>
            <source>Installed version</source>
            <translation>Installierte Version</translation>
        </message>
        <message>
            <source>Operating system</source>
            <translation>Betriebssystem</translation>
        </message>
        <message>
            <source>Qt runtime</source>
            <translation>Qt-Laufzeit</translation>
        </message>
        <message>
            <source>Program file</source>
            <translation>Programmdatei</translation>
        </message>
        <message>
            <source>Data folder</source>
            <translation>Datenordner</translation>
        </message>
        <message>
            <source>Open data folder</source>
            <translation>Datenordner öffnen</translation>
        </message>
        <message>
            <source>Copy system information</source>
            <translation>Systeminformationen kopieren</translation>
        </message>
        <message>
            <source>No file manager opened the data folder. It is here: {path}</source>
            <translation>Kein Dateimanager hat den Datenordner geöffnet. Er liegt hier: {path}</translation>
        </message>
    </context>
    <context>
        <name>ActivityHeatmapCanvas</name>
        <message>
            <source>Observing activity calendar</source>
            <translation>Kalender der Beobachtungsaktivität</translation>
        </message>
        <message numerus="yes">
            <source>%Ln target(s): {targets}</source>
            <translation>
                <numerusform>%Ln Ziel: {targets}</numerusform>
                <numerusform>%Ln Ziele: {targets}</numerusform>
            </translation>
        </message>
        <message>
            <source>{date}
{sessions}
{lights} - {integration}</source>
            <translation>{date}
{sessions}
{lights} - {integration}</translation>
        </message>
        <message numerus="yes">
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln Sitzung</numerusform>
                <numerusform>%Ln Sitzungen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s)</source>
            <translation>
                <numerusform>%Ln Light</numerusform>
                <numerusform>%Ln Lights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln session(s) need assignments</source>
            <translation>
                <numerusform>%Ln Sitzung braucht Zuordnungen</numerusform>
                <numerusform>%Ln Sitzungen brauchen Zuordnungen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln auxiliary exposure(s)</source>
            <translation>
                <numerusform>%Ln Hilfsaufnahme</numerusform>
                <numerusform>%Ln Hilfsaufnahmen</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>AnalysisProfileEditor</name>
        <message>
            <source>Use ORBEL window</source>
            <translation>ORBEL-Fenster verwenden</translation>
        </message>
        <message>
            <source>Restrict ORBEL window</source>
            <translation>ORBEL-Fenster einschränken</translation>
        </message>
        <message>
            <source>Use manual window</source>
            <translation>Manuelles Fenster verwenden</translation>
        </message>
        <message>
            <source>Suitable when any active line is suitable</source>
            <translation>Geeignet, wenn eine aktive Linie geeignet ist</translation>
        </message>
        <message>
            <source>Suitable only when every active line is suitable</source>
            <translation>Nur geeignet, wenn jede aktive Linie geeignet ist</translation>
        </message>
        <message>
            <source>Edit analysis profile</source>
            <translation>Analyseprofil bearbeiten</translation>
        </message>
        <message>
            <source>New analysis profile</source>
            <translation>Neues Analyseprofil</translation>
        </message>
        <message>
            <source>Reusable analysis rules</source>
            <translation>Wiederverwendbare Analyseregeln</translation>
        </message>
        <message>
            <source>Define the decision once, then apply it to a night or an entire project. A profile is copied when used, so later edits never change existing verdicts.</source>
            <translation>Legen Sie die Entscheidung einmal fest und wenden Sie sie dann auf eine Nacht oder ein ganzes Projekt an. Ein Profil wird beim Anwenden kopiert, spätere Änderungen ändern also nie bestehende Urteile.</translation>
        </message>
        <message>
            <source>e.g. Ha strict</source>
            <translation>z. B. Ha streng</translation>
        </message>
        <message>
            <source>Profile name</source>
            <translation>Profilname</translation>
        </message>
        <message>
            <source>Overall frame verdict</source>
            <translation>Gesamturteil je Bild</translation>
        </message>
        <message>
            <source>Required window coverage</source>
            <translation>Erforderliche Fensterabdeckung</translation>
        </message>
        <message>
            <source>Rules by spectral line</source>
            <translation>Regeln je Spektrallinie</translation>
        </message>
        <message>
            <source>Enter at least one time window for %1.</source>
            <translation>Geben Sie mindestens ein Zeitfenster für %1 an.</translation>
        </message>
        <message>
            <source>Activate at least one spectral line.</source>
            <translation>Aktivieren Sie mindestens eine Spektrallinie.</translation>
        </message>
        <message>
            <source>Invalid analysis profile</source>
            <translation>Ungültiges Analyseprofil</translation>
        </message>
        <message>
            <source>Name already in use</source>
            <translation>Name bereits vergeben</translation>
        </message>
        <message>
            <source>Choose a unique profile name.</source>
            <translation>Wählen Sie einen eindeutigen Profilnamen.</translation>
        </message>
        <message>
            <source>Save and set time zones…</source>
            <translation>Speichern und Zeitzonen festlegen…</translation>
        </message>
        <message>
            <source>Saves this profile and opens the Sites page, where each site takes its time zone.</source>
            <translation>Speichert dieses Profil und öffnet die Seite „Standorte“, auf der jeder Standort seine Zeitzone erhält.</translation>
        </message>
        <message>
            <source>%1: %2</source>
            <translation>%1: %2</translation>
        </message>
        <message>
            <source>Clock times are read in the local time of the night's site. No site is described yet, so they are read as UTC.</source>
            <translation>Uhrzeiten gelten in der Ortszeit des Standorts der Nacht. Noch ist kein Standort beschrieben, daher werden sie als UTC gelesen.</translation>
        </message>
        <message>
            <source>Clock times are read in the local time of the night's site (%1). Nights without a site read them as UTC.</source>
            <translation>Uhrzeiten gelten in der Ortszeit des Standorts der Nacht (%1). Nächte ohne Standort lesen sie als UTC.</translation>
        </message>
        <message>
            <source>Clock times are read in the local time of the night's site. At a site without a time zone (%1), and on nights without a site, they are read as UTC.</source>
            <translation>Uhrzeiten gelten in der Ortszeit des Standorts der Nacht. An einem Standort ohne Zeitzone (%1) und in Nächten ohne Standort werden sie als UTC gelesen.</translation>
        </message>
    </context>
    <context>
        <name>Application</name>
        <message>
            <source>Your capture archive, its nights and its safety</source>
            <translation>Ihr Aufnahmearchiv, seine Nächte und seine Sicherheit</translation>
        </message>
        <message>
            <source>Opening archive…</source>
            <translation>Archiv wird geöffnet…</translation>
        </message>
        <message>
            <source>Catalogue in use</source>
            <translation>Katalog in Benutzung</translation>
        </message>
        <message>
            <source>Another program is writing to the catalogue {file} right now — perhaps a second KELDARY that is scanning, or a backup tool.

KELDARY keeps trying and opens as soon as the catalogue is free. Nothing has been changed.</source>
            <translation>Ein anderes Programm schreibt gerade in den Katalog {file} — vielleicht ein zweites KELDARY, das einliest, oder ein Sicherungsprogramm.

KELDARY versucht es weiter und öffnet, sobald der Katalog frei ist. Nichts wurde verändert.</translation>
        </message>
        <message>
            <source>Try again now</source>
            <translation>Jetzt erneut versuchen</translation>
        </message>
        <message>
            <source>Quit</source>
            <translation>Beenden</translation>
        </message>
        <message>
            <source>Database copies…</source>
            <translation>Datenbankkopien…</translation>
        </message>
        <message>
            <source>Try again</source>
            <translation>Erneut versuchen</translation>
        </message>
        <message>
            <source>Catalogue damaged</source>
            <translation>Katalog beschädigt</translation>
        </message>
        <message>
            <source>The catalogue {file} is damaged: parts of it cannot be read.

KELDARY changed nothing. In the Database copies window every copy is checked; restore a sound one there, and the damaged catalogue is kept beside the copies.</source>
            <translation>Der Katalog {file} ist beschädigt: Teile davon lassen sich nicht lesen.

KELDARY hat nichts verändert. Im Fenster „Datenbankkopien“ wird jede Kopie geprüft; stellen Sie dort eine intakte wieder her; der beschädigte Katalog wird dann neben den Kopien aufbewahrt.</translation>
        </message>
        <message>
            <source>Catalogue from a newer KELDARY</source>
            <translation>Katalog aus einem neueren KELDARY</translation>
        </message>
        <message>
            <source>The catalogue {file} was written by a newer KELDARY, whose catalogue this version cannot read.

Nothing was changed. Use the newer KELDARY, or install it on this computer.</source>
            <translation>Der Katalog {file} wurde von einem neueren KELDARY geschrieben, dessen Katalog diese Version nicht lesen kann.

Nichts wurde verändert. Verwenden Sie das neuere KELDARY oder installieren Sie es auf diesem Computer.</translation>
        </message>
        <message>
            <source>Catalogue cannot be written</source>
            <translation>Katalog kann nicht geschrieben werden</translation>
        </message>
        <message>
            <source>KELDARY may not write in its data folder {folder}, where it keeps the catalogue {file}.

Give your user account the right to write in that folder and to the files in it, then try again.</source>
            <translation>KELDARY darf nicht in seinen Datenordner {folder} schreiben, in dem es den Katalog {file} aufbewahrt.

Geben Sie Ihrem Benutzerkonto das Recht, in diesen Ordner und seine Dateien zu schreiben, und versuchen Sie es dann erneut.</translation>
        </message>
        <message>
            <source>Cannot open the catalogue</source>
            <translation>Katalog kann nicht geöffnet werden</translation>
        </message>
        <message>
            <source>The catalogue {file} could not be opened.

Nothing was changed. The details below and the log in {logs} say why.</source>
            <translation>Der Katalog {file} konnte nicht geöffnet werden.

Nichts wurde verändert. Die Einzelheiten unten und das Protokoll in {logs} nennen den Grund.</translation>
        </message>
        <message>
            <source>Catalogue disk full</source>
            <translation>Datenträger des Katalogs voll</translation>
        </message>
        <message>
            <source>The disk holding the catalogue {file} is full, with {free} left: free space on it (empty the trash, or move files you do not need to another disk) and try again.

Nothing was changed.</source>
            <translation>Der Datenträger mit dem Katalog {file} ist voll, es sind nur noch {free} frei: Schaffen Sie dort Platz (leeren Sie den Papierkorb oder verschieben Sie nicht benötigte Dateien auf einen anderen Datenträger) und versuchen Sie es erneut.

Nichts wurde verändert.</translation>
        </message>
        <message>
            <source>The disk holding the catalogue {file} is full: free space on it (empty the trash, or move files you do not need to another disk) and try again.

Nothing was changed.</source>
            <translation>Der Datenträger mit dem Katalog {file} ist voll: Schaffen Sie dort Platz (leeren Sie den Papierkorb oder verschieben Sie nicht benötigte Dateien auf einen anderen Datenträger) und versuchen Sie es erneut.

Nichts wurde verändert.</translation>
        </message>
        <message>
            <source>Weekly copy failed</source>
            <translation>Wöchentliche Kopie fehlgeschlagen</translation>
        </message>
        <message>
            <source>This week's copy of the catalogue could not be made because the catalogue is damaged ({reason}).

Open File › Database copies… and restore a sound copy: until then, more of the catalogue may become unreadable.</source>
            <translation>Die Kopie dieser Woche konnte nicht angelegt werden, weil der Katalog beschädigt ist ({reason}).

Öffnen Sie Datei › Datenbankkopien… und stellen Sie eine intakte Kopie wieder her: bis dahin können weitere Teile des Katalogs unlesbar werden.</translation>
        </message>
        <message>
            <source>This week's copy of the catalogue could not be made: {reason}

The catalogue itself is unchanged. KELDARY tries again at the next start; File › Database copies… makes a copy now.</source>
            <translation>Die Kopie dieser Woche konnte nicht angelegt werden: {reason}

Der Katalog selbst ist unverändert. KELDARY versucht es beim nächsten Start erneut; Datei › Datenbankkopien… legt sofort eine Kopie an.</translation>
        </message>
    </context>
    <context>
        <name>AssignmentsDialog</name>
        <message>
            <source>Reading the capture blocks…</source>
            <translation>Die Aufnahmeblöcke werden gelesen…</translation>
        </message>
        <message>
            <source>The capture blocks could not be read.</source>
            <translation>Die Aufnahmeblöcke konnten nicht gelesen werden.</translation>
        </message>
        <message>
            <source>Capture blocks: {count}</source>
            <translation>Aufnahmeblöcke: {count}</translation>
        </message>
        <message>
            <source>Nights: {count}</source>
            <translation>Nächte: {count}</translation>
        </message>
        <message>
            <source>Lights: {count}</source>
            <translation>Lights: {count}</translation>
        </message>
        <message>
            <source>{first} to {last}</source>
            <translation>{first} bis {last}</translation>
        </message>
        <message>
            <source>Camera not stated</source>
            <translation>Kamera nicht angegeben</translation>
        </message>
        <message>
            <source>Optic not stated</source>
            <translation>Optik nicht angegeben</translation>
        </message>
        <message>
            <source>No coordinates in the header</source>
            <translation>Keine Koordinaten im Header</translation>
        </message>
        <message>
            <source>Assign setups and sites</source>
            <translation>Setups und Standorte zuordnen</translation>
        </message>
        <message>
            <source>A filter change starts a new capture block, but it changes neither the rig nor the place. One choice here covers every block that carries the same equipment signature or the same position.</source>
            <translation>Ein Filterwechsel beginnt einen neuen Aufnahmeblock, ändert aber weder die Ausrüstung noch den Ort. Eine Wahl hier gilt für jeden Block mit derselben Ausrüstungssignatur oder derselben Position.</translation>
        </message>
        <message>
            <source>Observing archive</source>
            <translation>Beobachtungsarchiv</translation>
        </message>
        <message>
            <source>Equipment</source>
            <translation>Ausrüstung</translation>
        </message>
        <message>
            <source>One row per camera, optic and focal length the headers name.</source>
            <translation>Eine Zeile je Kamera, Optik und Brennweite, die die Header nennen.</translation>
        </message>
        <message>
            <source>Setup</source>
            <translation>Setup</translation>
        </message>
        <message>
            <source>The catalogue holds no capture block yet.</source>
            <translation>Der Katalog enthält noch keinen Aufnahmeblock.</translation>
        </message>
        <message>
            <source>No setup described yet. Build one under Equipment, then the signatures above can be pointed at it.</source>
            <translation>Noch kein Setup beschrieben. Legen Sie unter „Ausrüstung“ eines an, dann können die Signaturen oben darauf verweisen.</translation>
        </message>
        <message>
            <source>Observing site</source>
            <translation>Beobachtungsort</translation>
        </message>
        <message>
            <source>One row per position the headers recorded. Material without coordinates — every ASIAIR night — shares the last row.</source>
            <translation>Eine Zeile je Position, die die Header aufgezeichnet haben. Material ohne Koordinaten — jede ASIAIR-Nacht — teilt sich die letzte Zeile.</translation>
        </message>
        <message>
            <source>Site</source>
            <translation>Standort</translation>
        </message>
        <message>
            <source>No observing site described yet. Add one under Sites, then the positions above can be pointed at it.</source>
            <translation>Noch kein Beobachtungsort beschrieben. Legen Sie unter „Standorte“ einen an, dann können die Positionen oben darauf verweisen.</translation>
        </message>
        <message>
            <source>Assign automatically</source>
            <translation>Automatisch zuordnen</translation>
        </message>
        <message>
            <source>Fills in every signature that names exactly one setup, and every position within reach of one described site. Blocks that already carry an answer are left alone.</source>
            <translation>Füllt jede Signatur aus, die genau ein Setup benennt, und jede Position in Reichweite eines beschriebenen Standorts. Blöcke, die schon eine Antwort tragen, bleiben unberührt.</translation>
        </message>
        <message>
            <source>Apply</source>
            <translation>Anwenden</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Nothing would change.</source>
            <translation>Es würde sich nichts ändern.</translation>
        </message>
        <message>
            <source>Choose a setup or a site first.</source>
            <translation>Wählen Sie zuerst ein Setup oder einen Standort.</translation>
        </message>
        <message>
            <source>Blocks that get a setup: {count}</source>
            <translation>Blöcke, die ein Setup erhalten: {count}</translation>
        </message>
        <message>
            <source>Blocks that get a site: {count}</source>
            <translation>Blöcke, die einen Standort erhalten: {count}</translation>
        </message>
        <message>
            <source>Of those, blocks that already carried a different answer and have it replaced: {count}</source>
            <translation>Davon Blöcke, die schon eine andere Antwort trugen und sie ersetzt bekommen: {count}</translation>
        </message>
    </context>
    <context>
        <name>AssistantTask</name>
        <message>
            <source>All tasks</source>
            <translation>Alle Aufgaben</translation>
        </message>
        <message>
            <source>Back</source>
            <translation>Zurück</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Weiter</translation>
        </message>
    </context>
    <context>
        <name>BackupDialog</name>
        <message>
            <source>weekly</source>
            <translation>wöchentlich</translation>
        </message>
        <message>
            <source>before a structure change</source>
            <translation>vor einer Strukturänderung</translation>
        </message>
        <message>
            <source>replaced by a restore</source>
            <translation>durch Wiederherstellung ersetzt</translation>
        </message>
        <message>
            <source>today</source>
            <translation>heute</translation>
        </message>
        <message>
            <source>yesterday</source>
            <translation>gestern</translation>
        </message>
        <message numerus="yes">
            <source>%Ln day(s)</source>
            <translation>
                <numerusform>%Ln Tag</numerusform>
                <numerusform>%Ln Tage</numerusform>
            </translation>
        </message>
        <message>
            <source>not checked</source>
            <translation>nicht geprüft</translation>
        </message>
        <message>
            <source>unreadable</source>
            <translation>unlesbar</translation>
        </message>
        <message>
            <source>empty — made before anything was catalogued</source>
            <translation>leer — angelegt, bevor etwas katalogisiert war</translation>
        </message>
        <message>
            <source>made on request</source>
            <translation>auf Wunsch angelegt</translation>
        </message>
        <message>
            <source>Checking the copies: {done} of {count} done…</source>
            <translation>Kopien werden geprüft: {done} von {count} fertig…</translation>
        </message>
        <message>
            <source>incomplete — tables missing</source>
            <translation>unvollständig — Tabellen fehlen</translation>
        </message>
        <message numerus="yes">
            <source>%Ln row(s) fewer than now</source>
            <translation>
                <numerusform>%Ln Zeile weniger als jetzt</numerusform>
                <numerusform>%Ln Zeilen weniger als jetzt</numerusform>
            </translation>
        </message>
        <message>
            <source>older state with more rows</source>
            <translation>älterer Stand mit mehr Zeilen</translation>
        </message>
        <message>
            <source>matches the current database</source>
            <translation>entspricht der aktuellen Datenbank</translation>
        </message>
        <message>
            <source>checking…</source>
            <translation>wird geprüft…</translation>
        </message>
        <message>
            <source>Database copies</source>
            <translation>Datenbankkopien</translation>
        </message>
        <message>
            <source>Copies of the database</source>
            <translation>Kopien der Datenbank</translation>
        </message>
        <message>
            <source>One copy is made on the first start of each week and one before any change to the database's own structure. The frames can always be read from the archive again — what these hold that the archive does not is everything you decided: filter passbands, sites, target and equipment names, thresholds.</source>
            <translation>Beim ersten Start jeder Woche wird eine Kopie angelegt und eine weitere vor jeder Änderung an der Struktur der Datenbank selbst. Die Aufnahmen lassen sich jederzeit erneut aus dem Archiv einlesen — was diese Kopien enthalten und das Archiv nicht, ist alles, was Sie entschieden haben: Filter-Durchlassbereiche, Orte, Ziel- und Ausrüstungsnamen, Schwellenwerte.</translation>
        </message>
        <message>
            <source>Taken</source>
            <translation>Erstellt</translation>
        </message>
        <message>
            <source>Reason</source>
            <translation>Anlass</translation>
        </message>
        <message>
            <source>Age</source>
            <translation>Alter</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Größe</translation>
        </message>
        <message>
            <source>Contents</source>
            <translation>Inhalt</translation>
        </message>
        <message>
            <source>No copies yet. The first is made on the next start.</source>
            <translation>Noch keine Kopien. Die erste wird beim nächsten Start angelegt.</translation>
        </message>
        <message>
            <source>Copy now</source>
            <translation>Jetzt kopieren</translation>
        </message>
        <message>
            <source>Restore selected…</source>
            <translation>Auswahl wiederherstellen…</translation>
        </message>
        <message>
            <source>Open folder</source>
            <translation>Ordner öffnen</translation>
        </message>
        <message>
            <source>Reset database…</source>
            <translation>Datenbank zurücksetzen…</translation>
        </message>
        <message>
            <source>{count} kept in {folder}</source>
            <translation>{count} aufbewahrt in {folder}</translation>
        </message>
        <message>
            <source>Could not copy the database</source>
            <translation>Die Datenbank konnte nicht kopiert werden</translation>
        </message>
        <message>
            <source>Copied to {name}. {count} kept in {folder}</source>
            <translation>Kopiert nach {name}. {count} aufbewahrt in {folder}</translation>
        </message>
        <message>
            <source>Warning: this copy does not contain everything in the current database ({status}).</source>
            <translation>Achtung: Diese Kopie enthält nicht alles, was in der aktuellen Datenbank steht ({status}).</translation>
        </message>
        <message>
            <source>Everything in the database will be replaced by the copy from {when}.

What is in it now is kept alongside the copies rather than deleted, so this can be undone. No image file is touched either way.{warning}</source>
            <translation>Alles in der Datenbank wird durch die Kopie vom {when} ersetzt.

Der jetzige Inhalt wird neben den Kopien aufbewahrt statt gelöscht, das lässt sich also rückgängig machen. Bilddateien werden in keinem Fall angetastet.{warning}</translation>
        </message>
        <message>
            <source>Restore this copy?</source>
            <translation>Diese Kopie wiederherstellen?</translation>
        </message>
        <message>
            <source>Could not restore</source>
            <translation>Wiederherstellung fehlgeschlagen</translation>
        </message>
        <message>
            <source>Restoring the copy from {when}…</source>
            <translation>Die Kopie vom {when} wird wiederhergestellt…</translation>
        </message>
        <message>
            <source>Restored the copy from {when}. What it replaced is kept as {replaced}.</source>
            <translation>Die Kopie vom {when} wurde wiederhergestellt. Der ersetzte Stand ist als {replaced} aufbewahrt.</translation>
        </message>
        <message>
            <source>Database restored</source>
            <translation>Datenbank wiederhergestellt</translation>
        </message>
        <message>
            <source>KELDARY restarts now, so that every page opens the restored catalogue. The replaced state is kept as {name} and can be brought back from the Database copies window afterwards.</source>
            <translation>KELDARY startet jetzt neu, damit jede Seite den wiederhergestellten Katalog öffnet. Der ersetzte Stand ist als {name} aufbewahrt und kann anschließend im Fenster „Datenbankkopien“ zurückgeholt werden.</translation>
        </message>
        <message>
            <source>Could not reset the database</source>
            <translation>Die Datenbank konnte nicht zurückgesetzt werden</translation>
        </message>
        <message>
            <source>Could not make the required safety copy</source>
            <translation>Die nötige Sicherheitskopie konnte nicht angelegt werden</translation>
        </message>
        <message>
            <source>The database was not reset because its safety copy failed.

{error}</source>
            <translation>Die Datenbank wurde nicht zurückgesetzt, weil ihre Sicherheitskopie fehlgeschlagen ist.

{error}</translation>
        </message>
        <message>
            <source>RESET</source>
            <translation>ZURÜCKSETZEN</translation>
        </message>
        <message>
            <source>This removes {frames} and {projects} from KELDARY. No image file is touched; scanning the folders again rebuilds the catalogue.

The decisions that cannot be rebuilt include:
• {filters}
• {sites}
• {aliases}
• {settings}
• {exclusions}
• {assessed}, {hand} of them decided by hand
• {goals}
• {stated} (focal length, position angle)
• {notes}
• {ratings}

The verified safety copy {copy} was created first. Select it in this window and choose Restore selected to undo the reset.

Type {word} to reset the database.</source>
            <translation>Damit werden {frames} und {projects} aus KELDARY entfernt. Keine Bilddatei wird angetastet; ein erneuter Scan der Ordner baut den Katalog wieder auf.

Zu den Entscheidungen, die sich nicht neu aufbauen lassen, gehören:
• {filters}
• {sites}
• {aliases}
• {settings}
• {exclusions}
• {assessed}, {hand} davon von Hand entschieden
• {goals}
• {stated} (Brennweite, Positionswinkel)
• {notes}
• {ratings}

Die geprüfte Sicherheitskopie {copy} wurde zuerst angelegt. Wählen Sie sie in diesem Fenster aus und klicken Sie auf „Auswahl wiederherstellen“, um das Zurücksetzen rückgängig zu machen.

Geben Sie {word} ein, um die Datenbank zurückzusetzen.</translation>
        </message>
        <message>
            <source>Reset the database?</source>
            <translation>Datenbank zurücksetzen?</translation>
        </message>
        <message>
            <source>Safety copy {name} was made. The database was not reset.</source>
            <translation>Die Sicherheitskopie {name} wurde angelegt. Die Datenbank wurde nicht zurückgesetzt.</translation>
        </message>
        <message>
            <source>Database reset. Restore {name} from this list to bring the previous catalogue and decisions back.</source>
            <translation>Datenbank zurückgesetzt. Stellen Sie {name} aus dieser Liste wieder her, um den vorherigen Katalog und Ihre Entscheidungen zurückzuholen.</translation>
        </message>
        <message>
            <source>Database reset</source>
            <translation>Datenbank zurückgesetzt</translation>
        </message>
        <message>
            <source>KELDARY restarts now, so that every page opens the new, empty catalogue. The previous catalogue is kept as {name} and can be brought back from the Database copies window afterwards.</source>
            <translation>KELDARY startet jetzt neu, damit jede Seite den neuen, leeren Katalog öffnet. Der vorherige Katalog ist als {name} aufbewahrt und kann anschließend im Fenster „Datenbankkopien“ zurückgeholt werden.</translation>
        </message>
        <message>
            <source>before a removal or reset</source>
            <translation>vor einem Entfernen oder Zurücksetzen</translation>
        </message>
        <message>
            <source>damaged — failed its integrity check</source>
            <translation>beschädigt — Integritätsprüfung nicht bestanden</translation>
        </message>
        <message>
            <source>sound — the current database could not be read</source>
            <translation>intakt — die aktuelle Datenbank ließ sich nicht lesen</translation>
        </message>
        <message numerus="yes">
            <source>%Ln catalogued frame(s)</source>
            <translation>
                <numerusform>%Ln katalogisierte Aufnahme</numerusform>
                <numerusform>%Ln katalogisierte Aufnahmen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln Projekt</numerusform>
                <numerusform>%Ln Projekte</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln described filter(s)</source>
            <translation>
                <numerusform>%Ln beschriebener Filter</numerusform>
                <numerusform>%Ln beschriebene Filter</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln observing site(s)</source>
            <translation>
                <numerusform>%Ln Beobachtungsort</numerusform>
                <numerusform>%Ln Beobachtungsorte</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln target and equipment alias(es)</source>
            <translation>
                <numerusform>%Ln Ziel- oder Ausrüstungsalias</numerusform>
                <numerusform>%Ln Ziel- und Ausrüstungsaliasse</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln saved setting(s) or threshold set(s)</source>
            <translation>
                <numerusform>%Ln gespeicherte Einstellung oder Schwellenwertsatz</numerusform>
                <numerusform>%Ln gespeicherte Einstellungen oder Schwellenwertsätze</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln calibration exclusion(s)</source>
            <translation>
                <numerusform>%Ln Kalibrierausschluss</numerusform>
                <numerusform>%Ln Kalibrierausschlüsse</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln assessed light(s)</source>
            <translation>
                <numerusform>%Ln bewertetes Light</numerusform>
                <numerusform>%Ln bewertete Lights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln capture goal(s)</source>
            <translation>
                <numerusform>%Ln Aufnahmeziel</numerusform>
                <numerusform>%Ln Aufnahmeziele</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln field value(s) stated by hand</source>
            <translation>
                <numerusform>%Ln von Hand angegebener Feldwert</numerusform>
                <numerusform>%Ln von Hand angegebene Feldwerte</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln note(s)</source>
            <translation>
                <numerusform>%Ln Notiz</numerusform>
                <numerusform>%Ln Notizen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project rating(s)</source>
            <translation>
                <numerusform>%Ln Projektbewertung</numerusform>
                <numerusform>%Ln Projektbewertungen</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>BackupTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Datei bleibt für den nächsten Lauf.</numerusform>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Dateien bleiben für den nächsten Lauf.</numerusform>
            </translation>
        </message>
        <message>
            <source>Verified second copy</source>
            <translation>Geprüfte zweite Kopie</translation>
        </message>
        <message>
            <source>Partly verified</source>
            <translation>Teilweise geprüft</translation>
        </message>
        <message>
            <source>One volume only</source>
            <translation>Nur auf einem Laufwerk</translation>
        </message>
        <message>
            <source>Darks</source>
            <translation>Darks</translation>
        </message>
        <message>
            <source>Bias</source>
            <translation>Bias</translation>
        </message>
        <message>
            <source>Flats</source>
            <translation>Flats</translation>
        </message>
        <message>
            <source>Dark flats</source>
            <translation>Dark-Flats</translation>
        </message>
        <message>
            <source>The destination is inside a folder KELDARY scans. Choose one outside it, or the copies would be read back in as new frames.</source>
            <translation>Das Ziel liegt in einem Ordner, den KELDARY einliest. Wählen Sie einen Ordner außerhalb, sonst würden die Kopien als neue Aufnahmen wieder eingelesen.</translation>
        </message>
        <message>
            <source>{needed} are needed and {free} are free at the destination.</source>
            <translation>Benötigt werden {needed}, am Ziel frei sind {free}.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) cannot be written: {reason}</source>
            <translation>
                <numerusform>%Ln Datei kann nicht geschrieben werden: {reason}</numerusform>
                <numerusform>%Ln Dateien können nicht geschrieben werden: {reason}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s) have no place in the copy and stay where they are: {reason}</source>
            <translation>
                <numerusform>%Ln Aufnahme hat keinen Platz in der Kopie und bleibt, wo sie ist: {reason}</numerusform>
                <numerusform>%Ln Aufnahmen haben keinen Platz in der Kopie und bleiben, wo sie sind: {reason}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln calibration set(s) are not in the archive at all. The lights are copied regardless; the sets are listed below.</source>
            <translation>
                <numerusform>%Ln Kalibriersatz ist gar nicht im Archiv. Die Lights werden trotzdem kopiert; der Satz steht unten.</numerusform>
                <numerusform>%Ln Kalibriersätze sind gar nicht im Archiv. Die Lights werden trotzdem kopiert; die Sätze stehen unten.</numerusform>
            </translation>
        </message>
        <message>
            <source>Everything checked. Nothing in the archive is changed by this.</source>
            <translation>Alles geprüft. Im Archiv wird dadurch nichts verändert.</translation>
        </message>
        <message>
            <source>There is nothing left to write to this destination.</source>
            <translation>Für dieses Ziel ist nichts mehr zu schreiben.</translation>
        </message>
        <message>
            <source>Create a backup</source>
            <translation>Sicherung anlegen</translation>
        </message>
        <message>
            <source>Write a second, verified copy of your raw data. Nothing in the archive is moved or changed.</source>
            <translation>Eine zweite, geprüfte Kopie Ihrer Rohdaten schreiben. Im Archiv wird nichts verschoben oder verändert.</translation>
        </message>
        <message>
            <source>Scope</source>
            <translation>Umfang</translation>
        </message>
        <message>
            <source>Everything or a selection</source>
            <translation>Alles oder eine Auswahl</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>What goes into the copy</source>
            <translation>Was in die Kopie kommt</translation>
        </message>
        <message>
            <source>Shape and destination</source>
            <translation>Form und Ziel</translation>
        </message>
        <message>
            <source>Folders, calibration, target</source>
            <translation>Ordner, Kalibrierung, Ziel</translation>
        </message>
        <message>
            <source>Summary</source>
            <translation>Übersicht</translation>
        </message>
        <message>
            <source>Check, then write</source>
            <translation>Prüfen, dann schreiben</translation>
        </message>
        <message>
            <source>How much should be copied?</source>
            <translation>Wie viel soll kopiert werden?</translation>
        </message>
        <message>
            <source>A full backup is the safe answer. Pick single projects when the destination cannot hold everything, or when only one target is not yet safe.</source>
            <translation>Eine vollständige Sicherung ist die sichere Antwort. Wählen Sie einzelne Projekte, wenn das Ziel nicht alles fasst oder nur ein Objekt noch nicht gesichert ist.</translation>
        </message>
        <message>
            <source>Full backup of every project</source>
            <translation>Vollständige Sicherung aller Projekte</translation>
        </message>
        <message>
            <source>Choose projects</source>
            <translation>Projekte auswählen</translation>
        </message>
        <message>
            <source>Which projects?</source>
            <translation>Welche Projekte?</translation>
        </message>
        <message>
            <source>The size shown is the project&apos;s own raw frames. The calibration they need is added on the next step and counted there.</source>
            <translation>Die angezeigte Größe umfasst die eigenen Rohaufnahmen des Projekts. Die benötigte Kalibrierung kommt im nächsten Schritt hinzu und wird dort gezählt.</translation>
        </message>
        <message>
            <source>All</source>
            <translation>Alle</translation>
        </message>
        <message>
            <source>None</source>
            <translation>Keine</translation>
        </message>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>Redundancy</source>
            <translation>Redundanz</translation>
        </message>
        <message>
            <source>Volumes</source>
            <translation>Laufwerke</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>Dateien</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Größe</translation>
        </message>
        <message>
            <source>No project holds raw frames yet.</source>
            <translation>Noch kein Projekt enthält Rohaufnahmen.</translation>
        </message>
        <message>
            <source>How should the copy be arranged?</source>
            <translation>Wie soll die Kopie geordnet sein?</translation>
        </message>
        <message>
            <source>Both hold the same files. Only the folders differ.</source>
            <translation>Beide enthalten dieselben Dateien. Nur die Ordner unterscheiden sich.</translation>
        </message>
        <message>
            <source>Mirror the archive</source>
            <translation>Das Archiv spiegeln</translation>
        </message>
        <message>
            <source>Group by project</source>
            <translation>Nach Projekt gliedern</translation>
        </message>
        <message>
            <source>Calibration frames</source>
            <translation>Kalibrieraufnahmen</translation>
        </message>
        <message>
            <source>Add the calibration frames these projects need</source>
            <translation>Die Kalibrieraufnahmen hinzufügen, die diese Projekte brauchen</translation>
        </message>
        <message>
            <source>Darks and bias belong to no single project, so they are written once into a shared Calibration folder however many projects need them. Which sets those are is worked out from the selected frames, not guessed — a set the archive does not hold is named in the summary rather than silently left out.</source>
            <translation>Darks und Bias gehören zu keinem einzelnen Projekt und werden deshalb einmal in einen gemeinsamen Kalibrierordner geschrieben, gleich wie viele Projekte sie brauchen. Welche Sätze das sind, wird aus den gewählten Aufnahmen ermittelt, nicht geraten — ein Satz, den das Archiv nicht hat, wird in der Übersicht genannt statt stillschweigend weggelassen.</translation>
        </message>
        <message>
            <source>Where should the backup go?</source>
            <translation>Wohin soll die Sicherung?</translation>
        </message>
        <message>
            <source>Another disk, ideally one that is not always connected. A folder inside a scanned capture folder is refused.</source>
            <translation>Auf ein anderes Laufwerk, am besten eines, das nicht ständig angeschlossen ist. Ein Ordner innerhalb eines eingelesenen Aufnahmeordners wird abgelehnt.</translation>
        </message>
        <message>
            <source>Destination</source>
            <translation>Ziel</translation>
        </message>
        <message>
            <source>Where the copy should live</source>
            <translation>Wo die Kopie liegen soll</translation>
        </message>
        <message>
            <source>Browse…</source>
            <translation>Durchsuchen…</translation>
        </message>
        <message>
            <source>Backup destination</source>
            <translation>Sicherungsziel</translation>
        </message>
        <message>
            <source>Folder in the backup</source>
            <translation>Ordner in der Sicherung</translation>
        </message>
        <message>
            <source>Nothing planned yet</source>
            <translation>Noch nichts geplant</translation>
        </message>
        <message>
            <source>Go back a step and choose a destination.</source>
            <translation>Gehen Sie einen Schritt zurück und wählen Sie ein Ziel.</translation>
        </message>
        <message>
            <source>Calibration sets in this backup</source>
            <translation>Kalibriersätze in dieser Sicherung</translation>
        </message>
        <message>
            <source>Set</source>
            <translation>Satz</translation>
        </message>
        <message>
            <source>Verdict</source>
            <translation>Befund</translation>
        </message>
        <message>
            <source>Not in the archive</source>
            <translation>Nicht im Archiv</translation>
        </message>
        <message>
            <source>Fewer than recommended</source>
            <translation>Weniger als empfohlen</translation>
        </message>
        <message>
            <source>Complete</source>
            <translation>Vollständig</translation>
        </message>
        <message>
            <source>Frames</source>
            <translation>Aufnahmen</translation>
        </message>
        <message>
            <source>Needed by</source>
            <translation>Gebraucht von</translation>
        </message>
        <message>
            <source>No calibration set is part of this backup.</source>
            <translation>Kein Kalibriersatz gehört zu dieser Sicherung.</translation>
        </message>
        <message>
            <source>Raw frames</source>
            <translation>Rohaufnahmen</translation>
        </message>
        <message>
            <source>Volume</source>
            <translation>Umfang</translation>
        </message>
        <message>
            <source>Without a second copy</source>
            <translation>Ohne zweite Kopie</translation>
        </message>
        <message>
            <source>Read in a capture folder first — there is nothing to copy yet.</source>
            <translation>Lesen Sie zuerst einen Aufnahmeordner ein — noch gibt es nichts zu kopieren.</translation>
        </message>
        <message>
            <source>Nothing selected yet.</source>
            <translation>Noch nichts ausgewählt.</translation>
        </message>
        <message>
            <source>No destination chosen yet.</source>
            <translation>Noch kein Ziel gewählt.</translation>
        </message>
        <message>
            <source>The exact size is worked out on the next step.</source>
            <translation>Die genaue Größe wird im nächsten Schritt ermittelt.</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Weiter</translation>
        </message>
        <message>
            <source>Check the plan</source>
            <translation>Plan prüfen</translation>
        </message>
        <message>
            <source>Writing…</source>
            <translation>Wird geschrieben…</translation>
        </message>
        <message>
            <source>Write the backup</source>
            <translation>Sicherung schreiben</translation>
        </message>
        <message>
            <source>Working out what has to be copied…</source>
            <translation>Es wird ermittelt, was kopiert werden muss…</translation>
        </message>
        <message>
            <source>Working out the backup…</source>
            <translation>Die Sicherung wird ermittelt…</translation>
        </message>
        <message>
            <source>… and {n} more</source>
            <translation>… und {n} weitere</translation>
        </message>
        <message>
            <source>Calibration</source>
            <translation>Kalibrierung</translation>
        </message>
        <message>
            <source>Already there</source>
            <translation>Schon vorhanden</translation>
        </message>
        <message>
            <source>The backup could not be worked out.</source>
            <translation>Die Sicherung konnte nicht ermittelt werden.</translation>
        </message>
        <message>
            <source>Backup</source>
            <translation>Sicherung</translation>
        </message>
        <message>
            <source>Writing the backup…</source>
            <translation>Die Sicherung wird geschrieben…</translation>
        </message>
        <message>
            <source>{count} could not be written; each is listed below with why.</source>
            <translation>{count} konnten nicht geschrieben werden; jede steht unten mit dem Grund.</translation>
        </message>
        <message>
            <source>Files that could not be written</source>
            <translation>Dateien, die nicht geschrieben werden konnten</translation>
        </message>
        <message>
            <source>File</source>
            <translation>Datei</translation>
        </message>
        <message>
            <source>Not written, because</source>
            <translation>Nicht geschrieben, weil</translation>
        </message>
        <message>
            <source>Add the backup to the catalogue</source>
            <translation>Sicherung in den Katalog aufnehmen</translation>
        </message>
        <message>
            <source>Scans the backup folder, so its files count as a second storage location of your frames on the data-safety page.</source>
            <translation>Liest den Sicherungsordner ein, damit seine Dateien auf der Seite „Datensicherheit“ als zweiter Speicherort Ihrer Aufnahmen zählen.</translation>
        </message>
        <message>
            <source>This folder is on the same disk as your archive: a copy there protects against mistakes, not against the disk failing.</source>
            <translation>Dieser Ordner liegt auf demselben Laufwerk wie Ihr Archiv: Eine Kopie dort schützt vor Versehen, nicht vor einem Ausfall des Laufwerks.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) ({size}) into {root}.</source>
            <translation>
                <numerusform>%Ln Datei ({size}) nach {root}.</numerusform>
                <numerusform>%Ln Dateien ({size}) nach {root}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) copied and verified. Recorded in {name}.</source>
            <translation>
                <numerusform>%Ln Datei kopiert und geprüft. Festgehalten in {name}.</numerusform>
                <numerusform>%Ln Dateien kopiert und geprüft. Festgehalten in {name}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln of {total} currently exist(s) on one volume only. A backup changes that once its folder is added to the catalogue.</source>
            <translation>
                <numerusform>%Ln von {total} liegt derzeit nur auf einem Laufwerk. Eine Sicherung ändert das, sobald ihr Ordner in den Katalog aufgenommen ist.</numerusform>
                <numerusform>%Ln von {total} liegen derzeit nur auf einem Laufwerk. Eine Sicherung ändert das, sobald ihr Ordner in den Katalog aufgenommen ist.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <comment>out of</comment>
            <translation>
                <numerusform>%Ln Projekt</numerusform>
                <numerusform>%Ln Projekten</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{count} of %Ln project(s) selected: {files}, {size}.</source>
            <translation>
                <numerusform>{count} von %Ln Projekt ausgewählt: {files}, {size}.</numerusform>
                <numerusform>{count} von %Ln Projekten ausgewählt: {files}, {size}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln raw frame(s)</source>
            <translation>
                <numerusform>%Ln Rohaufnahme</numerusform>
                <numerusform>%Ln Rohaufnahmen</numerusform>
            </translation>
        </message>
        <message>
            <source>The folder {path} cannot be created: {folder} refuses it ({reason}). Choose another destination.</source>
            <translation>Der Ordner {path} kann nicht angelegt werden: {folder} lässt es nicht zu ({reason}). Wählen Sie ein anderes Ziel.</translation>
        </message>
        <message>
            <source>Nothing can be written into {path} ({reason}). Choose another destination.</source>
            <translation>In {path} kann nichts geschrieben werden ({reason}). Wählen Sie ein anderes Ziel.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) could not be written, all for one reason: {reason}</source>
            <translation>
                <numerusform>%Ln Datei konnte nicht geschrieben werden, aus einem Grund: {reason}</numerusform>
                <numerusform>%Ln Dateien konnten nicht geschrieben werden, alle aus einem Grund: {reason}</numerusform>
            </translation>
        </message>
        <message>
            <source>Nothing in the archive was changed.</source>
            <translation>Im Archiv wurde nichts verändert.</translation>
        </message>
        <message>
            <source>Nothing was copied.</source>
            <translation>Es wurde nichts kopiert.</translation>
        </message>
        <message>
            <source>The data-safety page counts the copy only once it is in the catalogue: add the backup folder {path} as a storage location.</source>
            <translation>Die Seite „Datensicherheit“ zählt die Kopie erst, wenn sie im Katalog ist: Nehmen Sie den Sicherungsordner {path} als Speicherort auf.</translation>
        </message>
        <message>
            <source>The backup is written only in part: {copies} of {total} files.</source>
            <translation>Die Sicherung ist nur zum Teil geschrieben: {copies} von {total} Dateien.</translation>
        </message>
        <message>
            <source>The backup is written.</source>
            <translation>Die Sicherung ist geschrieben.</translation>
        </message>
        <message>
            <source>No file was copied. Recorded in {name}.</source>
            <translation>Keine Datei wurde kopiert. Festgehalten in {name}.</translation>
        </message>
    </context>
    <context>
        <name>CalibrationPage</name>
        <message>
            <source>Calibration</source>
            <translation>Kalibrierung</translation>
        </message>
        <message>
            <source>Unassigned</source>
            <translation>Nicht zugeordnet</translation>
        </message>
        <message>
            <source>Bias {count}</source>
            <translation>Bias {count}</translation>
        </message>
        <message>
            <source>Darkflats {count}</source>
            <translation>Darkflats {count}</translation>
        </message>
        <message>
            <source>Gain {gain}</source>
            <translation>Gain {gain}</translation>
        </message>
        <message>
            <source>Dark set</source>
            <translation>Dark-Satz</translation>
        </message>
        <message>
            <source>Camera: {camera}
Exposure: {exposure}
Gain: {gain}
Offset: {offset}
Temperature: {temperature}
Binning: {binning}
Read mode: {read_mode}</source>
            <translation>Kamera: {camera}
Belichtung: {exposure}
Gain: {gain}
Offset: {offset}
Temperatur: {temperature}
Binning: {binning}
Auslesemodus: {read_mode}</translation>
        </message>
        <message>
            <source>Renew now</source>
            <translation>Jetzt erneuern</translation>
        </message>
        <message>
            <source>Due {date}</source>
            <translation>Fällig am {date}</translation>
        </message>
        <message>
            <source>Current until {date}</source>
            <translation>Aktuell bis {date}</translation>
        </message>
        <message>
            <source>Date unknown</source>
            <translation>Datum unbekannt</translation>
        </message>
        <message>
            <source>Cameras</source>
            <translation>Kameras</translation>
        </message>
        <message>
            <source>See at a glance whether each camera and project has the correction frames it needs, and keep the shared dark library current.</source>
            <translation>Sehen Sie auf einen Blick, ob jede Kamera und jedes Projekt die nötigen Korrekturbilder hat, und halten Sie die gemeinsame Dark-Bibliothek aktuell.</translation>
        </message>
        <message>
            <source>Cameras and correction frames</source>
            <translation>Kameras und Korrekturbilder</translation>
        </message>
        <message>
            <source>Projects captured with this camera</source>
            <translation>Mit dieser Kamera aufgenommene Projekte</translation>
        </message>
        <message>
            <source>One row per capture configuration: a different exposure, read mode, gain, offset or set temperature needs its own correction frames. The counts are the matching frames actually in the archive.</source>
            <translation>Eine Zeile je Aufnahmekonfiguration: Eine andere Belichtung, ein anderer Auslesemodus, Gain, Offset oder eine andere Solltemperatur braucht eigene Korrekturbilder. Gezählt werden die passenden Bilder, die tatsächlich im Archiv liegen.</translation>
        </message>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>Exposure</source>
            <translation>Belichtung</translation>
        </message>
        <message>
            <source>Read mode</source>
            <translation>Auslesemodus</translation>
        </message>
        <message>
            <source>Gain</source>
            <translation>Gain</translation>
        </message>
        <message>
            <source>Offset</source>
            <translation>Offset</translation>
        </message>
        <message>
            <source>Temperature</source>
            <translation>Temperatur</translation>
        </message>
        <message>
            <source>Lights</source>
            <translation>Lights</translation>
        </message>
        <message>
            <source>Filters</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Nights</source>
            <translation>Nächte</translation>
        </message>
        <message>
            <source>Darks</source>
            <translation>Darks</translation>
        </message>
        <message>
            <source>Flats</source>
            <translation>Flats</translation>
        </message>
        <message>
            <source>Bias / Darkflats</source>
            <translation>Bias / Darkflats</translation>
        </message>
        <message>
            <source>No projects with light frames for this camera.</source>
            <translation>Keine Projekte mit Lights für diese Kamera.</translation>
        </message>
        <message>
            <source>Project coverage</source>
            <translation>Projektabdeckung</translation>
        </message>
        <message>
            <source>Shared dark library</source>
            <translation>Gemeinsame Dark-Bibliothek</translation>
        </message>
        <message>
            <source>Darks are shared by every matching project. Capture a fresh set after twelve months, but keep older sets: projects that used them must remain reproducible and old raw data may still depend on them.</source>
            <translation>Darks teilen sich alle passenden Projekte. Nehmen Sie nach zwölf Monaten einen neuen Satz auf, behalten Sie aber ältere Sätze: Projekte, die sie genutzt haben, müssen reproduzierbar bleiben, und alte Rohdaten können noch von ihnen abhängen.</translation>
        </message>
        <message>
            <source>Captured</source>
            <translation>Aufgenommen</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>Unbekannt</translation>
        </message>
        <message>
            <source>Frames</source>
            <translation>Bilder</translation>
        </message>
        <message>
            <source>Used by</source>
            <translation>Genutzt von</translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln Projekt</numerusform>
                <numerusform>%Ln Projekte</numerusform>
            </translation>
        </message>
        <message>
            <source>Not currently used</source>
            <translation>Derzeit nicht genutzt</translation>
        </message>
        <message>
            <source>Renewal</source>
            <translation>Erneuerung</translation>
        </message>
        <message>
            <source>No dark sets for this camera.</source>
            <translation>Keine Dark-Sätze für diese Kamera.</translation>
        </message>
        <message>
            <source>Dark library</source>
            <translation>Dark-Bibliothek</translation>
        </message>
        <message>
            <source>Questionable calibration series</source>
            <translation>Fragwürdige Kalibrierserien</translation>
        </message>
        <message>
            <source>This deeper check flags series whose measured pixels contradict their FITS type. Nothing is excluded and no file is touched until you confirm it.</source>
            <translation>Diese tiefere Prüfung markiert Serien, deren gemessene Pixel ihrem FITS-Typ widersprechen. Nichts wird ausgeschlossen und keine Datei angefasst, bevor Sie es bestätigen.</translation>
        </message>
        <message>
            <source>Series</source>
            <translation>Serie</translation>
        </message>
        <message>
            <source>State</source>
            <translation>Zustand</translation>
        </message>
        <message>
            <source>Excluded</source>
            <translation>Ausgeschlossen</translation>
        </message>
        <message>
            <source>Counted</source>
            <translation>Gezählt</translation>
        </message>
        <message>
            <source>Finding</source>
            <translation>Befund</translation>
        </message>
        <message>
            <source>No questionable calibration series found.</source>
            <translation>Keine fragwürdigen Kalibrierserien gefunden.</translation>
        </message>
        <message>
            <source>Confirm as unusable</source>
            <translation>Als unbrauchbar bestätigen</translation>
        </message>
        <message>
            <source>Count it again</source>
            <translation>Wieder zählen</translation>
        </message>
        <message>
            <source>Checks</source>
            <translation>Prüfungen</translation>
        </message>
        <message>
            <source>Unknown camera</source>
            <translation>Unbekannte Kamera</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>Projects without darks</source>
            <translation>Projekte ohne Darks</translation>
        </message>
        <message>
            <source>This series will stop counting as calibration. No file is moved or deleted, and this can be taken back.</source>
            <translation>Diese Serie zählt nicht mehr als Kalibrierung. Keine Datei wird verschoben oder gelöscht, und das lässt sich zurücknehmen.</translation>
        </message>
        <message>
            <source>The series was not changed</source>
            <translation>Die Serie wurde nicht geändert</translation>
        </message>
        <message>
            <source>Either route calibrates these lights: {bias}, {dark_flats}.</source>
            <translation>Jeder der beiden Wege kalibriert diese Lights: {bias}, {dark_flats}.</translation>
        </message>
        <message>
            <source>{bias}. No flats matched, so dark flats are not needed.</source>
            <translation>{bias}. Es passte kein Flat, daher werden keine Darkflats gebraucht.</translation>
        </message>
        <message>
            <source>{projects} · {configurations} · {integration}</source>
            <translation>{projects} · {configurations} · {integration}</translation>
        </message>
        <message numerus="yes">
            <source>%Ln matching bias frame(s)</source>
            <translation>
                <numerusform>%Ln passendes Bias-Bild</numerusform>
                <numerusform>%Ln passende Bias-Bilder</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln matching dark flat(s)</source>
            <translation>
                <numerusform>%Ln passender Darkflat</numerusform>
                <numerusform>%Ln passende Darkflats</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln camera(s) in the light archive</source>
            <translation>
                <numerusform>%Ln Kamera im Light-Archiv</numerusform>
                <numerusform>%Ln Kameras im Light-Archiv</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln capture configuration(s)</source>
            <translation>
                <numerusform>%Ln Aufnahmekonfiguration</numerusform>
                <numerusform>%Ln Aufnahmekonfigurationen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{complete}/%Ln project(s) covered · {integration}</source>
            <translation>
                <numerusform>{complete}/%Ln Projekt abgedeckt · {integration}</numerusform>
                <numerusform>{complete}/%Ln Projekte abgedeckt · {integration}</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>CameraHeaderValues</name>
        <message>
            <source>Resolution (NAXIS1/2)</source>
            <translation>Auflösung (NAXIS1/2)</translation>
        </message>
        <message>
            <source>{a} × {b} px</source>
            <translation>{a} × {b} px</translation>
        </message>
        <message>
            <source>{size} µm</source>
            <translation>{size} µm</translation>
        </message>
        <message>
            <source>Pixel size (XPIXSZ)</source>
            <translation>Pixelgröße (XPIXSZ)</translation>
        </message>
        <message>
            <source>Binning (XBINNING/YBINNING)</source>
            <translation>Binning (XBINNING/YBINNING)</translation>
        </message>
        <message>
            <source>Bayer pattern (BAYERPAT)</source>
            <translation>Bayer-Muster (BAYERPAT)</translation>
        </message>
        <message>
            <source>Readout mode (READMODE)</source>
            <translation>Auslesemodus (READMODE)</translation>
        </message>
    </context>
    <context>
        <name>CaptureGoalRow</name>
        <message>
            <source>Signal goal</source>
            <translation>Signalziel</translation>
        </message>
        <message>
            <source>Filter goal</source>
            <translation>Filterziel</translation>
        </message>
        <message>
            <source>Goal reached</source>
            <translation>Ziel erreicht</translation>
        </message>
        <message>
            <source>%1 remaining</source>
            <translation>noch %1</translation>
        </message>
        <message numerus="yes">
            <source>%1/%Ln frame(s)</source>
            <translation>
                <numerusform>%1/%Ln Aufnahme</numerusform>
                <numerusform>%1/%Ln Aufnahmen</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>CaptureGoalsEditor</name>
        <message>
            <source>Capture goals</source>
            <translation>Aufnahmeziele</translation>
        </message>
        <message>
            <source>Choose the filters or signals that define completion. Only kept light frames advance the plan.</source>
            <translation>Wählen Sie die Filter oder Signale, an denen sich die Fertigstellung bemisst. Nur behaltene Lights bringen den Plan voran.</translation>
        </message>
        <message>
            <source>No classified filters or signals are available yet.</source>
            <translation>Noch keine eingeordneten Filter oder Signale vorhanden.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Save goals</source>
            <translation>Ziele speichern</translation>
        </message>
        <message>
            <source>Include this target</source>
            <translation>Dieses Ziel aufnehmen</translation>
        </message>
        <message>
            <source>Signal</source>
            <translation>Signal</translation>
        </message>
        <message>
            <source>Filter</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>no exposure recorded yet</source>
            <translation>noch keine Belichtung erfasst</translation>
        </message>
        <message>
            <source>≈ %1 lights at %2 s</source>
            <translation>≈ %1 Lights zu %2 s</translation>
        </message>
    </context>
    <context>
        <name>CapturePlanBlock</name>
        <message>
            <source>Capture plan</source>
            <translation>Aufnahmeplan</translation>
        </message>
        <message>
            <source>Set goals</source>
            <translation>Ziele festlegen</translation>
        </message>
        <message>
            <source>Plan next night</source>
            <translation>Nächste Nacht planen</translation>
        </message>
        <message>
            <source>No acquisition target is defined yet. Set the desired integration for the signals or filters that should complete this project.</source>
            <translation>Noch ist kein Aufnahmeziel festgelegt. Legen Sie die gewünschte Integration für die Signale oder Filter fest, die dieses Projekt abschließen sollen.</translation>
        </message>
        <message numerus="yes">
            <source>Capture plan complete · all %Ln goal(s) reached</source>
            <translation>
                <numerusform>Aufnahmeplan erfüllt · %Ln Ziel erreicht</numerusform>
                <numerusform>Aufnahmeplan erfüllt · alle %Ln Ziele erreicht</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Bild</numerusform>
                <numerusform>%Ln Bilder</numerusform>
            </translation>
        </message>
        <message>
            <source>Current gap: {label} · {remaining} remaining</source>
            <translation>Aktuelle Lücke: {label} · noch {remaining}</translation>
        </message>
        <message>
            <source>Close editor</source>
            <translation>Editor schließen</translation>
        </message>
        <message>
            <source>Edit goals</source>
            <translation>Ziele bearbeiten</translation>
        </message>
    </context>
    <context>
        <name>ColorButton</name>
        <message>
            <source>Choose colour</source>
            <translation>Farbe wählen</translation>
        </message>
    </context>
    <context>
        <name>ComputationReadinessBoard</name>
        <message>
            <source>Window assessment</source>
            <translation>Fensterbewertung</translation>
        </message>
        <message>
            <source>Planning the next night</source>
            <translation>Planung der nächsten Nacht</translation>
        </message>
        <message>
            <source>Calibration matching</source>
            <translation>Kalibrierungszuordnung</translation>
        </message>
        <message>
            <source>Field preview</source>
            <translation>Feldvorschau</translation>
        </message>
        <message>
            <source>observing site</source>
            <translation>Beobachtungsort</translation>
        </message>
        <message>
            <source>sky brightness</source>
            <translation>Himmelshelligkeit</translation>
        </message>
        <message>
            <source>target position</source>
            <translation>Zielposition</translation>
        </message>
        <message>
            <source>filter description</source>
            <translation>Filterbeschreibung</translation>
        </message>
        <message>
            <source>acquisition goals</source>
            <translation>Aufnahmeziele</translation>
        </message>
        <message>
            <source>a filter per goal</source>
            <translation>ein Filter je Ziel</translation>
        </message>
        <message>
            <source>exposure time</source>
            <translation>Belichtungszeit</translation>
        </message>
        <message>
            <source>camera settings</source>
            <translation>Kameraeinstellungen</translation>
        </message>
        <message>
            <source>field centre</source>
            <translation>Feldmitte</translation>
        </message>
        <message>
            <source>focal length</source>
            <translation>Brennweite</translation>
        </message>
        <message>
            <source>pixel size</source>
            <translation>Pixelgröße</translation>
        </message>
        <message>
            <source>sensor dimensions</source>
            <translation>Sensorabmessungen</translation>
        </message>
        <message>
            <source>confirmed</source>
            <translation>bestätigt</translation>
        </message>
        <message>
            <source>from the frames</source>
            <translation>aus den Aufnahmen</translation>
        </message>
        <message>
            <source>measured</source>
            <translation>gemessen</translation>
        </message>
        <message>
            <source>from the Bortle class</source>
            <translation>aus der Bortle-Klasse</translation>
        </message>
        <message>
            <source>Set goals</source>
            <translation>Ziele festlegen</translation>
        </message>
        <message>
            <source>Open sites</source>
            <translation>Orte öffnen</translation>
        </message>
        <message>
            <source>Describe filters</source>
            <translation>Filter beschreiben</translation>
        </message>
        <message>
            <source>Open target and field</source>
            <translation>Ziel und Feld öffnen</translation>
        </message>
        <message>
            <source>Computation parameters</source>
            <translation>Rechengrundlagen</translation>
        </message>
        <message>
            <source>Which entered parameters each computation of this project rests on. A missing one is the reason a figure below is absent.</source>
            <translation>Auf welchen eingegebenen Werten jede Berechnung dieses Projekts beruht. Fehlt einer, fehlt deshalb weiter unten eine Kennzahl.</translation>
        </message>
        <message>
            <source>%1 of %2 ready</source>
            <translation>%1 von %2 bereit</translation>
        </message>
        <message>
            <source>Missing: %1</source>
            <translation>Es fehlt: %1</translation>
        </message>
        <message>
            <source>Every parameter is entered.</source>
            <translation>Alle Werte sind eingetragen.</translation>
        </message>
        <message>
            <source>Ready</source>
            <translation>Bereit</translation>
        </message>
        <message>
            <source>Incomplete</source>
            <translation>Unvollständig</translation>
        </message>
        <message>
            <source>no position recorded</source>
            <translation>keine Position aufgezeichnet</translation>
        </message>
        <message>
            <source>N</source>
            <translation>N</translation>
        </message>
        <message>
            <source>S</source>
            <translation>S</translation>
        </message>
        <message>
            <source>E</source>
            <translation>O</translation>
        </message>
        <message>
            <source>W</source>
            <translation>W</translation>
        </message>
        <message numerus="yes">
            <source>%n more place(s)</source>
            <translation>
                <numerusform>%n weiterer Ort</numerusform>
                <numerusform>%n weitere Orte</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln capture block(s) without an observing site, taken at {places}</source>
            <translation>
                <numerusform>%Ln Aufnahmeblock ohne Beobachtungsort, aufgenommen bei {places}</numerusform>
                <numerusform>%Ln Aufnahmeblöcke ohne Beobachtungsort, aufgenommen bei {places}</numerusform>
            </translation>
        </message>
        <message>
            <source>; the others are at {sites}</source>
            <translation>; die übrigen liegen bei {sites}</translation>
        </message>
    </context>
    <context>
        <name>DashboardPage</name>
        <message>
            <source>Overview</source>
            <translation>Übersicht</translation>
        </message>
        <message>
            <source>Nights: {count}</source>
            <translation>Nächte: {count}</translation>
        </message>
        <message>
            <source>Lights: {count}</source>
            <translation>Lights: {count}</translation>
        </message>
        <message>
            <source>Reading the archive…</source>
            <translation>Das Archiv wird gelesen…</translation>
        </message>
        <message>
            <source>Your archive</source>
            <translation>Ihr Archiv</translation>
        </message>
        <message>
            <source>Read a capture folder…</source>
            <translation>Aufnahmeordner einlesen…</translation>
        </message>
        <message>
            <source>At a glance</source>
            <translation>Auf einen Blick</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>Frames</source>
            <translation>Bilder</translation>
        </message>
        <message>
            <source>Lights</source>
            <translation>Lights</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>Archive size</source>
            <translation>Archivgröße</translation>
        </message>
        <message>
            <source>Nights under the stars</source>
            <translation>Nächte unter den Sternen</translation>
        </message>
        <message>
            <source>Your observing rhythm across the year. Colour intensity represents the captured integration time; select another year to look back.</source>
            <translation>Ihr Beobachtungsrhythmus über das Jahr. Die Farbstärke zeigt die aufgenommene Integrationszeit; wählen Sie ein anderes Jahr, um zurückzublicken.</translation>
        </message>
        <message>
            <source>Year in review</source>
            <translation>Jahresrückblick</translation>
        </message>
        <message>
            <source>Needs your attention</source>
            <translation>Braucht Ihre Aufmerksamkeit</translation>
        </message>
        <message>
            <source>Unassigned capture blocks</source>
            <translation>Nicht zugeordnete Aufnahmeblöcke</translation>
        </message>
        <message>
            <source>Assign capture blocks</source>
            <translation>Aufnahmeblöcke zuordnen</translation>
        </message>
        <message>
            <source>Subframes awaiting analysis</source>
            <translation>Einzelbilder ohne Bewertung</translation>
        </message>
        <message>
            <source>Open projects</source>
            <translation>Projekte öffnen</translation>
        </message>
        <message>
            <source>Projects with one copy</source>
            <translation>Projekte mit nur einer Kopie</translation>
        </message>
        <message>
            <source>Review storage</source>
            <translation>Speicherorte prüfen</translation>
        </message>
        <message>
            <source>Checking archive…</source>
            <translation>Archiv wird geprüft…</translation>
        </message>
        <message>
            <source>The archive overview is loading…</source>
            <translation>Die Archivübersicht wird geladen…</translation>
        </message>
        <message>
            <source>No capture folder has been read yet.</source>
            <translation>Es wurde noch kein Aufnahmeordner eingelesen.</translation>
        </message>
        <message>
            <source>One capture folder, last read {when}.</source>
            <translation>Ein Aufnahmeordner, zuletzt gelesen {when}.</translation>
        </message>
        <message>
            <source>Capture blocks still without a project, a setup or a site.</source>
            <translation>Aufnahmeblöcke noch ohne Projekt, Setup oder Standort.</translation>
        </message>
        <message>
            <source>Every capture block has a project, a setup and a site.</source>
            <translation>Jeder Aufnahmeblock hat ein Projekt, ein Setup und einen Standort.</translation>
        </message>
        <message>
            <source>Lights judged neither by the model nor by hand yet.</source>
            <translation>Lights, die weder das Modell noch eine Entscheidung von Hand bewertet hat.</translation>
        </message>
        <message>
            <source>Every light has been judged, by the model or by hand.</source>
            <translation>Jedes Light ist bewertet, vom Modell oder von Hand.</translation>
        </message>
        <message>
            <source>Projects are known on only one storage location.</source>
            <translation>Projekte liegen nur auf einem Speicherort.</translation>
        </message>
        <message>
            <source>Every project is present on multiple storage locations.</source>
            <translation>Jedes Projekt liegt auf mehreren Speicherorten.</translation>
        </message>
        <message>
            <source>Your archive is empty. Import a capture folder to create the first session; the original files stay exactly where they are.</source>
            <translation>Ihr Archiv ist leer. Lesen Sie einen Aufnahmeordner ein, um die erste Sitzung anzulegen; die Originaldateien bleiben genau dort, wo sie sind.</translation>
        </message>
        <message>
            <source>{year} in review</source>
            <translation>Rückblick auf {year}</translation>
        </message>
        <message>
            <source>Used nights</source>
            <translation>Genutzte Nächte</translation>
        </message>
        <message>
            <source>Average / night</source>
            <translation>Durchschnitt / Nacht</translation>
        </message>
        <message>
            <source>There are no projects yet.</source>
            <translation>Es gibt noch keine Projekte.</translation>
        </message>
        <message>
            <source>No project holds raw frames yet.</source>
            <translation>Noch kein Projekt enthält Rohaufnahmen.</translation>
        </message>
        <message>
            <source>Nights with raw science lights. A night of calibration frames or test exposures alone is not counted here; the File browser counts the night of every file it lists.</source>
            <translation>Nächte mit Roh-Lights. Eine Nacht nur mit Kalibrierbildern oder Testaufnahmen zählt hier nicht; der Dateibrowser zählt die Nacht jeder Datei, die er listet.</translation>
        </message>
        <message>
            <source>Nights with lights</source>
            <translation>Nächte mit Lights</translation>
        </message>
        <message>
            <source>Archive ready: {projects} and {sessions}. KELDARY only catalogues the source files until you explicitly run an organisation or quarantine operation.</source>
            <translation>Archiv bereit: {projects} und {sessions}. KELDARY katalogisiert die Quelldateien nur, bis Sie ausdrücklich ein Ordnen oder eine Quarantäne ausführen.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln Projekt</numerusform>
                <numerusform>%Ln Projekte</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln observing session(s)</source>
            <translation>
                <numerusform>%Ln Beobachtungssitzung</numerusform>
                <numerusform>%Ln Beobachtungssitzungen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln capture folder(s), last read {when}.</source>
            <translation>
                <numerusform>%Ln Aufnahmeordner, zuletzt gelesen {when}.</numerusform>
                <numerusform>%Ln Aufnahmeordner, zuletzt gelesen {when}.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>DriveGone</name>
        <message>
            <source>One more file was copied whole onto the drive as it went away; it is counted once the drive is back.</source>
            <translation>Eine weitere Datei wurde vollständig auf das Laufwerk kopiert, als es verschwand; sie wird gezählt, sobald das Laufwerk wieder da ist.</translation>
        </message>
    </context>
    <context>
        <name>DuplicatesTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Datei bleibt für den nächsten Lauf.</numerusform>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Dateien bleiben für den nächsten Lauf.</numerusform>
            </translation>
        </message>
        <message>
            <source>Clear out duplicates</source>
            <translation>Duplikate aufräumen</translation>
        </message>
        <message>
            <source>Move the surplus copies of files the archive holds twice on one volume to a folder you choose. The first copy of every file stays; nothing is deleted.</source>
            <translation>Die überzähligen Kopien von Dateien, die das Archiv auf einem Laufwerk doppelt hält, in einen Ordner Ihrer Wahl verschieben. Die erste Kopie jeder Datei bleibt; nichts wird gelöscht.</translation>
        </message>
        <message>
            <source>What the archive holds twice</source>
            <translation>Was das Archiv doppelt hält</translation>
        </message>
        <message>
            <source>Where the surplus copies go</source>
            <translation>Wohin die überzähligen Kopien kommen</translation>
        </message>
        <message>
            <source>Files the archive holds twice on one volume</source>
            <translation>Dateien, die das Archiv auf einem Laufwerk doppelt hält</translation>
        </message>
        <message>
            <source>A group is the identical file - same content hash - more than once on the same volume. The copy shown is the one that stays; every copy beyond it can move.</source>
            <translation>Eine Gruppe ist dieselbe Datei - gleicher Inhalts-Hash - mehr als einmal auf demselben Laufwerk. Die gezeigte Kopie bleibt; jede weitere kann verschoben werden.</translation>
        </message>
        <message>
            <source>The copy that stays</source>
            <translation>Die Kopie, die bleibt</translation>
        </message>
        <message>
            <source>Volume</source>
            <translation>Laufwerk</translation>
        </message>
        <message>
            <source>Copies</source>
            <translation>Kopien</translation>
        </message>
        <message>
            <source>Can be freed</source>
            <translation>Freizugeben</translation>
        </message>
        <message>
            <source>No duplicates</source>
            <translation>Keine Duplikate</translation>
        </message>
        <message>
            <source>Every file on a volume is the only copy of itself there.</source>
            <translation>Jede Datei auf einem Laufwerk ist dort die einzige Kopie ihrer selbst.</translation>
        </message>
        <message>
            <source>Duplicate groups</source>
            <translation>Duplikatgruppen</translation>
        </message>
        <message>
            <source>Surplus copies</source>
            <translation>Überzählige Kopien</translation>
        </message>
        <message>
            <source>Space accounted</source>
            <translation>Erfasster Platz</translation>
        </message>
        <message>
            <source>On volumes</source>
            <translation>Auf Laufwerken</translation>
        </message>
        <message>
            <source>Where should the surplus copies go?</source>
            <translation>Wohin sollen die überzähligen Kopien?</translation>
        </message>
        <message>
            <source>Choose a folder on another volume to actually free the archive drive. A folder on the same drive tidies the archive but gives no space back.</source>
            <translation>Wählen Sie einen Ordner auf einem anderen Laufwerk, um das Archivlaufwerk wirklich zu entlasten. Ein Ordner auf demselben Laufwerk räumt das Archiv auf, gibt aber keinen Platz frei.</translation>
        </message>
        <message>
            <source>Where the surplus copies should be parked</source>
            <translation>Wo die überzähligen Kopien abgelegt werden sollen</translation>
        </message>
        <message>
            <source>Nothing is deleted. The copies keep their place in the catalogue at their new location, and the move is recorded so it can be undone.</source>
            <translation>Nichts wird gelöscht. Die Kopien behalten ihren Platz im Katalog an ihrem neuen Ort, und die Verschiebung wird festgehalten, damit sie rückgängig gemacht werden kann.</translation>
        </message>
        <message>
            <source>Total size</source>
            <translation>Gesamtgröße</translation>
        </message>
        <message>
            <source>Groups</source>
            <translation>Gruppen</translation>
        </message>
        <message>
            <source>Frees the archive</source>
            <translation>Entlastet das Archiv</translation>
        </message>
        <message>
            <source>The destination is inside a folder KELDARY scans, so the copies would be read straight back in. Choose one outside it.</source>
            <translation>Das Ziel liegt in einem Ordner, den KELDARY einliest; die Kopien würden sofort wieder eingelesen. Wählen Sie einen Ordner außerhalb.</translation>
        </message>
        <message>
            <source>The destination is on the same drive as the copies, so this tidies the archive but gives its volume no space back.</source>
            <translation>Das Ziel liegt auf demselben Laufwerk wie die Kopien; das räumt das Archiv auf, gibt seinem Laufwerk aber keinen Platz frei.</translation>
        </message>
        <message>
            <source>Checked. The first copy of every file stays exactly where it is, nothing is deleted, and this move can be undone.</source>
            <translation>Geprüft. Die erste Kopie jeder Datei bleibt genau, wo sie ist, nichts wird gelöscht, und diese Verschiebung lässt sich rückgängig machen.</translation>
        </message>
        <message>
            <source>Moving surplus copies…</source>
            <translation>Überzählige Kopien werden verschoben…</translation>
        </message>
        <message>
            <source>Finding</source>
            <translation>Fund</translation>
        </message>
        <message>
            <source>Destination</source>
            <translation>Ziel</translation>
        </message>
        <message>
            <source>Summary</source>
            <translation>Übersicht</translation>
        </message>
        <message>
            <source>Check, then move</source>
            <translation>Prüfen, dann verschieben</translation>
        </message>
        <message>
            <source>All</source>
            <translation>Alle</translation>
        </message>
        <message>
            <source>None</source>
            <translation>Keine</translation>
        </message>
        <message>
            <source>Browse…</source>
            <translation>Durchsuchen…</translation>
        </message>
        <message>
            <source>File</source>
            <translation>Datei</translation>
        </message>
        <message>
            <source>Goes to</source>
            <translation>Kommt nach</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Größe</translation>
        </message>
        <message>
            <source>Note</source>
            <translation>Hinweis</translation>
        </message>
        <message>
            <source>Nothing planned yet</source>
            <translation>Noch nichts geplant</translation>
        </message>
        <message>
            <source>Nothing selected yet.</source>
            <translation>Noch nichts ausgewählt.</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Weiter</translation>
        </message>
        <message>
            <source>Check the plan</source>
            <translation>Plan prüfen</translation>
        </message>
        <message>
            <source>Moving…</source>
            <translation>Wird verschoben…</translation>
        </message>
        <message>
            <source>Move the copies</source>
            <translation>Kopien verschieben</translation>
        </message>
        <message>
            <source>Working out what would move…</source>
            <translation>Es wird ermittelt, was verschoben würde…</translation>
        </message>
        <message>
            <source>Working out the move…</source>
            <translation>Die Verschiebung wird ermittelt…</translation>
        </message>
        <message>
            <source>{needed} are needed and {free} are free at the destination.</source>
            <translation>Am Ziel werden {needed} gebraucht, frei sind {free}.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) cannot be moved: {reason}</source>
            <translation>
                <numerusform>%Ln Datei kann nicht verschoben werden: {reason}</numerusform>
                <numerusform>%Ln Dateien können nicht verschoben werden: {reason}</numerusform>
            </translation>
        </message>
        <message>
            <source>There is nothing to move to this destination.</source>
            <translation>In dieses Ziel ist nichts zu verschieben.</translation>
        </message>
        <message>
            <source>yes</source>
            <translation>ja</translation>
        </message>
        <message>
            <source>no</source>
            <translation>nein</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>Dateien</translation>
        </message>
        <message>
            <source>The move could not be worked out.</source>
            <translation>Die Verschiebung konnte nicht ermittelt werden.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) moved. Recorded in {name}.</source>
            <translation>
                <numerusform>%Ln Datei verschoben. Festgehalten in {name}.</numerusform>
                <numerusform>%Ln Dateien verschoben. Festgehalten in {name}.</numerusform>
            </translation>
        </message>
        <message>
            <source>{count} could not be moved; each is listed below with why.</source>
            <translation>{count} konnten nicht verschoben werden; jede steht unten mit dem Grund.</translation>
        </message>
        <message>
            <source>Files that could not be moved</source>
            <translation>Dateien, die nicht verschoben werden konnten</translation>
        </message>
        <message>
            <source>Not moved, because</source>
            <translation>Nicht verschoben, weil</translation>
        </message>
        <message>
            <source>The catalogue was busy, so it still shows the old places; it is brought up to date at the next start or run.</source>
            <translation>Der Katalog war belegt und zeigt noch die alten Orte; er wird beim nächsten Start oder Lauf nachgeführt.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) ({size}) into {root}.</source>
            <translation>
                <numerusform>%Ln Datei ({size}) nach {root}.</numerusform>
                <numerusform>%Ln Dateien ({size}) nach {root}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln group(s) selected: {files}, {size}.</source>
            <translation>
                <numerusform>%Ln Gruppe ausgewählt: {files}, {size}.</numerusform>
                <numerusform>%Ln Gruppen ausgewählt: {files}, {size}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln surplus copy(ies)</source>
            <translation>
                <numerusform>%Ln überzählige Kopie</numerusform>
                <numerusform>%Ln überzählige Kopien</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>EquipmentBrowser</name>
        <message numerus="yes">
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln Sitzung</numerusform>
                <numerusform>%Ln Sitzungen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Bild</numerusform>
                <numerusform>%Ln Bilder</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s)</source>
            <translation>
                <numerusform>%Ln Light</numerusform>
                <numerusform>%Ln Lights</numerusform>
            </translation>
        </message>
        <message>
            <source>mount?</source>
            <translation>Montierung?</translation>
        </message>
        <message>
            <source>Equipment</source>
            <translation>Ausrüstung</translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln Projekt</numerusform>
                <numerusform>%Ln Projekte</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>EquipmentDetail</name>
        <message>
            <source>Nothing selected</source>
            <translation>Nichts ausgewählt</translation>
        </message>
        <message>
            <source>Pick a setup, a telescope, a camera or a filter on the left to see how it is used.</source>
            <translation>Wählen Sie links ein Setup, ein Teleskop, eine Kamera oder einen Filter, um zu sehen, wie es verwendet wird.</translation>
        </message>
        <message>
            <source>named rig</source>
            <translation>benannte Ausrüstung</translation>
        </message>
        <message>
            <source>Edit setup…</source>
            <translation>Setup bearbeiten…</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Löschen</translation>
        </message>
        <message>
            <source>Use in the archive</source>
            <translation>Verwendung im Archiv</translation>
        </message>
        <message>
            <source>Sessions</source>
            <translation>Sitzungen</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>What it is made of</source>
            <translation>Woraus es besteht</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Telescope / optic</source>
            <translation>Teleskop / Optik</translation>
        </message>
        <message>
            <source>Sensor</source>
            <translation>Sensor</translation>
        </message>
        <message>
            <source>confirmed name</source>
            <translation>bestätigter Name</translation>
        </message>
        <message>
            <source>header spelling, not confirmed</source>
            <translation>Schreibweise aus dem Header, nicht bestätigt</translation>
        </message>
        <message>
            <source>Confirm name…</source>
            <translation>Namen bestätigen…</translation>
        </message>
        <message>
            <source>Take confirmation back</source>
            <translation>Bestätigung zurücknehmen</translation>
        </message>
        <message>
            <source>Merge…</source>
            <translation>Zusammenführen…</translation>
        </message>
        <message>
            <source>Looks like a near miss for “{name}”, which is already confirmed for another spelling in this archive.</source>
            <translation>Sieht aus wie eine knapp verfehlte Schreibweise von „{name}“, das in diesem Archiv schon für eine andere Schreibweise bestätigt ist.</translation>
        </message>
        <message>
            <source>This looks like a mount rather than a telescope. Capture software writes the mount into TELESCOP, and what the telescope actually was is not in the file.</source>
            <translation>Das sieht eher nach einer Montierung als nach einem Teleskop aus. Aufnahmesoftware schreibt die Montierung in TELESCOP, und welches Teleskop tatsächlich verwendet wurde, steht nicht in der Datei.</translation>
        </message>
        <message>
            <source>Nothing in the archive suggests a name for this one.</source>
            <translation>Nichts im Archiv legt hierfür einen Namen nahe.</translation>
        </message>
        <message>
            <source>Frames</source>
            <translation>Bilder</translation>
        </message>
        <message>
            <source>Lights</source>
            <translation>Lights</translation>
        </message>
        <message>
            <source>Known from FITS headers</source>
            <translation>Aus FITS-Headern bekannt</translation>
        </message>
        <message>
            <source>No camera details were found in the FITS headers.</source>
            <translation>In den FITS-Headern wurden keine Kameradetails gefunden.</translation>
        </message>
        <message>
            <source>Values recorded for this camera across the archive. More than one value means that different capture modes or image sizes occur.</source>
            <translation>Werte, die für diese Kamera im ganzen Archiv aufgezeichnet wurden. Mehr als ein Wert bedeutet, dass verschiedene Aufnahmemodi oder Bildgrößen vorkommen.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Bild</numerusform>
                <numerusform>%Ln Bilder</numerusform>
            </translation>
        </message>
        <message>
            <source>Spellings in the headers</source>
            <translation>Schreibweisen in den Headern</translation>
        </message>
        <message>
            <source>This name occurs in no frame header.</source>
            <translation>Dieser Name kommt in keinem Bild-Header vor.</translation>
        </message>
        <message>
            <source>Every string in the archive that is filed under this name.</source>
            <translation>Jede Zeichenkette im Archiv, die unter diesem Namen geführt wird.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln Sitzung</numerusform>
                <numerusform>%Ln Sitzungen</numerusform>
            </translation>
        </message>
        <message>
            <source>Setups using it</source>
            <translation>Setups, die es verwenden</translation>
        </message>
        <message>
            <source>No named setup uses this component yet.</source>
            <translation>Noch kein benanntes Setup verwendet diese Komponente.</translation>
        </message>
        <message>
            <source>described</source>
            <translation>beschrieben</translation>
        </message>
        <message>
            <source>not described yet</source>
            <translation>noch nicht beschrieben</translation>
        </message>
        <message>
            <source>Describe filter…</source>
            <translation>Filter beschreiben…</translation>
        </message>
        <message>
            <source>Until this filter is described, no frame taken through it can be assessed against its own line.</source>
            <translation>Solange dieser Filter nicht beschrieben ist, kann kein damit aufgenommenes Bild an seiner eigenen Linie bewertet werden.</translation>
        </message>
        <message>
            <source>Name in header</source>
            <translation>Name im Header</translation>
        </message>
        <message>
            <source>Passes</source>
            <translation>Lässt durch</translation>
        </message>
        <message>
            <source>Effective width</source>
            <translation>Effektive Breite</translation>
        </message>
        <message>
            <source>{width} nm</source>
            <translation>{width} nm</translation>
        </message>
        <message>
            <source>What it passes</source>
            <translation>Was er durchlässt</translation>
        </message>
        <message>
            <source>This filter occurs in no frame header.</source>
            <translation>Dieser Filter kommt in keinem Bild-Header vor.</translation>
        </message>
        <message>
            <source>Every filter string filed under this component.</source>
            <translation>Jede Filterbezeichnung, die unter dieser Komponente geführt wird.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln Projekt</numerusform>
                <numerusform>%Ln Projekte</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>EquipmentDialog</name>
        <message>
            <source>Telescope</source>
            <translation>Teleskop</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Mount</source>
            <translation>Montierung</translation>
        </message>
        <message>
            <source>Accessory</source>
            <translation>Zubehör</translation>
        </message>
        <message>
            <source>{kind} name</source>
            <translation>Name: {kind}</translation>
        </message>
        <message>
            <source>Proposed because it is a near miss for “{name}”, which you have already confirmed for another spelling in this archive.</source>
            <translation>Vorgeschlagen, weil es eine knapp verfehlte Schreibweise von „{name}“ ist, das Sie in diesem Archiv schon für eine andere Schreibweise bestätigt haben.</translation>
        </message>
        <message>
            <source>This looks like a mount rather than a telescope. Capture software writes the mount into TELESCOP, and what the telescope actually was is not in the file — so nothing is proposed here.</source>
            <translation>Das sieht eher nach einer Montierung als nach einem Teleskop aus. Aufnahmesoftware schreibt die Montierung in TELESCOP, und welches Teleskop tatsächlich verwendet wurde, steht nicht in der Datei – deshalb wird hier nichts vorgeschlagen.</translation>
        </message>
        <message>
            <source>Nothing in the archive suggests a name for this one.</source>
            <translation>Nichts im Archiv legt hierfür einen Namen nahe.</translation>
        </message>
        <message>
            <source>the name this should be filed under</source>
            <translation>der Name, unter dem es geführt werden soll</translation>
        </message>
        <message>
            <source>note, optional</source>
            <translation>Notiz, optional</translation>
        </message>
        <message numerus="yes">
            <source>{frames}, %Ln of them light(s), across {nights}.</source>
            <translation>
                <numerusform>{frames}, davon %Ln Light, in {nights}.</numerusform>
                <numerusform>{frames}, davon %Ln Lights, in {nights}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Bild</numerusform>
                <numerusform>%Ln Bilder</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln Sitzung</numerusform>
                <numerusform>%Ln Sitzungen</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>EquipmentInventory</name>
        <message>
            <source>Setups</source>
            <translation>Setups</translation>
        </message>
        <message>
            <source>Telescope</source>
            <translation>Teleskop</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Mount</source>
            <translation>Montierung</translation>
        </message>
        <message>
            <source>Accessory</source>
            <translation>Zubehör</translation>
        </message>
        <message>
            <source>Filters</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>broadband</source>
            <translation>Breitband</translation>
        </message>
        <message>
            <source>narrowband</source>
            <translation>Schmalband</translation>
        </message>
        <message>
            <source>dual narrowband</source>
            <translation>Dual-Schmalband</translation>
        </message>
        <message>
            <source>multi narrowband</source>
            <translation>Multi-Schmalband</translation>
        </message>
        <message>
            <source>blocking</source>
            <translation>Sperrfilter</translation>
        </message>
        <message>
            <source>not described yet</source>
            <translation>noch nicht beschrieben</translation>
        </message>
        <message>
            <source>broadband, {width} nm</source>
            <translation>Breitband, {width} nm</translation>
        </message>
        <message>
            <source>no sensor specification</source>
            <translation>keine Sensorangaben</translation>
        </message>
        <message>
            <source>{width} × {height} px, {pixel} µm</source>
            <translation>{width} × {height} px, {pixel} µm</translation>
        </message>
        <message>
            <source>{sensor}, {factor}× focal length</source>
            <translation>{sensor}, {factor}× Brennweite</translation>
        </message>
    </context>
    <context>
        <name>EquipmentPage</name>
        <message>
            <source>Equipment</source>
            <translation>Ausrüstung</translation>
        </message>
        <message>
            <source>Build named imaging setups and keep their cameras, telescopes and filters tidy.</source>
            <translation>Benannte Aufnahme-Setups anlegen und ihre Kameras, Teleskope und Filter in Ordnung halten.</translation>
        </message>
        <message>
            <source>Capture planning</source>
            <translation>Aufnahmeplanung</translation>
        </message>
        <message>
            <source>Add setup…</source>
            <translation>Setup hinzufügen…</translation>
        </message>
        <message>
            <source>Add component…</source>
            <translation>Komponente hinzufügen…</translation>
        </message>
        <message>
            <source>Not saved</source>
            <translation>Nicht gespeichert</translation>
        </message>
        <message>
            <source>Nothing was stored. {reason}</source>
            <translation>Es wurde nichts gespeichert. {reason}</translation>
        </message>
        <message>
            <source>Delete setup?</source>
            <translation>Setup löschen?</translation>
        </message>
        <message>
            <source>Delete {name}? Existing sessions keep their raw camera and telescope information but lose this setup assignment.</source>
            <translation>{name} löschen? Vorhandene Sitzungen behalten ihre Kamera- und Teleskopangaben aus dem Header, verlieren aber diese Setup-Zuordnung.</translation>
        </message>
        <message>
            <source>Add component</source>
            <translation>Komponente hinzufügen</translation>
        </message>
        <message>
            <source>“{raw}” is filed under “{name}”. File it under its own name?</source>
            <translation>„{raw}“ wird unter „{name}“ geführt. Unter seinem eigenen Namen führen?</translation>
        </message>
        <message>
            <source>Merge component</source>
            <translation>Komponente zusammenführen</translation>
        </message>
        <message>
            <source>There is no other component of this type to merge into.</source>
            <translation>Es gibt keine andere Komponente dieser Art, mit der sie zusammengeführt werden könnte.</translation>
        </message>
        <message>
            <source>Merge “{source}” into:</source>
            <translation>„{source}“ zusammenführen mit:</translation>
        </message>
        <message>
            <source>Merge components?</source>
            <translation>Komponenten zusammenführen?</translation>
        </message>
        <message>
            <source>Merge “{source}” into “{target}”? Header values stay unchanged; KELDARY will treat both as one component.</source>
            <translation>„{source}“ mit „{target}“ zusammenführen? Die Header-Werte bleiben unverändert; KELDARY behandelt beide als eine Komponente.</translation>
        </message>
        <message>
            <source>Merge filter</source>
            <translation>Filter zusammenführen</translation>
        </message>
        <message>
            <source>There is no other filter to merge into.</source>
            <translation>Es gibt keinen anderen Filter, mit dem er zusammengeführt werden könnte.</translation>
        </message>
    </context>
    <context>
        <name>FieldPreview</name>
        <message>
            <source>a field centre</source>
            <translation>einen Feldmittelpunkt</translation>
        </message>
        <message>
            <source>a focal length</source>
            <translation>eine Brennweite</translation>
        </message>
        <message>
            <source>a pixel size</source>
            <translation>eine Pixelgröße</translation>
        </message>
        <message>
            <source>the sensor dimensions</source>
            <translation>die Sensorabmessungen</translation>
        </message>
        <message>
            <source>No light frame in this project carries a position, so there is no field centre to draw around.</source>
            <translation>Kein Light-Frame dieses Projekts trägt eine Position, daher gibt es keinen Feldmittelpunkt, um den gezeichnet werden kann.</translation>
        </message>
        <message>
            <source>%1 and %2</source>
            <translation>%1 und %2</translation>
        </message>
        <message>
            <source>The field cannot be drawn without {missing}. Nothing is drawn from an assumed sensor: a rectangle of the wrong size looks exactly like one of the right size.</source>
            <translation>Ohne {missing} lässt sich das Feld nicht zeichnen. Nach einem angenommenen Sensor wird nichts gezeichnet: Ein Rechteck falscher Größe sieht genauso aus wie eines der richtigen.</translation>
        </message>
        <message>
            <source>Aladin sky image loaded</source>
            <translation>Aladin-Himmelsbild geladen</translation>
        </message>
        <message>
            <source>Loading sky image from Aladin…</source>
            <translation>Himmelsbild wird von Aladin geladen…</translation>
        </message>
        <message>
            <source>Aladin sky image unavailable. The field diagram remains available.</source>
            <translation>Aladin-Himmelsbild nicht verfügbar. Die Feldskizze bleibt verfügbar.</translation>
        </message>
        <message>
            <source>Nothing to draw yet.</source>
            <translation>Noch nichts zu zeichnen.</translation>
        </message>
    </context>
    <context>
        <name>FilterDialog</name>
        <message>
            <source>Broadband (L, RGB, no filter)</source>
            <translation>Breitband (L, RGB, ohne Filter)</translation>
        </message>
        <message>
            <source>Narrowband, single line</source>
            <translation>Schmalband, eine Linie</translation>
        </message>
        <message>
            <source>Dual narrowband (two lines in one exposure)</source>
            <translation>Dual-Schmalband (zwei Linien in einer Belichtung)</translation>
        </message>
        <message>
            <source>Multi narrowband (three or more lines)</source>
            <translation>Multi-Schmalband (drei oder mehr Linien)</translation>
        </message>
        <message>
            <source>Blocking only (UV/IR cut, light pollution)</source>
            <translation>Nur Sperrfilter (UV/IR-Sperre, Lichtverschmutzung)</translation>
        </message>
        <message>
            <source>Filter: {name}</source>
            <translation>Filter: {name}</translation>
        </message>
        <message>
            <source>Shown as</source>
            <translation>Angezeigt als</translation>
        </message>
        <message>
            <source>Kind</source>
            <translation>Art</translation>
        </message>
        <message>
            <source>Effective width</source>
            <translation>Effektive Breite</translation>
        </message>
        <message>
            <source>Lines passed</source>
            <translation>Durchgelassene Linien</translation>
        </message>
        <message>
            <source>Prefilled from the manufacturer's published passbands. Check it against the filter you actually own - product lines get revised, and two filters can share a name.</source>
            <translation>Aus den veröffentlichten Durchlassbereichen des Herstellers vorausgefüllt. Prüfen Sie es an Ihrem tatsächlichen Filter – Produktreihen werden überarbeitet, und zwei Filter können denselben Namen tragen.</translation>
        </message>
        <message>
            <source>Prefilled from the filter name. The name is a hint, not a specification - the bandwidth decides which subframes get discarded.</source>
            <translation>Aus dem Filternamen vorausgefüllt. Der Name ist ein Hinweis, keine Spezifikation – die Bandbreite entscheidet, welche Einzelbilder verworfen werden.</translation>
        </message>
        <message>
            <source>The name says nothing usable. Please describe the filter.</source>
            <translation>Der Name sagt nichts Verwertbares. Bitte beschreiben Sie den Filter.</translation>
        </message>
        <message>
            <source>Select at least one line for this kind.</source>
            <translation>Wählen Sie für diese Art mindestens eine Linie.</translation>
        </message>
        <message numerus="yes">
            <source>{frames}, %Ln of them light(s), in {nights}.</source>
            <translation>
                <numerusform>{frames}, davon %Ln Light, in {nights}.</numerusform>
                <numerusform>{frames}, davon %Ln Lights, in {nights}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Bild</numerusform>
                <numerusform>%Ln Bilder</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln session(s)</source>
            <translation>
                <numerusform>%Ln Sitzung</numerusform>
                <numerusform>%Ln Sitzungen</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>FixedAnalysisProfileSelector</name>
        <message>
            <source>Analysis profile</source>
            <translation>Analyseprofil</translation>
        </message>
        <message>
            <source>Apply to</source>
            <translation>Anwenden auf</translation>
        </message>
        <message>
            <source>This night</source>
            <translation>Diese Nacht</translation>
        </message>
        <message>
            <source>Entire project</source>
            <translation>Gesamtes Projekt</translation>
        </message>
        <message>
            <source>Balanced</source>
            <translation>Ausgewogen</translation>
        </message>
        <message>
            <source>Strict</source>
            <translation>Streng</translation>
        </message>
        <message>
            <source>Ha focus</source>
            <translation>Ha-Fokus</translation>
        </message>
        <message>
            <source>Night profile</source>
            <translation>Nachtprofil</translation>
        </message>
        <message>
            <source>O3 focus</source>
            <translation>O3-Fokus</translation>
        </message>
        <message>
            <source>S2 focus</source>
            <translation>S2-Fokus</translation>
        </message>
    </context>
    <context>
        <name>Glossary</name>
        <message>
            <source>Sky Quality Meter: the zenith sky brightness of the site in mag/arcsec², higher meaning darker. About 21.5 is a genuinely dark site, 18 a town centre.</source>
            <translation>Sky Quality Meter: die Himmelshelligkeit des Standorts im Zenit in mag/arcsec²; höhere Werte bedeuten einen dunkleren Himmel. Etwa 21,5 ist ein wirklich dunkler Standort, 18 eine Innenstadt.</translation>
        </message>
        <message>
            <source>ORBEL is the exposure-window model behind the assessment and the planner: for every emission line a filter passes, it works out when on a night exposing through that filter is worthwhile, judges each frame against that window and ranks coming nights. KELDARY plans and judges with the same model, offline: it knows where the sun, the moon and the target are, and it knows nothing whatsoever about the weather.</source>
            <translation>ORBEL ist das Modell der Belichtungsfenster hinter Bewertung und Planung: Für jede Emissionslinie, die ein Filter durchlässt, ermittelt es, wann sich in einer Nacht eine Belichtung durch diesen Filter lohnt, beurteilt jedes Bild an diesem Fenster und ordnet die kommenden Nächte. KELDARY plant und beurteilt mit demselben Modell, offline: Es weiß, wo Sonne, Mond und Zielobjekt stehen, und es weiß rein gar nichts über das Wetter.</translation>
        </message>
        <message>
            <source>A one-to-nine scale of light pollution, 1 being the darkest. Coarser than an SQM reading and used only when none exists.</source>
            <translation>Eine Skala der Lichtverschmutzung von eins bis neun, wobei 1 die dunkelste Stufe ist. Gröber als ein SQM-Messwert und nur verwendet, wenn keiner vorliegt.</translation>
        </message>
        <message>
            <source>H-alpha at 656 nm: the robust hydrogen line, the least affected by moonlight.</source>
            <translation>H-alpha bei 656 nm: die robuste Wasserstofflinie, am wenigsten vom Mondlicht beeinträchtigt.</translation>
        </message>
        <message>
            <source>O III at 500 nm. Blue enough that scattered moonlight hits it about three times as hard as H-alpha, so it is usually the limiting line.</source>
            <translation>O III bei 500 nm. So blau, dass gestreutes Mondlicht sie etwa dreimal so stark trifft wie H-alpha; deshalb ist sie meist die begrenzende Linie.</translation>
        </message>
        <message>
            <source>S II at 672 nm: the faintest of the three lines.</source>
            <translation>S II bei 672 nm: die schwächste der drei Linien.</translation>
        </message>
        <message>
            <source>H-beta at 486 nm: the bluest of the four lines, so the one scattered moonlight reaches hardest of all.</source>
            <translation>H-beta bei 486 nm: die blaueste der vier Linien und damit die, die gestreutes Mondlicht am stärksten trifft.</translation>
        </message>
        <message>
            <source>The broadband channel, measured against the width of the V band.</source>
            <translation>Der Breitbandkanal, gemessen an der Breite des V-Bands.</translation>
        </message>
    </context>
    <context>
        <name>GroupCard</name>
        <message>
            <source>Not assigned</source>
            <translation>Nicht zugeordnet</translation>
        </message>
        <message>
            <source>Will change</source>
            <translation>Wird geändert</translation>
        </message>
        <message>
            <source>Mixed</source>
            <translation>Gemischt</translation>
        </message>
        <message>
            <source>Partly assigned</source>
            <translation>Teilweise zugeordnet</translation>
        </message>
        <message>
            <source>Assigned</source>
            <translation>Zugeordnet</translation>
        </message>
    </context>
    <context>
        <name>Guide</name>
        <message>
            <source>Welcome to KELDARY</source>
            <translation>Willkommen bei KELDARY</translation>
        </message>
        <message>
            <source>KELDARY reads the FITS headers of your archive and turns capture folders into projects, observing nights and capture blocks. Three things are in no header at all, and they are what this guide is about: the rig you exposed with, the place you exposed from, and which of your nights belong to which of the two.</source>
            <translation>KELDARY liest die FITS-Header Ihres Archivs und macht aus Aufnahmeordnern Projekte, Beobachtungsnächte und Aufnahmeblöcke. Drei Dinge stehen in keinem Header, und um sie geht es in dieser Einführung: die Ausrüstung, mit der Sie belichtet haben, der Ort, von dem aus Sie belichtet haben, und welche Ihrer Nächte zu welcher Ausrüstung und welchem Ort gehören.</translation>
        </message>
        <message>
            <source>It takes about a minute. Nothing is changed while it runs, and you can leave at any point.</source>
            <translation>Das dauert etwa eine Minute. Dabei wird nichts verändert, und Sie können jederzeit aufhören.</translation>
        </message>
        <message>
            <source>Read in a capture folder</source>
            <translation>Einen Aufnahmeordner einlesen</translation>
        </message>
        <message>
            <source>Everything starts here. KELDARY reads the header of every FITS file below the folder you choose and writes what it finds into its own catalogue.</source>
            <translation>Hier fängt alles an. KELDARY liest den Header jeder FITS-Datei unterhalb des gewählten Ordners und schreibt, was es findet, in seinen eigenen Katalog.</translation>
        </message>
        <message>
            <source>Your files stay exactly where they are. A scan moves nothing, renames nothing and alters nothing - it only reads.</source>
            <translation>Ihre Dateien bleiben genau dort, wo sie sind. Ein Scan verschiebt nichts, benennt nichts um und verändert nichts – er liest nur.</translation>
        </message>
        <message>
            <source>Describe your setup</source>
            <translation>Ihr Setup beschreiben</translation>
        </message>
        <message>
            <source>A header names a camera and a telescope as two pieces of text. It does not say that they were one rig, and it often gives neither pixel size nor focal length.</source>
            <translation>Ein Header nennt Kamera und Teleskop als zwei getrennte Texte. Er sagt nicht, dass beide eine Ausrüstung bildeten, und oft fehlen Pixelgröße und Brennweite.</translation>
        </message>
        <message>
            <source>A setup is that missing statement: a name for the combination, plus focal length and sensor. Without one KELDARY cannot work out a field of view, and cannot tell two rigs apart within the same night.</source>
            <translation>Ein Setup ist genau diese fehlende Angabe: ein Name für die Kombination, dazu Brennweite und Sensor. Ohne Setup kann KELDARY kein Bildfeld berechnen und zwei Ausrüstungen in derselben Nacht nicht auseinanderhalten.</translation>
        </message>
        <message>
            <source>Describe your observing site</source>
            <translation>Ihren Beobachtungsort beschreiben</translation>
        </message>
        <message>
            <source>Coordinates and sky quality turn a UTC timestamp into a real night: local time, twilight, the altitude of the moon, and the sky background you were actually exposing against.</source>
            <translation>Koordinaten und Himmelsqualität machen aus einem UTC-Zeitstempel eine echte Nacht: Ortszeit, Dämmerung, die Höhe des Mondes und den Himmelshintergrund, gegen den Sie tatsächlich belichtet haben.</translation>
        </message>
        <message>
            <source>This is what the exposure planner and the night assessment work from. A site is described once and then used by every session taken there.</source>
            <translation>Damit arbeiten der Belichtungsplaner und die Nachtbewertung. Ein Ort wird einmal beschrieben und dann von jeder dort aufgenommenen Sitzung verwendet.</translation>
        </message>
        <message>
            <source>Assign sessions to a setup and a site</source>
            <translation>Sitzungen einem Setup und einem Ort zuordnen</translation>
        </message>
        <message>
            <source>A session is what comes out of a scan: one target, one night, one rig, one filter. Which rig and which place is precisely what the header does not say, so it is assigned here.</source>
            <translation>Eine Sitzung ist das, was ein Scan ergibt: ein Ziel, eine Nacht, eine Ausrüstung, ein Filter. Welche Ausrüstung und welcher Ort, sagt der Header gerade nicht – deshalb wird es hier zugeordnet.</translation>
        </message>
        <message>
            <source>Not block by block: one answer per rig and per place, applied to every block that carries it. A night is complete once each of its blocks holds a target, a setup and a site - and only then do local times, moon and sky background hold for it.</source>
            <translation>Nicht Block für Block: eine Antwort je Ausrüstung und je Ort, angewandt auf jeden Block, der sie trägt. Eine Nacht ist vollständig, sobald jeder ihrer Blöcke ein Ziel, ein Setup und einen Ort hat – erst dann stimmen Ortszeiten, Mond und Himmelshintergrund für sie.</translation>
        </message>
        <message>
            <source>What comes out of it</source>
            <translation>Was dabei herauskommt</translation>
        </message>
        <message>
            <source>A project gathers every night of one target: integration time per filter, the field that was covered, which calibration frames fit, and what is still missing.</source>
            <translation>Ein Projekt sammelt alle Nächte eines Ziels: Integrationszeit je Filter, das abgedeckte Feld, welche Kalibrierbilder passen und was noch fehlt.</translation>
        </message>
        <message>
            <source>That is what the three steps above are for. Everything from here on is read off them.</source>
            <translation>Dafür sind die drei Schritte oben da. Alles Weitere wird daraus abgelesen.</translation>
        </message>
        <message>
            <source>You can come back to this</source>
            <translation>Sie können jederzeit hierher zurückkehren</translation>
        </message>
        <message>
            <source>The guide sits in the navigation above Settings, and in the Help menu. It can be reopened as often as you like.</source>
            <translation>Die Einführung finden Sie in der Navigation über den Einstellungen und im Hilfe-Menü. Sie lässt sich beliebig oft wieder öffnen.</translation>
        </message>
        <message>
            <source>Nothing you have seen here has changed anything in your archive.</source>
            <translation>Nichts von dem, was Sie hier gesehen haben, hat etwas an Ihrem Archiv verändert.</translation>
        </message>
    </context>
    <context>
        <name>GuideController</name>
        <message>
            <source>Step {position} of {total}</source>
            <translation>Schritt {position} von {total}</translation>
        </message>
    </context>
    <context>
        <name>HygienePage</name>
        <message>
            <source>Data hygiene</source>
            <translation>Datenhygiene</translation>
        </message>
        <message>
            <source>Findings in the archive that are not capture material: edited exports, files held twice on one volume, XISF the catalogue never opened, frames the scanner could not read or found cut short, calibrators outside the shared pool. Nothing here is changed.</source>
            <translation>Befunde im Archiv, die kein Aufnahmematerial sind: bearbeitete Exporte, doppelt auf einem Datenträger liegende Dateien, nie geöffnete XISF-Dateien, Bilder, die der Scanner nicht lesen konnte oder unvollständig fand, und Kalibrierbilder außerhalb des gemeinsamen Pools. Hier wird nichts verändert.</translation>
        </message>
        <message>
            <source>Data management</source>
            <translation>Datenverwaltung</translation>
        </message>
        <message>
            <source>Finding</source>
            <translation>Befund</translation>
        </message>
        <message>
            <source>Volume</source>
            <translation>Datenträger</translation>
        </message>
        <message>
            <source>Path</source>
            <translation>Pfad</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Größe</translation>
        </message>
        <message>
            <source>Why</source>
            <translation>Warum</translation>
        </message>
        <message>
            <source>Nothing to find. The archive holds capture material only.</source>
            <translation>Nichts gefunden. Das Archiv enthält nur Aufnahmematerial.</translation>
        </message>
        <message>
            <source>Show in file manager</source>
            <translation>Im Dateimanager zeigen</translation>
        </message>
        <message>
            <source>Findings</source>
            <translation>Befunde</translation>
        </message>
        <message>
            <source>Space accounted</source>
            <translation>Erfasster Speicherplatz</translation>
        </message>
        <message>
            <source>Edited FITS</source>
            <translation>Bearbeitete FITS</translation>
        </message>
        <message>
            <source>Duplicates</source>
            <translation>Duplikate</translation>
        </message>
        <message>
            <source>Unreadable FITS</source>
            <translation>Unlesbare FITS</translation>
        </message>
        <message>
            <source>Incomplete FITS</source>
            <translation>Unvollständige FITS</translation>
        </message>
        <message>
            <source>Outside pool</source>
            <translation>Außerhalb des Pools</translation>
        </message>
        <message>
            <source>XISF</source>
            <translation>XISF</translation>
        </message>
        <message>
            <source>Duplicate</source>
            <translation>Duplikat</translation>
        </message>
        <message>
            <source>Calibrator outside pool</source>
            <translation>Kalibrierbild außerhalb des Pools</translation>
        </message>
        <message>
            <source>identical to {path} - {count} copies on this volume</source>
            <translation>identisch mit {path} - {count} Kopien auf diesem Datenträger</translation>
        </message>
        <message>
            <source>the scan could not read it: {error}</source>
            <translation>der Scan konnte die Datei nicht lesen: {error}</translation>
        </message>
        <message>
            <source>shorter than its header declares (still being written, or cut short): {evidence}; counted nowhere until a rescan finds it whole</source>
            <translation>kürzer, als ihr Header angibt (wird noch geschrieben oder wurde abgeschnitten): {evidence}; zählt nirgends, bis ein erneuter Scan sie vollständig findet</translation>
        </message>
        <message>
            <source>{frame_type} outside the shared calibration pool</source>
            <translation>{frame_type} außerhalb des gemeinsamen Kalibrierpools</translation>
        </message>
        <message>
            <source>contents read; an intermediate, not a frame</source>
            <translation>Inhalt gelesen; ein Zwischenergebnis, kein Aufnahmebild</translation>
        </message>
        <message>
            <source>recorded by path and size; never opened</source>
            <translation>nach Pfad und Größe erfasst; nie geöffnet</translation>
        </message>
        <message>
            <source>Open the folder this finding's file is in.</source>
            <translation>Öffnet den Ordner, in dem die Datei dieses Befunds liegt.</translation>
        </message>
        <message>
            <source>This finding names no volume.</source>
            <translation>Dieser Befund nennt keinen Datenträger.</translation>
        </message>
        <message>
            <source>The volume this finding is on is not currently mounted.</source>
            <translation>Der Datenträger dieses Befunds ist derzeit nicht eingehängt.</translation>
        </message>
        <message>
            <source>The folder this file was in is not currently there.</source>
            <translation>Der Ordner, in dem diese Datei lag, ist derzeit nicht vorhanden.</translation>
        </message>
    </context>
    <context>
        <name>LocationPickerDialog</name>
        <message>
            <source>Choose location on map</source>
            <translation>Ort auf der Karte wählen</translation>
        </message>
        <message>
            <source>Town, address or place</source>
            <translation>Ort, Adresse oder Platz</translation>
        </message>
        <message>
            <source>Search</source>
            <translation>Suchen</translation>
        </message>
        <message>
            <source>Zoom out</source>
            <translation>Verkleinern</translation>
        </message>
        <message>
            <source>Zoom in</source>
            <translation>Vergrößern</translation>
        </message>
        <message>
            <source>© OpenStreetMap contributors</source>
            <translation>© OpenStreetMap-Mitwirkende</translation>
        </message>
        <message>
            <source>Search and map tiles use OpenStreetMap online. Click the map or drag the marker to refine the position.</source>
            <translation>Suche und Kartenkacheln nutzen OpenStreetMap online. Klicken Sie in die Karte oder ziehen Sie die Markierung, um die Position zu verfeinern.</translation>
        </message>
        <message>
            <source>Searching…</source>
            <translation>Suche läuft…</translation>
        </message>
        <message>
            <source>The place search returned an unreadable response.</source>
            <translation>Die Ortssuche lieferte eine unlesbare Antwort.</translation>
        </message>
        <message>
            <source>Place search failed. Check the internet connection and try again.</source>
            <translation>Die Ortssuche ist fehlgeschlagen. Prüfen Sie die Internetverbindung und versuchen Sie es erneut.</translation>
        </message>
        <message>
            <source>No matching place found.</source>
            <translation>Kein passender Ort gefunden.</translation>
        </message>
        <message>
            <source>Choose a result, then move the marker to the exact observing position.</source>
            <translation>Wählen Sie ein Ergebnis und schieben Sie die Markierung dann an die genaue Beobachtungsposition.</translation>
        </message>
        <message>
            <source>The map server {host} refused the map (HTTP {status}). The position can still be typed into the site's fields.</source>
            <translation>Der Kartenserver {host} hat die Karte verweigert (HTTP {status}). Die Position lässt sich weiterhin in die Felder des Standorts eintippen.</translation>
        </message>
        <message>
            <source>No map: the map server {host} cannot be reached. The map needs an internet connection; the position can still be typed into the site's fields.</source>
            <translation>Keine Karte: Der Kartenserver {host} ist nicht erreichbar. Die Karte braucht eine Internetverbindung; die Position lässt sich weiterhin in die Felder des Standorts eintippen.</translation>
        </message>
        <message>
            <source>No map: the map server {host} did not answer in time. The position can still be typed into the site's fields.</source>
            <translation>Keine Karte: Der Kartenserver {host} hat nicht rechtzeitig geantwortet. Die Position lässt sich weiterhin in die Felder des Standorts eintippen.</translation>
        </message>
        <message>
            <source>Place search failed: the search server answered with an error (HTTP {status}). Try again later.</source>
            <translation>Die Ortssuche ist fehlgeschlagen: Der Suchserver hat mit einem Fehler geantwortet (HTTP {status}). Versuchen Sie es später erneut.</translation>
        </message>
        <message>
            <source>Place search failed: the search server did not answer in time. Try again later.</source>
            <translation>Die Ortssuche ist fehlgeschlagen: Der Suchserver hat nicht rechtzeitig geantwortet. Versuchen Sie es später erneut.</translation>
        </message>
        <message>
            <source>No map: the map server {host} sent the map on to an address that cannot be followed. The position can still be typed into the site's fields.</source>
            <translation>Keine Karte: Der Kartenserver {host} hat die Karte an eine Adresse weitergeleitet, der nicht gefolgt werden kann. Die Position lässt sich weiterhin in die Felder des Standorts eintippen.</translation>
        </message>
        <message>
            <source>No map: the map server {host} sent something other than map images. The position can still be typed into the site's fields.</source>
            <translation>Keine Karte: Der Kartenserver {host} hat etwas anderes als Kartenbilder geschickt. Die Position lässt sich weiterhin in die Felder des Standorts eintippen.</translation>
        </message>
        <message>
            <source>Place search failed: the search server sent the search on to an address that cannot be followed. Try again later.</source>
            <translation>Ortssuche fehlgeschlagen: Der Suchserver hat die Suche an eine Adresse weitergeleitet, der nicht gefolgt werden kann. Versuchen Sie es später erneut.</translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message>
            <source>My projects</source>
            <translation>Meine Projekte</translation>
        </message>
        <message>
            <source>Data management</source>
            <translation>Datenverwaltung</translation>
        </message>
        <message>
            <source>Calibration frames</source>
            <translation>Kalibrierbilder</translation>
        </message>
        <message>
            <source>Capture planning</source>
            <translation>Aufnahmeplanung</translation>
        </message>
        <message>
            <source>Application</source>
            <translation>Anwendung</translation>
        </message>
        <message>
            <source>Overview</source>
            <translation>Übersicht</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>Sessions</source>
            <translation>Sitzungen</translation>
        </message>
        <message>
            <source>File browser</source>
            <translation>Dateibrowser</translation>
        </message>
        <message>
            <source>Data safety</source>
            <translation>Datensicherheit</translation>
        </message>
        <message>
            <source>Equipment</source>
            <translation>Ausrüstung</translation>
        </message>
        <message>
            <source>Sites</source>
            <translation>Standorte</translation>
        </message>
        <message>
            <source>Calibration</source>
            <translation>Kalibrierung</translation>
        </message>
        <message>
            <source>Assistant</source>
            <translation>Assistent</translation>
        </message>
        <message>
            <source>Quarantine</source>
            <translation>Quarantäne</translation>
        </message>
        <message>
            <source>Data hygiene</source>
            <translation>Datenhygiene</translation>
        </message>
        <message>
            <source>ORBEL Planner</source>
            <translation>ORBEL-Planer</translation>
        </message>
        <message>
            <source>Settings</source>
            <translation>Einstellungen</translation>
        </message>
        <message>
            <source>Getting started</source>
            <translation>Erste Schritte</translation>
        </message>
        <message>
            <source>ORBEL explained</source>
            <translation>ORBEL erklärt</translation>
        </message>
        <message>
            <source>A short walk through the first steps: read in a folder, describe setup and site, assign the sessions.</source>
            <translation>Ein kurzer Gang durch die ersten Schritte: einen Ordner einlesen, Aufbau und Standort beschreiben, die Sitzungen zuordnen.</translation>
        </message>
        <message>
            <source>What the ORBEL assessment measures, where its verdicts show up, and what switching it off does.</source>
            <translation>Was die ORBEL-Bewertung misst, wo ihre Urteile erscheinen und was das Abschalten bewirkt.</translation>
        </message>
        <message>
            <source>Loading archive overview…</source>
            <translation>Archivübersicht wird geladen…</translation>
        </message>
        <message>
            <source>Restart KELDARY</source>
            <translation>KELDARY neu starten</translation>
        </message>
        <message>
            <source>The database was replaced, but KELDARY could not start a new instance of itself. Please start KELDARY again: the catalogue it built at start is stale, and only a fresh start rebuilds every page from the replaced database.</source>
            <translation>Die Datenbank wurde ersetzt, aber KELDARY konnte keine neue Instanz von sich starten. Bitte starten Sie KELDARY erneut: Der beim Start aufgebaute Katalog ist veraltet, und erst ein Neustart baut jede Seite aus der ersetzten Datenbank neu auf.</translation>
        </message>
        <message>
            <source>Navigation</source>
            <translation>Navigation</translation>
        </message>
        <message>
            <source>Collapse navigation</source>
            <translation>Navigation einklappen</translation>
        </message>
        <message>
            <source>Expand navigation</source>
            <translation>Navigation ausklappen</translation>
        </message>
        <message>
            <source>&amp;Import folder…</source>
            <translation>Ordner &amp;importieren…</translation>
        </message>
        <message>
            <source>Scan a capture folder and read its FITS headers</source>
            <translation>Einen Aufnahmeordner durchsuchen und seine FITS-Header lesen</translation>
        </message>
        <message>
            <source>&amp;Database copies…</source>
            <translation>&amp;Datenbankkopien…</translation>
        </message>
        <message>
            <source>See the copies of the database, make one, or put one back</source>
            <translation>Die Kopien der Datenbank ansehen, eine anlegen oder eine zurückspielen</translation>
        </message>
        <message>
            <source>&amp;Quit</source>
            <translation>&amp;Beenden</translation>
        </message>
        <message>
            <source>Expanded navigation</source>
            <translation>Ausgeklappte Navigation</translation>
        </message>
        <message>
            <source>&amp;Refresh</source>
            <translation>&amp;Aktualisieren</translation>
        </message>
        <message>
            <source>Re-read the visible workspace</source>
            <translation>Den sichtbaren Arbeitsbereich neu einlesen</translation>
        </message>
        <message>
            <source>&amp;Getting started…</source>
            <translation>&amp;Erste Schritte…</translation>
        </message>
        <message>
            <source>Walk through the first steps in a new archive</source>
            <translation>Die ersten Schritte in einem neuen Archiv durchgehen</translation>
        </message>
        <message>
            <source>&amp;About KELDARY</source>
            <translation>Über &amp;KELDARY</translation>
        </message>
        <message>
            <source>&amp;File</source>
            <translation>&amp;Datei</translation>
        </message>
        <message>
            <source>&amp;View</source>
            <translation>&amp;Ansicht</translation>
        </message>
        <message>
            <source>&amp;Help</source>
            <translation>&amp;Hilfe</translation>
        </message>
        <message>
            <source>System language</source>
            <translation>Systemsprache</translation>
        </message>
        <message>
            <source>German</source>
            <translation>Deutsch</translation>
        </message>
        <message>
            <source>English</source>
            <translation>Englisch</translation>
        </message>
        <message>
            <source>Search archive</source>
            <translation>Archiv durchsuchen</translation>
        </message>
        <message>
            <source>Main toolbar</source>
            <translation>Hauptwerkzeugleiste</translation>
        </message>
        <message>
            <source>Capture archive and night planner</source>
            <translation>Aufnahmearchiv und Nachtplaner</translation>
        </message>
        <message>
            <source>Search archive…  Ctrl+K</source>
            <translation>Archiv durchsuchen…  Strg+K</translation>
        </message>
        <message>
            <source>About KELDARY</source>
            <translation>Über KELDARY</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Telescope</source>
            <translation>Teleskop</translation>
        </message>
        <message>
            <source>Filter</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Dark design</source>
            <translation>Dunkles Design</translation>
        </message>
        <message>
            <source>Light design</source>
            <translation>Helles Design</translation>
        </message>
        <message>
            <source>Language changed</source>
            <translation>Sprache geändert</translation>
        </message>
        <message>
            <source>Restart KELDARY to apply the new interface language.</source>
            <translation>Starten Sie KELDARY neu, um die neue Oberflächensprache zu übernehmen.</translation>
        </message>
        <message>
            <source>No archive scanned</source>
            <translation>Kein Archiv eingelesen</translation>
        </message>
        <message>
            <source>{step} — {seconds} s on this one</source>
            <translation>{step} — seit {seconds} s bei diesem Schritt</translation>
        </message>
        <message>
            <source>Stop scan</source>
            <translation>Einlesen stoppen</translation>
        </message>
        <message>
            <source>Stop the scan. Nothing half finished is left behind: stopped while it is still reading headers it adds nothing at all, and stopped after that it keeps every frame it has written.</source>
            <translation>Stoppt das Einlesen. Nichts bleibt halb fertig zurück: Während noch Header gelesen werden, fügt ein Stopp gar nichts hinzu; danach behält er jedes Bild, das bereits geschrieben wurde.</translation>
        </message>
        <message>
            <source>Stop</source>
            <translation>Stoppen</translation>
        </message>
        <message>
            <source>Stop computing checksums. Every checksum already read is kept; the rest can be computed later from the same button.</source>
            <translation>Stoppt die Berechnung der Prüfsummen. Jede bereits gelesene Prüfsumme bleibt erhalten; den Rest können Sie später über dieselbe Schaltfläche berechnen.</translation>
        </message>
        <message>
            <source>A scan is already running.</source>
            <translation>Es läuft bereits ein Einlesevorgang.</translation>
        </message>
        <message>
            <source>Select capture folder</source>
            <translation>Aufnahmeordner auswählen</translation>
        </message>
        <message>
            <source>{path} is the root of a drive, so the scan covers everything on it. Every file that is not a FITS frame is recorded as processing output and opened once, which on a full drive can mean tens of thousands of files and a scan that runs for a long time.</source>
            <translation>{path} ist das Stammverzeichnis eines Laufwerks, das Einlesen erfasst also alles darauf. Jede Datei, die kein FITS-Bild ist, wird als Bearbeitungsergebnis erfasst und einmal geöffnet; auf einem vollen Laufwerk können das Zehntausende Dateien sein, und das Einlesen dauert entsprechend lange.</translation>
        </message>
        <message>
            <source>Choose the folder that holds the captures instead if that is what you meant. Scanning the drive changes nothing on it either way.</source>
            <translation>Wählen Sie stattdessen den Ordner mit den Aufnahmen, falls Sie diesen gemeint haben. Am Laufwerk selbst ändert das Einlesen in keinem Fall etwas.</translation>
        </message>
        <message>
            <source>Scan the whole drive?</source>
            <translation>Das ganze Laufwerk einlesen?</translation>
        </message>
        <message>
            <source>Reading headers and checksums…</source>
            <translation>Header und Prüfsummen werden gelesen…</translation>
        </message>
        <message>
            <source>Reading headers…</source>
            <translation>Header werden gelesen…</translation>
        </message>
        <message>
            <source>Stopping…</source>
            <translation>Wird gestoppt…</translation>
        </message>
        <message>
            <source>Scan stopped; nothing was added</source>
            <translation>Einlesen gestoppt; nichts wurde hinzugefügt</translation>
        </message>
        <message>
            <source>{added} added, {updated} updated, {unchanged} unchanged</source>
            <translation>{added} hinzugefügt, {updated} aktualisiert, {unchanged} unverändert</translation>
        </message>
        <message>
            <source>, {count} unreadable</source>
            <translation>, {count} unlesbar</translation>
        </message>
        <message>
            <source> — stopped; the next scan reads the rest</source>
            <translation> — gestoppt; das nächste Einlesen liest den Rest</translation>
        </message>
        <message>
            <source>Scan failed</source>
            <translation>Einlesen fehlgeschlagen</translation>
        </message>
        <message>
            <source>Checksums are already being computed.</source>
            <translation>Die Prüfsummen werden bereits berechnet.</translation>
        </message>
        <message>
            <source>Compute missing checksums?</source>
            <translation>Fehlende Prüfsummen berechnen?</translation>
        </message>
        <message>
            <source>KELDARY reads every catalogued raw file that has no known checksum yet, once and in full, to let "Data safety" evidence a copy of it. On a large archive this can take a long time. It runs in the background and can be stopped at any point; every checksum already read is kept.</source>
            <translation>KELDARY liest jede katalogisierte Rohdatei, deren Prüfsumme noch nicht bekannt ist, einmal vollständig, damit „Datensicherheit“ eine Kopie davon belegen kann. Bei einem großen Archiv kann das lange dauern. Es läuft im Hintergrund und lässt sich jederzeit stoppen; jede bereits gelesene Prüfsumme bleibt erhalten.</translation>
        </message>
        <message>
            <source>Computing checksums…</source>
            <translation>Prüfsummen werden berechnet…</translation>
        </message>
        <message>
            <source>, {count} not reachable</source>
            <translation>, {count} nicht erreichbar</translation>
        </message>
        <message>
            <source> — stopped; the rest can be computed later</source>
            <translation> — gestoppt; der Rest kann später berechnet werden</translation>
        </message>
        <message>
            <source>Computing checksums failed</source>
            <translation>Berechnung der Prüfsummen fehlgeschlagen</translation>
        </message>
            <message>
            <source>, {count} skipped</source>
            <translation>, {count} übersprungen</translation>
        </message>
        <message>
            <source>a named pipe (FIFO), not a file</source>
            <translation>eine benannte Pipe (FIFO), keine Datei</translation>
        </message>
        <message>
            <source>a socket, not a file</source>
            <translation>ein Socket, keine Datei</translation>
        </message>
        <message>
            <source>a device node, not a file</source>
            <translation>eine Gerätedatei, keine Datei</translation>
        </message>
        <message>
            <source>a folder that cannot be read: {reason}</source>
            <translation>ein Ordner, der nicht gelesen werden kann: {reason}</translation>
        </message>
        <message>
            <source>its path is longer than the system's limit of {limit} bytes</source>
            <translation>sein Pfad ist länger als die Grenze des Systems von {limit} Bytes</translation>
        </message>
        <message>
            <source>a link to a folder, which the scan does not follow</source>
            <translation>eine Verknüpfung auf einen Ordner, der das Einlesen nicht folgt</translation>
        </message>
        <message>
            <source>a link that leads nowhere</source>
            <translation>eine Verknüpfung, die ins Leere führt</translation>
        </message>
        <message>
            <source>not a file or a folder</source>
            <translation>weder Datei noch Ordner</translation>
        </message>
        <message>
            <source>{path}: {reason}</source>
            <translation>{path}: {reason}</translation>
        </message>
        <message>
            <source>Entries the scan left out</source>
            <translation>Beim Einlesen ausgelassene Einträge</translation>
        </message>
        <message numerus="yes">
            <source>The scan left out %Ln entry(s) of the folder; the details name each with why.</source>
            <translation>
                <numerusform>Das Einlesen hat %Ln Eintrag des Ordners ausgelassen; die Details nennen jeden mit dem Grund.</numerusform>
                <numerusform>Das Einlesen hat %Ln Einträge des Ordners ausgelassen; die Details nennen jeden mit dem Grund.</numerusform>
            </translation>
        </message>
        <message>
            <source>{frames}, {lights}, {integration} integration</source>
            <translation>{frames}, {lights}, {integration} Integration</translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Bild</numerusform>
                <numerusform>%Ln Bilder</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s)</source>
            <translation>
                <numerusform>%Ln Light</numerusform>
                <numerusform>%Ln Lights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source> — %Ln finding(s) under Data hygiene</source>
            <translation>
                <numerusform> — %Ln Befund unter Datenhygiene</numerusform>
                <numerusform> — %Ln Befunde unter Datenhygiene</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>, %Ln changed since they were scanned</source>
            <translation>
                <numerusform>, %Ln seit dem Einlesen verändert</numerusform>
                <numerusform>, %Ln seit dem Einlesen verändert</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{hashed} of %Ln checksum(s) computed</source>
            <translation>
                <numerusform>{hashed} von %Ln Prüfsumme berechnet</numerusform>
                <numerusform>{hashed} von %Ln Prüfsummen berechnet</numerusform>
            </translation>
        </message>
</context>
    <context>
        <name>ManualFramingDialog</name>
        <message>
            <source>State framing by hand</source>
            <translation>Bildfeld von Hand angeben</translation>
        </message>
        <message>
            <source>Anything entered here is shown as stated by hand and is never mixed in with what the header or the setup says. Clear a field to withdraw it and go back to the recorded value.</source>
            <translation>Alles, was Sie hier eintragen, wird als von Hand angegeben gezeigt und nie mit den Angaben aus Header oder Setup vermischt. Leeren Sie ein Feld, um die Angabe zurückzuziehen und zum aufgezeichneten Wert zurückzukehren.</translation>
        </message>
        <message>
            <source> mm</source>
            <translation> mm</translation>
        </message>
        <message>
            <source>not stated</source>
            <translation>nicht angegeben</translation>
        </message>
        <message>
            <source>Effective focal length</source>
            <translation>Effektive Brennweite</translation>
        </message>
        <message>
            <source> °</source>
            <translation> °</translation>
        </message>
        <message>
            <source>Position angle</source>
            <translation>Positionswinkel</translation>
        </message>
        <message>
            <source>The focal length is the one that produced the picture: a reducer or Barlow from the setup is not applied on top of it. The position angle is measured from north towards east.</source>
            <translation>Gemeint ist die Brennweite, mit der das Bild entstand: Ein Reducer oder eine Barlowlinse aus dem Setup wird nicht zusätzlich angewendet. Der Positionswinkel wird von Norden über Osten gemessen.</translation>
        </message>
        <message>
            <source>{step} — {seconds} s so far</source>
            <translation>{step} — seit {seconds} s</translation>
        </message>
    </context>
    <context>
        <name>MergeProjectsDialog</name>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>What the projects are</source>
            <translation>Was die Projekte sind</translation>
        </message>
        <message>
            <source>One field under two names</source>
            <translation>Ein Feld unter zwei Namen</translation>
        </message>
        <message>
            <source>The nights belong to the same target and become one project. Integration time, calibration and goals are then counted together.</source>
            <translation>Die Nächte gehören zum selben Ziel und werden ein Projekt. Integrationszeit, Kalibrierung und Ziele werden dann gemeinsam gezählt.</translation>
        </message>
        <message>
            <source>Panels of one mosaic</source>
            <translation>Kacheln eines Mosaiks</translation>
        </message>
        <message>
            <source>Different fields of one picture. Nothing moves: both projects stay as they are, and each panel keeps its own integration time. The mosaic then reads as its thinnest panel, because that is how deep the picture is everywhere.</source>
            <translation>Verschiedene Felder eines Bildes. Nichts wird verschoben: Beide Projekte bleiben, wie sie sind, und jede Kachel behält ihre eigene Integrationszeit. Das Mosaik zählt dann so viel wie seine dünnste Kachel, denn so tief ist das Bild überall.</translation>
        </message>
        <message>
            <source>Which projects</source>
            <translation>Welche Projekte</translation>
        </message>
        <message>
            <source>{name}  ·  Nights: {nights} · Lights: {lights}</source>
            <translation>{name}  ·  Nächte: {nights} · Lights: {lights}</translation>
        </message>
        <message>
            <source>Move out of</source>
            <translation>Herausnehmen aus</translation>
        </message>
        <message>
            <source>Into</source>
            <translation>Hinein in</translation>
        </message>
        <message>
            <source>Mosaic name</source>
            <translation>Name des Mosaiks</translation>
        </message>
        <message>
            <source>Named after the panels</source>
            <translation>Nach den Kacheln benannt</translation>
        </message>
        <message>
            <source>Every night is included. Clear the ones that should stay where they are — whole projects and single nights are the same choice.</source>
            <translation>Jede Nacht ist eingeschlossen. Entfernen Sie die Haken bei denen, die bleiben sollen, wo sie sind — ganze Projekte und einzelne Nächte sind dieselbe Wahl.</translation>
        </message>
        <message>
            <source>All</source>
            <translation>Alle</translation>
        </message>
        <message>
            <source>None</source>
            <translation>Keine</translation>
        </message>
        <message>
            <source>A panel is a whole project, so there is nothing to pick here. Both projects keep every night they have.</source>
            <translation>Eine Kachel ist ein ganzes Projekt, daher gibt es hier nichts auszuwählen. Beide Projekte behalten alle ihre Nächte.</translation>
        </message>
        <message>
            <source>Night</source>
            <translation>Nacht</translation>
        </message>
        <message>
            <source>Filter</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Lights</source>
            <translation>Lights</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>From target</source>
            <translation>Vom Ziel</translation>
        </message>
        <message>
            <source>This project holds no observing night.</source>
            <translation>Dieses Projekt enthält keine Beobachtungsnacht.</translation>
        </message>
        <message>
            <source>Merge</source>
            <translation>Zusammenführen</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Make a mosaic</source>
            <translation>Mosaik bilden</translation>
        </message>
        <message>
            <source>Merge projects</source>
            <translation>Projekte zusammenführen</translation>
        </message>
        <message>
            <source>Nothing is moved and nothing is reassigned. Both projects stay exactly as they are, and a mosaic project is what says they are panels of one picture.</source>
            <translation>Nichts wird verschoben und nichts neu zugeordnet. Beide Projekte bleiben genau, wie sie sind; ein Mosaikprojekt hält fest, dass sie Kacheln eines Bildes sind.</translation>
        </message>
        <message>
            <source>Files are never moved or changed here. This reassigns catalogue entries: the same frames in the same folders, under a different project.</source>
            <translation>Dateien werden hier nie verschoben oder verändert. Nur Katalogeinträge werden neu zugeordnet: dieselben Bilder in denselben Ordnern, unter einem anderen Projekt.</translation>
        </message>
        <message>
            <source>This project</source>
            <translation>Dieses Projekt</translation>
        </message>
        <message>
            <source>Together with</source>
            <translation>Zusammen mit</translation>
        </message>
        <message>
            <source>Group as mosaic</source>
            <translation>Als Mosaik gruppieren</translation>
        </message>
        <message>
            <source>Nothing would be merged.</source>
            <translation>Nichts würde zusammengeführt.</translation>
        </message>
        <message>
            <source>“{source}” → “{target}”</source>
            <translation>„{source}“ → „{target}“</translation>
        </message>
        <message>
            <source>Nights: {count}</source>
            <translation>Nächte: {count}</translation>
        </message>
        <message>
            <source>Frames: {count}</source>
            <translation>Bilder: {count}</translation>
        </message>
        <message>
            <source>Recorded integration: {duration}</source>
            <translation>Aufgezeichnete Integration: {duration}</translation>
        </message>
        <message>
            <source>Processing files: {count}</source>
            <translation>Verarbeitungsdateien: {count}</translation>
        </message>
        <message>
            <source>No mosaic would be made.</source>
            <translation>Es würde kein Mosaik gebildet.</translation>
        </message>
        <message>
            <source>“{name}”: {panels}</source>
            <translation>„{name}“: {panels}</translation>
        </message>
        <message>
            <source>Panels: {count}  ·  Nothing is moved.</source>
            <translation>Kacheln: {count}  ·  Nichts wird verschoben.</translation>
        </message>
        <message>
            <source>Pick two different projects.</source>
            <translation>Wählen Sie zwei verschiedene Projekte.</translation>
        </message>
        <message>
            <source>The project to move out of no longer exists.</source>
            <translation>Das Projekt, aus dem herausgenommen werden soll, gibt es nicht mehr.</translation>
        </message>
        <message>
            <source>The project to move into no longer exists.</source>
            <translation>Das Projekt, in das hinein verschoben werden soll, gibt es nicht mehr.</translation>
        </message>
        <message>
            <source>Tick at least one night.</source>
            <translation>Mindestens eine Nacht ankreuzen.</translation>
        </message>
        <message>
            <source>That is not something this dialog can carry out.</source>
            <translation>Das kann dieser Dialog nicht ausführen.</translation>
        </message>
        <message>
            <source>A panel is a whole project. Single nights cannot become one — move them into a project of their own first.</source>
            <translation>Eine Kachel ist ein ganzes Projekt. Einzelne Nächte können keine werden — verschieben Sie sie zuerst in ein eigenes Projekt.</translation>
        </message>
        <message>
            <source>A mosaic cannot hold another mosaic. One level is enough.</source>
            <translation>Ein Mosaik kann kein anderes Mosaik enthalten. Eine Ebene genügt.</translation>
        </message>
        <message>
            <source>One of these projects is already a panel of another mosaic.</source>
            <translation>Eines dieser Projekte ist bereits Kachel eines anderen Mosaiks.</translation>
        </message>
        <message>
            <source>A mosaic holds panels and nothing else, and this project has nights of its own.</source>
            <translation>Ein Mosaik enthält Kacheln und sonst nichts, und dieses Projekt hat eigene Nächte.</translation>
        </message>
        <message>
            <source>Another project already carries this name. Two of one name stop the next scan, because a project is looked up by it.</source>
            <translation>Ein anderes Projekt trägt diesen Namen bereits. Zwei Projekte gleichen Namens halten den nächsten Scan an, weil ein Projekt über seinen Namen gefunden wird.</translation>
        </message>
        <message>
            <source>One of these projects no longer exists.</source>
            <translation>Eines dieser Projekte gibt es nicht mehr.</translation>
        </message>
        <message>
            <source>Nothing is left in “{source}” afterwards, so the project itself is removed. Its rating, status and notes go with it; the frames do not.</source>
            <translation>In „{source}“ bleibt danach nichts übrig, daher wird das Projekt selbst entfernt. Bewertung, Status und Notizen gehen mit; die Bilder nicht.</translation>
        </message>
        <message>
            <source>“{source}” stays as it is. Nights remaining there: {count}.</source>
            <translation>„{source}“ bleibt, wie es ist. Dort verbleibende Nächte: {count}.</translation>
        </message>
        <message>
            <source>Some of these nights point somewhere else than “{target}” does. After the merge the target and field tab draws every field separately — if these are panels of one picture rather than one field, a mosaic is what you want instead.</source>
            <translation>Einige dieser Nächte zeigen woandershin als „{target}“. Nach dem Zusammenführen zeichnet der Reiter Ziel und Feld jedes Feld getrennt — sind dies Kacheln eines Bildes statt eines Feldes, ist ein Mosaik das Richtige.</translation>
        </message>
        <message>
            <source>The header names {names} stay with “{source}”, because frames that carry them remain there. A later scan of that material follows the old route.</source>
            <translation>Die Header-Namen {names} bleiben bei „{source}“, weil Bilder, die sie tragen, dort bleiben. Ein späterer Scan dieses Materials folgt dem alten Weg.</translation>
        </message>
        <message>
            <source>“{target}” already states a goal for {names}, so its own figure is kept rather than replaced.</source>
            <translation>„{target}“ hat bereits ein Ziel für {names}, daher bleibt sein eigener Wert erhalten, statt ersetzt zu werden.</translation>
        </message>
        <message>
            <source>Stacking plans renamed on the way over, because “{target}” already has a plan of that name: {count}.</source>
            <translation>Beim Übertragen umbenannte Stacking-Pläne, weil „{target}“ bereits einen Plan dieses Namens hat: {count}.</translation>
        </message>
        <message>
            <source>Darks and bias that stay in the project independent calibration pool: {count}.</source>
            <translation>Darks und Bias, die im projektunabhängigen Kalibrierungsbestand bleiben: {count}.</translation>
        </message>
        <message>
            <source>A mosaic project “{name}” is created to hold them. It gets no nights and no frames of its own — everything stays on the panels.</source>
            <translation>Ein Mosaikprojekt „{name}“ wird angelegt, das sie aufnimmt. Es erhält keine eigenen Nächte und Bilder — alles bleibt bei den Kacheln.</translation>
        </message>
        <message>
            <source>“{name}” is already a mosaic, so this becomes another panel of it.</source>
            <translation>„{name}“ ist bereits ein Mosaik, daher wird dies eine weitere Kachel davon.</translation>
        </message>
        <message>
            <source>These two point at the same piece of sky, so they look like one field under two names rather than two panels. Merging may be what you want instead.</source>
            <translation>Diese beiden zeigen auf dasselbe Stück Himmel und wirken eher wie ein Feld unter zwei Namen als wie zwei Kacheln. Vielleicht ist Zusammenführen das Richtige.</translation>
        </message>
        <message>
            <source>These were shot through different optics. Panels of one picture normally share a rig — this still works, but the panels are not comparable frame for frame.</source>
            <translation>Diese wurden mit unterschiedlicher Optik aufgenommen. Kacheln eines Bildes teilen sich normalerweise ein Setup — es geht trotzdem, aber die Kacheln sind nicht Bild für Bild vergleichbar.</translation>
        </message>
        <message>
            <source>Stored files: {count}</source>
            <translation>Gespeicherte Dateien: {count}</translation>
        </message>
    </context>
    <context>
        <name>NewEquipmentDialog</name>
        <message>
            <source>Telescope</source>
            <translation>Teleskop</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Mount</source>
            <translation>Montierung</translation>
        </message>
        <message>
            <source>Accessory</source>
            <translation>Zubehör</translation>
        </message>
        <message>
            <source>Add component</source>
            <translation>Komponente hinzufügen</translation>
        </message>
        <message>
            <source>Component type</source>
            <translation>Art der Komponente</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>Manufacturer and model</source>
            <translation>Hersteller und Modell</translation>
        </message>
    </context>
    <context>
        <name>NightAssessmentRun</name>
        <message>
            <source>Assessment failed</source>
            <translation>Bewertung fehlgeschlagen</translation>
        </message>
        <message numerus="yes">
            <source>Analysing %Ln night(s)…</source>
            <translation>
                <numerusform>%Ln Nacht wird analysiert…</numerusform>
                <numerusform>%Ln Nächte werden analysiert…</numerusform>
            </translation>
        </message>
        <message>
            <source>The threshold does not suit the site</source>
            <translation>Der Schwellenwert passt nicht zum Standort</translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) analysed</source>
            <translation>
                <numerusform>%Ln Nacht analysiert</numerusform>
                <numerusform>%Ln Nächte analysiert</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>NightCaptureTimeline</name>
        <message>
            <source>Block {number}</source>
            <translation>Block {number}</translation>
        </message>
        <message>
            <source>No capture times</source>
            <translation>Keine Aufnahmezeiten</translation>
        </message>
    </context>
    <context>
        <name>NightChart</name>
        <message>
            <source>Nothing to show yet.</source>
            <translation>Noch nichts anzuzeigen.</translation>
        </message>
        <message>
            <source>Target</source>
            <translation>Ziel</translation>
        </message>
        <message>
            <source>Moon</source>
            <translation>Mond</translation>
        </message>
        <message>
            <source>Astronomical night</source>
            <translation>Astronomische Nacht</translation>
        </message>
        <message>
            <source>Nautical twilight</source>
            <translation>Nautische Dämmerung</translation>
        </message>
        <message>
            <source>Suitable window</source>
            <translation>Geeignetes Fenster</translation>
        </message>
        <message>
            <source>Recorded exposure</source>
            <translation>Aufgenommene Belichtung</translation>
        </message>
        <message>
            <source>usable / recorded minutes</source>
            <translation>nutzbare / aufgenommene Minuten</translation>
        </message>
        <message>
            <source>Altitude
above horizon</source>
            <translation>Höhe
über dem Horizont</translation>
        </message>
        <message>
            <source>min. %1%2</source>
            <translation>min. %1%2</translation>
        </message>
        <message>
            <source>Transit</source>
            <translation>Kulmination</translation>
        </message>
        <message>
            <source>Astronomical midnight</source>
            <translation>Astronomische Mitternacht</translation>
        </message>
        <message>
            <source>Sky at target
higher is darker</source>
            <translation>Himmel am Ziel
höher ist dunkler</translation>
        </message>
        <message>
            <source>not classified</source>
            <translation>nicht eingestuft</translation>
        </message>
        <message>
            <source>%1 min window</source>
            <translation>%1 min Fenster</translation>
        </message>
        <message>
            <source>analysis pending</source>
            <translation>Bewertung ausstehend</translation>
        </message>
        <message>
            <source>%1/%2 min</source>
            <translation>%1/%2 min</translation>
        </message>
        <message>
            <source>%1 · preliminary</source>
            <translation>%1 · vorläufig</translation>
        </message>
        <message>
            <source>%1: %2 of %3 recorded minutes were judged usable.</source>
            <translation>%1: %2 von %3 aufgenommenen Minuten wurden als nutzbar bewertet.</translation>
        </message>
        <message>
            <source>Not classified</source>
            <translation>Nicht eingestuft</translation>
        </message>
        <message>
            <source>Pending</source>
            <translation>Ausstehend</translation>
        </message>
        <message>
            <source>Excluded</source>
            <translation>Ausgeschlossen</translation>
        </message>
        <message>
            <source>Suitable</source>
            <translation>Geeignet</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>Unbekannt</translation>
        </message>
        <message>
            <source>Filter: %1</source>
            <translation>Filter: %1</translation>
        </message>
        <message>
            <source>%1 assessment: %2</source>
            <translation>%1-Bewertung: %2</translation>
        </message>
    </context>
    <context>
        <name>NightReviewPanel</name>
        <message>
            <source>measured sky</source>
            <translation>gemessener Himmel</translation>
        </message>
        <message>
            <source>modelled sky</source>
            <translation>modellierter Himmel</translation>
        </message>
        <message>
            <source>manual decision</source>
            <translation>manuelle Entscheidung</translation>
        </message>
        <message>
            <source>automatic ORBEL verdict</source>
            <translation>automatisches ORBEL-Urteil</translation>
        </message>
        <message>
            <source>mixed evidence</source>
            <translation>gemischte Grundlage</translation>
        </message>
        <message>
            <source>not assessed</source>
            <translation>ohne Urteil</translation>
        </message>
        <message>
            <source>ORBEL NIGHT REVIEW</source>
            <translation>ORBEL-NACHTAUSWERTUNG</translation>
        </message>
        <message>
            <source>Configure analysis</source>
            <translation>Analyse einrichten</translation>
        </message>
        <message>
            <source>Assess night</source>
            <translation>Nacht bewerten</translation>
        </message>
        <message>
            <source>Windows by filter line</source>
            <translation>Fenster je Filterlinie</translation>
        </message>
        <message>
            <source>Night context and recorded exposures</source>
            <translation>Nachtverlauf und aufgenommene Belichtungen</translation>
        </message>
        <message>
            <source>SELECTED SUBFRAME</source>
            <translation>AUSGEWÄHLTES EINZELBILD</translation>
        </message>
        <message>
            <source>Close subframe details</source>
            <translation>Einzelbilddetails schließen</translation>
        </message>
        <message>
            <source>CAPTURE</source>
            <translation>AUFNAHME</translation>
        </message>
        <message>
            <source>PIXEL QUALITY</source>
            <translation>PIXELQUALITÄT</translation>
        </message>
        <message>
            <source>ORBEL VERDICT</source>
            <translation>ORBEL-URTEIL</translation>
        </message>
        <message>
            <source>Select an observing night</source>
            <translation>Beobachtungsnacht auswählen</translation>
        </message>
        <message>
            <source>Modelled windows and actual subframes will be compared here.</source>
            <translation>Hier werden modellierte Fenster und tatsächliche Einzelbilder verglichen.</translation>
        </message>
        <message>
            <source>Astronomical night</source>
            <translation>Astronomische Nacht</translation>
        </message>
        <message>
            <source>Captured</source>
            <translation>Aufgenommen</translation>
        </message>
        <message>
            <source>Assessed</source>
            <translation>Bewertet</translation>
        </message>
        <message>
            <source>Ready for stacking</source>
            <translation>Bereit zum Stacken</translation>
        </message>
        <message>
            <source>Unassigned target</source>
            <translation>Nicht zugeordnetes Ziel</translation>
        </message>
        <message>
            <source>%1 · %2</source>
            <translation>%1 · %2</translation>
        </message>
        <message>
            <source>This night cannot be modelled: %1.</source>
            <translation>Diese Nacht lässt sich nicht modellieren: %1.</translation>
        </message>
        <message>
            <source>missing inputs</source>
            <translation>fehlende Angaben</translation>
        </message>
        <message>
            <source>%1 · windows and subframes share the same local-time axis</source>
            <translation>%1 · Fenster und Einzelbilder teilen dieselbe Ortszeitachse</translation>
        </message>
        <message>
            <source>Unknown site</source>
            <translation>Unbekannter Standort</translation>
        </message>
        <message>
            <source>profile %1</source>
            <translation>Profil %1</translation>
        </message>
        <message>
            <source>No quality verdicts are stored yet. The coloured bars show modelled windows and the white track shows captured subframes. This view never moves files.</source>
            <translation>Es sind noch keine Qualitätsurteile gespeichert. Die farbigen Balken zeigen modellierte Fenster, die weiße Spur zeigt aufgenommene Einzelbilder. Diese Ansicht verschiebt nie Dateien.</translation>
        </message>
        <message>
            <source>Stored verdicts include measured sky values.</source>
            <translation>Gespeicherte Urteile enthalten gemessene Himmelswerte.</translation>
        </message>
        <message>
            <source>Stored verdicts use the modelled sky where available.</source>
            <translation>Gespeicherte Urteile verwenden den modellierten Himmel, wo vorhanden.</translation>
        </message>
        <message>
            <source>The result is preliminary because %1 subframes are still pending.</source>
            <translation>Das Ergebnis ist vorläufig, weil %1 Einzelbilder noch ausstehen.</translation>
        </message>
        <message>
            <source>Suitability stays stored per filter line, ready for a later explicit stacking file plan. This view never moves files.</source>
            <translation>Die Eignung bleibt je Filterlinie gespeichert, bereit für einen späteren ausdrücklichen Stacking-Dateiplan. Diese Ansicht verschiebt nie Dateien.</translation>
        </message>
        <message>
            <source>Analysis running…</source>
            <translation>Analyse läuft…</translation>
        </message>
        <message>
            <source>ORBEL is evaluating this night's captured subframes.</source>
            <translation>ORBEL bewertet die aufgenommenen Einzelbilder dieser Nacht.</translation>
        </message>
        <message>
            <source>Please wait…</source>
            <translation>Bitte warten…</translation>
        </message>
        <message>
            <source>Analysis unavailable</source>
            <translation>Analyse nicht möglich</translation>
        </message>
        <message>
            <source>Complete the missing night inputs before running ORBEL.</source>
            <translation>Ergänzen Sie die fehlenden Angaben zur Nacht, bevor Sie ORBEL ausführen.</translation>
        </message>
        <message>
            <source>Analysis pending</source>
            <translation>Analyse ausstehend</translation>
        </message>
        <message>
            <source>%1 captured subframes have no ORBEL verdict yet.</source>
            <translation>%1 aufgenommene Einzelbilder haben noch kein ORBEL-Urteil.</translation>
        </message>
        <message>
            <source>Analysis incomplete</source>
            <translation>Analyse unvollständig</translation>
        </message>
        <message>
            <source>%1 of %2 subframes have a stored verdict.</source>
            <translation>%1 von %2 Einzelbildern haben ein gespeichertes Urteil.</translation>
        </message>
        <message>
            <source>Complete analysis</source>
            <translation>Analyse vervollständigen</translation>
        </message>
        <message>
            <source>Analysis complete</source>
            <translation>Analyse abgeschlossen</translation>
        </message>
        <message>
            <source>All %1 captured subframes have a stored verdict.</source>
            <translation>Alle %1 aufgenommenen Einzelbilder haben ein gespeichertes Urteil.</translation>
        </message>
        <message>
            <source>Assess again</source>
            <translation>Erneut bewerten</translation>
        </message>
        <message>
            <source>No light frames</source>
            <translation>Keine Light-Frames</translation>
        </message>
        <message>
            <source>There are no captured light frames to assess in this night.</source>
            <translation>In dieser Nacht gibt es keine aufgenommenen Light-Frames zu bewerten.</translation>
        </message>
        <message>
            <source>Pending</source>
            <translation>Ausstehend</translation>
        </message>
        <message>
            <source>Available after analysis</source>
            <translation>Nach der Analyse verfügbar</translation>
        </message>
        <message>
            <source>%1 of %2 subs</source>
            <translation>%1 von %2 Bildern</translation>
        </message>
        <message>
            <source>%1 subs · %2</source>
            <translation>%1 Bilder · %2</translation>
        </message>
        <message>
            <source>%1 · preliminary</source>
            <translation>%1 · vorläufig</translation>
        </message>
        <message>
            <source>No filter-line windows available.</source>
            <translation>Keine Fenster für Filterlinien verfügbar.</translation>
        </message>
        <message>
            <source>ORBEL</source>
            <translation>ORBEL</translation>
        </message>
        <message>
            <source>inactive</source>
            <translation>inaktiv</translation>
        </message>
        <message>
            <source>restricted</source>
            <translation>eingeschränkt</translation>
        </message>
        <message>
            <source>manual</source>
            <translation>manuell</translation>
        </message>
        <message>
            <source>No suitable window</source>
            <translation>Kein geeignetes Fenster</translation>
        </message>
        <message>
            <source>%1 min inside · %2 min outside</source>
            <translation>%1 min innerhalb · %2 min außerhalb</translation>
        </message>
        <message>
            <source>%1 of %2 assessed subframes suitable for this line</source>
            <translation>%1 von %2 bewerteten Einzelbildern für diese Linie geeignet</translation>
        </message>
        <message>
            <source>Not classified in this profile</source>
            <translation>In diesem Profil nicht eingestuft</translation>
        </message>
        <message>
            <source>Analysis pending · %1 captured subs</source>
            <translation>Analyse ausstehend · %1 aufgenommene Bilder</translation>
        </message>
        <message>
            <source>%1/%2 suitable · %3 pending</source>
            <translation>%1/%2 geeignet · %3 ausstehend</translation>
        </message>
        <message>
            <source>%1/%2 suitable · %3</source>
            <translation>%1/%2 geeignet · %3</translation>
        </message>
        <message>
            <source>Unknown filter</source>
            <translation>Unbekannter Filter</translation>
        </message>
        <message>
            <source>Gain %1</source>
            <translation>Gain %1</translation>
        </message>
        <message>
            <source>Sensor %1 %2</source>
            <translation>Sensor %1 %2</translation>
        </message>
        <message>
            <source>No pixel measurements stored</source>
            <translation>Keine Pixelmessungen gespeichert</translation>
        </message>
        <message>
            <source>Background %1</source>
            <translation>Hintergrund %1</translation>
        </message>
        <message>
            <source>noise %1</source>
            <translation>Rauschen %1</translation>
        </message>
        <message>
            <source>Clipped %1%</source>
            <translation>Abgeschnitten %1%</translation>
        </message>
        <message>
            <source>deviation %1%2</source>
            <translation>Abweichung %1%2</translation>
        </message>
        <message>
            <source>No reason stored</source>
            <translation>Kein Grund gespeichert</translation>
        </message>
        <message>
            <source>%1: not classified</source>
            <translation>%1: nicht eingestuft</translation>
        </message>
        <message>
            <source>This signal is inactive in the current night profile.</source>
            <translation>Dieses Signal ist im aktuellen Nachtprofil inaktiv.</translation>
        </message>
        <message>
            <source>ORBEL has not stored a verdict for this subframe yet.</source>
            <translation>ORBEL hat für dieses Einzelbild noch kein Urteil gespeichert.</translation>
        </message>
        <message>
            <source>%1: excluded</source>
            <translation>%1: ausgeschlossen</translation>
        </message>
        <message>
            <source>%1: suitable</source>
            <translation>%1: geeignet</translation>
        </message>
        <message>
            <source>overall suitable</source>
            <translation>insgesamt geeignet</translation>
        </message>
        <message>
            <source>overall excluded</source>
            <translation>insgesamt ausgeschlossen</translation>
        </message>
        <message>
            <source>Reason: %1</source>
            <translation>Grund: %1</translation>
        </message>
        <message>
            <source>%1 has no time zone · windows and subframes are shown in UTC</source>
            <translation>%1 hat keine Zeitzone · Fenster und Einzelbilder werden in UTC gezeigt</translation>
        </message>
    </context>
    <context>
        <name>NightsPage</name>
        <message>
            <source>Sessions</source>
            <translation>Sitzungen</translation>
        </message>
        <message>
            <source>Choose an observing night from the year. Target and auxiliary capture blocks stay visible separately below.</source>
            <translation>Wählen Sie eine Beobachtungsnacht aus dem Jahr. Ziel- und Hilfsaufnahmeblöcke bleiben darunter getrennt sichtbar.</translation>
        </message>
        <message>
            <source>Observing archive</source>
            <translation>Beobachtungsarchiv</translation>
        </message>
        <message>
            <source>Assign setups and sites…</source>
            <translation>Setups und Standorte zuordnen…</translation>
        </message>
        <message>
            <source>One choice per rig and per place, applied to every capture block that carries it.</source>
            <translation>Eine Wahl je Ausrüstung und je Ort, angewandt auf jeden Aufnahmeblock, der sie trägt.</translation>
        </message>
        <message>
            <source>Observing nights</source>
            <translation>Beobachtungsnächte</translation>
        </message>
        <message>
            <source>Green nights have target, setup and site assigned for every capture block. Red marks an incomplete night.</source>
            <translation>Grüne Nächte haben für jeden Aufnahmeblock Ziel, Setup und Standort. Rot markiert eine unvollständige Nacht.</translation>
        </message>
        <message>
            <source>SELECTED NIGHT</source>
            <translation>AUSGEWÄHLTE NACHT</translation>
        </message>
        <message>
            <source>Capture timeline</source>
            <translation>Aufnahmeverlauf</translation>
        </message>
        <message>
            <source>Times use the assigned site's local time. Capture blocks without a site, or whose site has no time zone, remain in UTC.</source>
            <translation>Zeiten in der Ortszeit des zugeordneten Standorts. Aufnahmeblöcke ohne Standort oder an einem Standort ohne Zeitzone bleiben in UTC.</translation>
        </message>
        <message>
            <source>Capture blocks still without a project, a setup or a site: {count}</source>
            <translation>Aufnahmeblöcke noch ohne Projekt, Setup oder Standort: {count}</translation>
        </message>
        <message>
            <source>No session selected</source>
            <translation>Keine Sitzung ausgewählt</translation>
        </message>
        <message>
            <source>1 target</source>
            <translation>1 Ziel</translation>
        </message>
        <message>
            <source>{count} targets</source>
            <translation>{count} Ziele</translation>
        </message>
        <message>
            <source>1 capture block</source>
            <translation>1 Aufnahmeblock</translation>
        </message>
        <message>
            <source>{count} capture blocks</source>
            <translation>{count} Aufnahmeblöcke</translation>
        </message>
        <message>
            <source>1 auxiliary exposure</source>
            <translation>1 Hilfsaufnahme</translation>
        </message>
        <message>
            <source>{count} auxiliary exposures</source>
            <translation>{count} Hilfsaufnahmen</translation>
        </message>
        <message>
            <source>The change was not saved</source>
            <translation>Die Änderung wurde nicht gespeichert</translation>
        </message>
        <message>
            <source>The assignment was not carried out</source>
            <translation>Die Zuordnung wurde nicht ausgeführt</translation>
        </message>
        <message>
            <source>Nothing was changed. The details are in the log.</source>
            <translation>Es wurde nichts geändert. Die Einzelheiten stehen im Protokoll.</translation>
        </message>
        <message>
            <source>Setups assigned: {setups} · Sites assigned: {sites}</source>
            <translation>Setups zugeordnet: {setups} · Standorte zugeordnet: {sites}</translation>
        </message>
    </context>
    <context>
        <name>OffloadTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Datei bleibt für den nächsten Lauf.</numerusform>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Dateien bleiben für den nächsten Lauf.</numerusform>
            </translation>
        </message>
        <message>
            <source>Free up space</source>
            <translation>Platz schaffen</translation>
        </message>
        <message>
            <source>Move the working copies of finished stacking runs off the archive volume. Masters and raw frames are never touched.</source>
            <translation>Die Arbeitskopien abgeschlossener Stacking-Läufe vom Archivlaufwerk verschieben. Master und Rohbilder werden nie angefasst.</translation>
        </message>
        <message>
            <source>What can go, and why</source>
            <translation>Was gehen kann, und warum</translation>
        </message>
        <message>
            <source>Where it should be parked</source>
            <translation>Wo es abgelegt werden soll</translation>
        </message>
        <message>
            <source>Finished runs still holding their working copies</source>
            <translation>Abgeschlossene Läufe, die noch ihre Arbeitskopien haben</translation>
        </message>
        <message>
            <source>A run appears here only when its master exists and every one of its files has been read. Anything unfinished stays silent.</source>
            <translation>Ein Lauf erscheint hier nur, wenn sein Master existiert und jede seiner Dateien gelesen wurde. Alles Unfertige bleibt still.</translation>
        </message>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>Configuration</source>
            <translation>Konfiguration</translation>
        </message>
        <message>
            <source>Master</source>
            <translation>Master</translation>
        </message>
        <message>
            <source>Can be freed</source>
            <translation>Freizugeben</translation>
        </message>
        <message>
            <source>Nothing to free up</source>
            <translation>Nichts freizugeben</translation>
        </message>
        <message>
            <source>No stacking run here is both finished and still holding its working copies.</source>
            <translation>Kein Stacking-Lauf hier ist abgeschlossen und hält noch seine Arbeitskopien.</translation>
        </message>
        <message>
            <source>Finished runs</source>
            <translation>Abgeschlossene Läufe</translation>
        </message>
        <message>
            <source>Working copies</source>
            <translation>Arbeitskopien</translation>
        </message>
        <message>
            <source>Processing output in total</source>
            <translation>Verarbeitungsergebnisse insgesamt</translation>
        </message>
        <message>
            <source>Where should the working copies go?</source>
            <translation>Wohin sollen die Arbeitskopien?</translation>
        </message>
        <message>
            <source>Choose a folder on another drive. A folder on the archive's own drive gives the archive nothing back.</source>
            <translation>Wählen Sie einen Ordner auf einem anderen Laufwerk. Ein Ordner auf dem Archivlaufwerk selbst gibt dem Archiv nichts zurück.</translation>
        </message>
        <message>
            <source>Where the working copies should be parked</source>
            <translation>Wo die Arbeitskopien abgelegt werden sollen</translation>
        </message>
        <message>
            <source>Nothing is deleted. The files keep their place in the catalogue at their new location, and the move is recorded so it can be undone.</source>
            <translation>Nichts wird gelöscht. Die Dateien behalten ihren Platz im Katalog an ihrem neuen Ort, und die Verschiebung wird festgehalten, damit sie rückgängig gemacht werden kann.</translation>
        </message>
        <message>
            <source>Volume</source>
            <translation>Umfang</translation>
        </message>
        <message>
            <source>Runs</source>
            <translation>Läufe</translation>
        </message>
        <message>
            <source>Frees the archive</source>
            <translation>Entlastet das Archiv</translation>
        </message>
        <message>
            <source>The destination is inside a folder KELDARY scans, so the files would be read straight back in. Choose one outside it.</source>
            <translation>Das Ziel liegt in einem Ordner, den KELDARY einliest; die Dateien würden sofort wieder eingelesen. Wählen Sie einen Ordner außerhalb.</translation>
        </message>
        <message>
            <source>The destination is on the same drive as the files, so this tidies the archive but gives it no space back.</source>
            <translation>Das Ziel liegt auf demselben Laufwerk wie die Dateien; das räumt das Archiv auf, gibt ihm aber keinen Platz frei.</translation>
        </message>
        <message>
            <source>Checked. The masters and every raw frame stay exactly where they are, and this move can be undone.</source>
            <translation>Geprüft. Die Master und jedes Rohbild bleiben genau, wo sie sind, und diese Verschiebung lässt sich rückgängig machen.</translation>
        </message>
        <message>
            <source>Moving working copies…</source>
            <translation>Arbeitskopien werden verschoben…</translation>
        </message>
        <message>
            <source>Finding</source>
            <translation>Fund</translation>
        </message>
        <message>
            <source>Destination</source>
            <translation>Ziel</translation>
        </message>
        <message>
            <source>Summary</source>
            <translation>Übersicht</translation>
        </message>
        <message>
            <source>Check, then move</source>
            <translation>Prüfen, dann verschieben</translation>
        </message>
        <message>
            <source>All</source>
            <translation>Alle</translation>
        </message>
        <message>
            <source>None</source>
            <translation>Keine</translation>
        </message>
        <message>
            <source>Browse…</source>
            <translation>Durchsuchen…</translation>
        </message>
        <message>
            <source>File</source>
            <translation>Datei</translation>
        </message>
        <message>
            <source>Goes to</source>
            <translation>Kommt nach</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Größe</translation>
        </message>
        <message>
            <source>Note</source>
            <translation>Hinweis</translation>
        </message>
        <message>
            <source>Nothing planned yet</source>
            <translation>Noch nichts geplant</translation>
        </message>
        <message>
            <source>Nothing selected yet.</source>
            <translation>Noch nichts ausgewählt.</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Weiter</translation>
        </message>
        <message>
            <source>Check the plan</source>
            <translation>Plan prüfen</translation>
        </message>
        <message>
            <source>Moving…</source>
            <translation>Wird verschoben…</translation>
        </message>
        <message>
            <source>Move the copies</source>
            <translation>Kopien verschieben</translation>
        </message>
        <message>
            <source>Working out what would move…</source>
            <translation>Es wird ermittelt, was verschoben würde…</translation>
        </message>
        <message>
            <source>Working out the move…</source>
            <translation>Die Verschiebung wird ermittelt…</translation>
        </message>
        <message>
            <source>{needed} are needed and {free} are free at the destination.</source>
            <translation>Am Ziel werden {needed} gebraucht, frei sind {free}.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) cannot be moved: {reason}</source>
            <translation>
                <numerusform>%Ln Datei kann nicht verschoben werden: {reason}</numerusform>
                <numerusform>%Ln Dateien können nicht verschoben werden: {reason}</numerusform>
            </translation>
        </message>
        <message>
            <source>There is nothing to move to this destination.</source>
            <translation>In dieses Ziel ist nichts zu verschieben.</translation>
        </message>
        <message>
            <source>yes</source>
            <translation>ja</translation>
        </message>
        <message>
            <source>no</source>
            <translation>nein</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>Dateien</translation>
        </message>
        <message>
            <source>The move could not be worked out.</source>
            <translation>Die Verschiebung konnte nicht ermittelt werden.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) moved. Recorded in {name}.</source>
            <translation>
                <numerusform>%Ln Datei verschoben. Festgehalten in {name}.</numerusform>
                <numerusform>%Ln Dateien verschoben. Festgehalten in {name}.</numerusform>
            </translation>
        </message>
        <message>
            <source>{count} could not be moved; each is listed below with why.</source>
            <translation>{count} konnten nicht verschoben werden; jede steht unten mit dem Grund.</translation>
        </message>
        <message>
            <source>Files that could not be moved</source>
            <translation>Dateien, die nicht verschoben werden konnten</translation>
        </message>
        <message>
            <source>Not moved, because</source>
            <translation>Nicht verschoben, weil</translation>
        </message>
        <message>
            <source>The catalogue was busy, so it still shows the old places; it is brought up to date at the next start or run.</source>
            <translation>Der Katalog war belegt und zeigt noch die alten Orte; er wird beim nächsten Start oder Lauf nachgeführt.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) ({size}) into {root}.</source>
            <translation>
                <numerusform>%Ln Datei ({size}) nach {root}.</numerusform>
                <numerusform>%Ln Dateien ({size}) nach {root}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln run(s) selected: {files}, {size}.</source>
            <translation>
                <numerusform>%Ln Lauf ausgewählt: {files}, {size}.</numerusform>
                <numerusform>%Ln Läufe ausgewählt: {files}, {size}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s)</source>
            <translation>
                <numerusform>%Ln Datei</numerusform>
                <numerusform>%Ln Dateien</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>OrbelGuide</name>
        <message>
            <source>What the assessment measures</source>
            <translation>Was die Bewertung misst</translation>
        </message>
        <message>
            <source>ORBEL judges every subframe against the sky it was actually exposed against: light pollution at your site, the moon, twilight, and how high the target stood. Out of that comes one question per frame — was this exposure worth taking through this filter at this moment.</source>
            <translation>ORBEL beurteilt jedes Einzelbild nach dem Himmel, unter dem es tatsächlich belichtet wurde: Lichtverschmutzung an Ihrem Ort, Mond, Dämmerung und wie hoch das Ziel stand. Daraus ergibt sich je Bild eine Frage — hat sich diese Belichtung durch diesen Filter in diesem Moment gelohnt?</translation>
        </message>
        <message>
            <source>It answers per filter line, not per frame. A duo narrowband subframe carries two signals of different quality: under a bright moon the O III channel floods while H-alpha still holds up. One flag for the whole frame cannot say that, so each line gets its own verdict.</source>
            <translation>Die Antwort gilt je Filterlinie, nicht je Bild. Ein Duo-Schmalband-Einzelbild trägt zwei Signale unterschiedlicher Qualität: Unter hellem Mond säuft der O-III-Kanal ab, während H-alpha noch standhält. Eine einzige Markierung für das ganze Bild kann das nicht ausdrücken, deshalb erhält jede Linie ihr eigenes Urteil.</translation>
        </message>
        <message>
            <source>The two thresholds it compares against</source>
            <translation>Die beiden Schwellenwerte, mit denen sie vergleicht</translation>
        </message>
        <message>
            <source>A verdict is a comparison: the sky brightness inside the filter's own band against a threshold — one for broadband, one for narrowband. Both are yours to set, and a bright site needs different numbers from a dark one.</source>
            <translation>Ein Urteil ist ein Vergleich: die Himmelshelligkeit im eigenen Durchlassbereich des Filters gegen einen Schwellenwert — einen für Breitband, einen für Schmalband. Beide legen Sie selbst fest, und ein heller Ort braucht andere Werte als ein dunkler.</translation>
        </message>
        <message>
            <source>Analysis profiles sit beside them. They are what a single night can be judged differently by, without touching the thresholds every other night was judged against.</source>
            <translation>Daneben stehen die Analyseprofile. Mit ihnen lässt sich eine einzelne Nacht anders beurteilen, ohne die Schwellenwerte anzutasten, nach denen alle anderen Nächte beurteilt wurden.</translation>
        </message>
        <message>
            <source>Before the night: the planner</source>
            <translation>Vor der Nacht: der Planer</translation>
        </message>
        <message>
            <source>The same model, run forwards. For a target and a filter it works out how many usable minutes a night holds, so an evening can be chosen rather than discovered.</source>
            <translation>Dasselbe Modell, vorwärts gerechnet. Für ein Ziel und einen Filter ermittelt es, wie viele nutzbare Minuten eine Nacht bietet, sodass sich ein Abend gezielt wählen lässt, statt sich erst hinterher als gut herauszustellen.</translation>
        </message>
        <message>
            <source>It reads your sites and your described filters, which is why both have to be there before it says anything useful.</source>
            <translation>Er liest Ihre Orte und Ihre beschriebenen Filter; deshalb müssen beide vorhanden sein, bevor er etwas Brauchbares sagen kann.</translation>
        </message>
        <message>
            <source>After the night: the verdict per frame</source>
            <translation>Nach der Nacht: das Urteil je Bild</translation>
        </message>
        <message>
            <source>Every light in the archive gains a verdict, and every integration figure splits in two: recorded, and usable. A project that read twelve hours may read nine hours usable, and the difference is exactly the material that was exposed against a sky too bright for its filter.</source>
            <translation>Jedes Light im Archiv erhält ein Urteil, und jede Integrationszahl teilt sich in zwei: aufgenommen und nutzbar. Ein Projekt mit zwölf Stunden kann neun nutzbare Stunden haben, und der Unterschied ist genau das Material, das unter einem für seinen Filter zu hellen Himmel belichtet wurde.</translation>
        </message>
        <message>
            <source>A verdict you make by hand always outranks a computed one, and is never overwritten by a later run.</source>
            <translation>Ein von Hand gefälltes Urteil hat immer Vorrang vor einem berechneten und wird von keinem späteren Lauf überschrieben.</translation>
        </message>
        <message>
            <source>What you can do with a verdict</source>
            <translation>Was Sie mit einem Urteil tun können</translation>
        </message>
        <message>
            <source>Judging and acting are two steps. Quarantine is where excluded material is set aside without being deleted, and the stacking plan on a project is where a reviewed selection is kept — a list of frames that survives being re-judged.</source>
            <translation>Beurteilen und Handeln sind zwei Schritte. In der Quarantäne wird ausgeschlossenes Material beiseitegelegt, ohne gelöscht zu werden, und im Stacking-Plan eines Projekts wird eine geprüfte Auswahl festgehalten — eine Liste von Bildern, die eine erneute Beurteilung übersteht.</translation>
        </message>
        <message>
            <source>Nothing here moves or removes a file on its own.</source>
            <translation>Nichts hier verschiebt oder entfernt von sich aus eine Datei.</translation>
        </message>
        <message>
            <source>Switching it off keeps everything</source>
            <translation>Ausschalten behält alles</translation>
        </message>
        <message>
            <source>Turning the assessment off hides the five surfaces it brought and leaves every stored verdict exactly where it is. Switching it back on restores the numbers that were there rather than asking for a fresh run.</source>
            <translation>Wird die Bewertung ausgeschaltet, verschwinden die fünf Bereiche, die sie mitgebracht hat, und jedes gespeicherte Urteil bleibt genau dort, wo es ist. Beim Wiedereinschalten kehren die bisherigen Zahlen zurück, ohne dass ein neuer Lauf nötig ist.</translation>
        </message>
        <message>
            <source>This walk sits in the navigation above Settings for as long as the assessment is on, and can be reopened whenever you like.</source>
            <translation>Dieser Rundgang steht in der Navigation über den Einstellungen, solange die Bewertung eingeschaltet ist, und lässt sich jederzeit wieder öffnen.</translation>
        </message>
    </context>
    <context>
        <name>OrganisePage</name>
        <message>
            <source>Assistant</source>
            <translation>Assistent</translation>
        </message>
        <message>
            <source>Free up space</source>
            <translation>Platz schaffen</translation>
        </message>
        <message>
            <source>Clear out duplicates</source>
            <translation>Duplikate aufräumen</translation>
        </message>
        <message>
            <source>Create a backup</source>
            <translation>Sicherung anlegen</translation>
        </message>
        <message>
            <source>Tidy the archive</source>
            <translation>Archiv aufräumen</translation>
        </message>
        <message>
            <source>Protects your raw frames against a failing disk: KELDARY writes a second, verified copy of the projects you pick to another drive. The darks, bias and flats those frames need are worked out from the selection and copied with them, so the backup can be processed again, not just stored. Reach for it when a project exists on one volume only, before changing a disk, or after a big acquisition block.</source>
            <translation>Schützt Ihre Rohbilder vor einer ausfallenden Festplatte: KELDARY schreibt eine zweite, geprüfte Kopie der gewählten Projekte auf ein anderes Laufwerk. Die Darks, Bias und Flats, die diese Bilder brauchen, werden aus der Auswahl ermittelt und mitkopiert, sodass die Sicherung wieder verarbeitet und nicht nur aufbewahrt werden kann. Nutzen Sie sie, wenn ein Projekt nur auf einem Laufwerk liegt, vor einem Plattenwechsel oder nach einer großen Aufnahmeserie.</translation>
        </message>
        <message>
            <source>Copies files only - nothing in the archive is moved, renamed or deleted. Removing an old copy is the file manager's job.</source>
            <translation>Kopiert nur Dateien - im Archiv wird nichts verschoben, umbenannt oder gelöscht. Alte Kopien entfernt der Dateimanager.</translation>
        </message>
        <message>
            <source>Turns the date-named capture folders your acquisition software wrote into a documented structure of project, night and filter, taken from the verified headers rather than from folder names. Darks and bias go into a shared calibration pool instead of sitting under every project that needs them. A frame whose target, night or type cannot be told from the header stays exactly where it is and is reported, not guessed.</source>
            <translation>Macht aus den nach Datum benannten Aufnahmeordnern Ihrer Aufnahmesoftware eine dokumentierte Struktur aus Projekt, Nacht und Filter, gewonnen aus den geprüften Headern statt aus Ordnernamen. Darks und Bias kommen in einen gemeinsamen Kalibrierungsbestand, statt unter jedem Projekt zu liegen, das sie braucht. Ein Bild, dessen Ziel, Nacht oder Typ sich aus dem Header nicht ablesen lässt, bleibt genau, wo es ist, und wird gemeldet, nicht geraten.</translation>
        </message>
        <message>
            <source>Moves files inside the archive. Every run is planned and shown before anything is touched, writes a manifest as it goes, and can be undone.</source>
            <translation>Verschiebt Dateien innerhalb des Archivs. Jeder Lauf wird geplant und gezeigt, bevor etwas angefasst wird, schreibt unterwegs ein Protokoll und lässt sich rückgängig machen.</translation>
        </message>
        <message>
            <source>Finds the stacking runs that are finished but still carry their regenerable working copies - the calibrated and registered subframes the finished master no longer needs - and moves them to a folder you choose. Pick a destination on another volume and the archive volume actually shrinks. Raw frames and masters are never offered, because everything moved here can be produced again from the raw data.</source>
            <translation>Findet abgeschlossene Stacking-Läufe, die noch ihre wiederherstellbaren Arbeitskopien tragen - die kalibrierten und registrierten Einzelbilder, die das fertige Master nicht mehr braucht - und verschiebt sie in einen Ordner Ihrer Wahl. Liegt das Ziel auf einem anderen Laufwerk, schrumpft das Archivlaufwerk tatsächlich. Rohbilder und Master werden nie angeboten, denn alles, was hier verschoben wird, lässt sich aus den Rohdaten neu erzeugen.</translation>
        </message>
        <message>
            <source>Moves processing output off the archive drive; it deletes nothing. The move is recorded and can be undone.</source>
            <translation>Verschiebt Verarbeitungsergebnisse vom Archivlaufwerk; gelöscht wird nichts. Die Verschiebung wird festgehalten und lässt sich rückgängig machen.</translation>
        </message>
        <message>
            <source>Finds files the archive holds twice on the same volume - the same frame in two folders is not a backup, it is the same bytes counted twice - and moves every copy beyond the first to a folder you choose. The first copy of each file stays exactly where it is. Pick a destination on another volume and the archive volume actually gets its space back.</source>
            <translation>Findet Dateien, die das Archiv auf demselben Laufwerk doppelt hält - dasselbe Bild in zwei Ordnern ist keine Sicherung, sondern doppelt gezählte Bytes - und verschiebt jede Kopie nach der ersten in einen Ordner Ihrer Wahl. Die erste Kopie jeder Datei bleibt genau, wo sie ist. Liegt das Ziel auf einem anderen Laufwerk, bekommt das Archivlaufwerk seinen Platz tatsächlich zurück.</translation>
        </message>
        <message>
            <source>Moves surplus copies to a folder you choose - deletes nothing, and the first copy of each file stays where it is. Every run is planned and shown before anything moves, written to a manifest, and can be undone.</source>
            <translation>Verschiebt überzählige Kopien in einen Ordner Ihrer Wahl - löscht nichts, und die erste Kopie jeder Datei bleibt, wo sie ist. Jeder Lauf wird geplant und gezeigt, bevor sich etwas bewegt, protokolliert und lässt sich rückgängig machen.</translation>
        </message>
        <message>
            <source>One task at a time, with everything it is about to do shown before it does any of it.</source>
            <translation>Eine Aufgabe nach der anderen, und alles, was sie tun wird, wird gezeigt, bevor sie etwas davon tut.</translation>
        </message>
        <message>
            <source>Data management</source>
            <translation>Datenverwaltung</translation>
        </message>
        <message>
            <source>Runs</source>
            <translation>Läufe</translation>
        </message>
        <message>
            <source>Every task that moves or copies a file writes a record of what it did.</source>
            <translation>Jede Aufgabe, die eine Datei verschiebt oder kopiert, hält fest, was sie getan hat.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) restored, {failed} could not be.</source>
            <translation>
                <numerusform>%Ln Datei zurückgelegt, {failed} nicht möglich.</numerusform>
                <numerusform>%Ln Dateien zurückgelegt, {failed} nicht möglich.</numerusform>
            </translation>
        </message>
        <message>
            <source>Undo failed</source>
            <translation>Rückgängig machen fehlgeschlagen</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) copied</source>
            <translation>
                <numerusform>%Ln Datei kopiert</numerusform>
                <numerusform>%Ln Dateien kopiert</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) moved</source>
            <translation>
                <numerusform>%Ln Datei verschoben</numerusform>
                <numerusform>%Ln Dateien verschoben</numerusform>
            </translation>
        </message>
        <message>
            <source>{failed} could not be</source>
            <translation>{failed} nicht möglich</translation>
        </message>
        <message>
            <source>undone</source>
            <translation>rückgängig gemacht</translation>
        </message>
        <message>
            <source>{task}, recorded in {name} - {outcome}.</source>
            <translation>{task}, festgehalten in {name} - {outcome}.</translation>
        </message>
        <message>
            <source>A backup only writes copies - nothing in the archive changed, so there is nothing to undo. Deleting old copies is the file manager's job.</source>
            <translation>Eine Sicherung schreibt nur Kopien - im Archiv hat sich nichts geändert, also gibt es nichts rückgängig zu machen. Alte Kopien löscht der Dateimanager.</translation>
        </message>
        <message>
            <source>Undo</source>
            <translation>Rückgängig</translation>
        </message>
        <message>
            <source>Nothing has been moved yet.</source>
            <translation>Bisher wurde nichts verschoben.</translation>
        </message>
        <message numerus="yes">
            <source>Put %Ln file(s) back where they came from?</source>
            <translation>
                <numerusform>%Ln Datei dorthin zurücklegen, woher sie kam?</numerusform>
                <numerusform>%Ln Dateien dorthin zurücklegen, woher sie kamen?</numerusform>
            </translation>
        </message>
        <message>
            <source>Putting files back…</source>
            <translation>Dateien werden zurückgelegt…</translation>
        </message>
        <message>
            <source>The catalogue was busy, so it still shows the old places; it is brought up to date at the next start or run.</source>
            <translation>Der Katalog war belegt und zeigt noch die alten Orte; er wird beim nächsten Start oder Lauf nachgeführt.</translation>
        </message>
        <message>
            <source>Show older runs</source>
            <translation>Ältere Läufe zeigen</translation>
        </message>
    </context>
    <context>
        <name>OrganiseTask</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Datei bleibt für den nächsten Lauf.</numerusform>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Dateien bleiben für den nächsten Lauf.</numerusform>
            </translation>
        </message>
        <message>
            <source>Tidy the archive</source>
            <translation>Archiv aufräumen</translation>
        </message>
        <message>
            <source>Move frames out of the folders they were captured into and file them by target, night and filter.</source>
            <translation>Bilder aus den Aufnahmeordnern holen und nach Ziel, Nacht und Filter ablegen.</translation>
        </message>
        <message>
            <source>Archive</source>
            <translation>Archiv</translation>
        </message>
        <message>
            <source>Where the tidy archive lives</source>
            <translation>Wo das aufgeräumte Archiv liegt</translation>
        </message>
        <message>
            <source>Folder rules</source>
            <translation>Ordnerregeln</translation>
        </message>
        <message>
            <source>How the tree is shaped</source>
            <translation>Wie der Baum aussieht</translation>
        </message>
        <message>
            <source>Check</source>
            <translation>Prüfen</translation>
        </message>
        <message>
            <source>Every move, before any of them</source>
            <translation>Jede Verschiebung, bevor eine geschieht</translation>
        </message>
        <message>
            <source>Move</source>
            <translation>Verschieben</translation>
        </message>
        <message>
            <source>Carry it out and record it</source>
            <translation>Ausführen und festhalten</translation>
        </message>
        <message>
            <source>Where should the tidy archive live?</source>
            <translation>Wo soll das aufgeräumte Archiv liegen?</translation>
        </message>
        <message>
            <source>Within one drive a move is a rename and takes no time. Across drives every file is copied, compared by hash and only then removed, so nothing can be lost halfway.</source>
            <translation>Innerhalb eines Laufwerks ist eine Verschiebung eine Umbenennung und dauert keine Zeit. Zwischen Laufwerken wird jede Datei kopiert, per Prüfsumme verglichen und erst dann entfernt, sodass unterwegs nichts verloren gehen kann.</translation>
        </message>
        <message>
            <source>Archive root</source>
            <translation>Archivordner</translation>
        </message>
        <message>
            <source>Where the tidy archive should live</source>
            <translation>Wo das aufgeräumte Archiv liegen soll</translation>
        </message>
        <message>
            <source>Browse…</source>
            <translation>Durchsuchen…</translation>
        </message>
        <message>
            <source>What the folders will look like</source>
            <translation>So werden die Ordner aussehen</translation>
        </message>
        <message>
            <source>One real frame, filed by the current rules. Darks and bias belong to no project and go into a shared calibration pool instead.</source>
            <translation>Ein echtes Bild, abgelegt nach den aktuellen Regeln. Darks und Bias gehören zu keinem Projekt und kommen stattdessen in einen gemeinsamen Kalibrierungsbestand.</translation>
        </message>
        <message>
            <source>An invented frame, filed by the current rules, while the catalogue has none to file. Darks and bias belong to no project and go into a shared calibration pool instead.</source>
            <translation>Ein erfundenes Bild, abgelegt nach den aktuellen Regeln, solange der Katalog keines zum Ablegen enthält. Darks und Bias gehören zu keinem Projekt und kommen stattdessen in einen gemeinsamen Kalibrierungsbestand.</translation>
        </message>
        <message>
            <source>Only change these if the shape above is not what you want.</source>
            <translation>Nur ändern, wenn die Form oben nicht passt.</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>Calibration pool</source>
            <translation>Kalibrierungsbestand</translation>
        </message>
        <message>
            <source>Placeholders: target, night, setup, frame_type, filter, camera, telescope, gain, offset, set_temp, exposure, binning. A placeholder with nothing behind it drops out of the path instead of writing the word unknown.</source>
            <translation>Platzhalter: target, night, setup, frame_type, filter, camera, telescope, gain, offset, set_temp, exposure, binning. Ein Platzhalter ohne Wert fällt aus dem Pfad heraus, statt das Wort unbekannt zu schreiben.</translation>
        </message>
        <message>
            <source>Camera and telescope names come from Equipment. Confirmed names are used here, so a typo in one header does not name a folder for good.</source>
            <translation>Kamera- und Teleskopnamen stammen aus der Ausrüstung. Bestätigte Namen werden verwendet, damit ein Tippfehler in einem Header nicht dauerhaft einen Ordner benennt.</translation>
        </message>
        <message>
            <source>Target folder</source>
            <translation>Zielordner</translation>
        </message>
        <message>
            <source>Frames</source>
            <translation>Bilder</translation>
        </message>
        <message>
            <source>No move plan yet</source>
            <translation>Noch kein Verschiebeplan</translation>
        </message>
        <message>
            <source>Planning reads the archive and changes nothing.</source>
            <translation>Die Planung liest das Archiv und ändert nichts.</translation>
        </message>
        <message>
            <source>Files left in place</source>
            <translation>Dateien, die bleiben</translation>
        </message>
        <message>
            <source>File</source>
            <translation>Datei</translation>
        </message>
        <message>
            <source>Left where it is, because</source>
            <translation>Bleibt, wo sie ist, weil</translation>
        </message>
        <message>
            <source>No files are skipped</source>
            <translation>Keine Datei wird übergangen</translation>
        </message>
        <message>
            <source>Every frame in this plan has a destination.</source>
            <translation>Jedes Bild in diesem Plan hat ein Ziel.</translation>
        </message>
        <message>
            <source>Carry out the move</source>
            <translation>Verschiebung ausführen</translation>
        </message>
        <message>
            <source>Every completed move is written to a record as it happens, so a run interrupted by a crash or a pulled cable can still be undone — and so can a finished one.</source>
            <translation>Jede abgeschlossene Verschiebung wird sofort protokolliert, sodass ein durch Absturz oder gezogenes Kabel unterbrochener Lauf rückgängig gemacht werden kann — ebenso ein beendeter.</translation>
        </message>
        <message>
            <source>(no folder)</source>
            <translation>(kein Ordner)</translation>
        </message>
        <message>
            <source>The rule cannot be read: {reason}</source>
            <translation>Die Regel ist nicht lesbar: {reason}</translation>
        </message>
        <message>
            <source>Lights: {path}</source>
            <translation>Lights: {path}</translation>
        </message>
        <message>
            <source>Calibration pool: {path}</source>
            <translation>Kalibrierungsbestand: {path}</translation>
        </message>
        <message numerus="yes">
            <source>Limited to the %Ln frame(s) handed over from the file browser.</source>
            <translation>
                <numerusform>Beschränkt auf das %Ln aus dem Dateibrowser übergebene Bild.</numerusform>
                <numerusform>Beschränkt auf die %Ln aus dem Dateibrowser übergebenen Bilder.</numerusform>
            </translation>
        </message>
        <message>
            <source>Every catalogued frame that can be placed is considered.</source>
            <translation>Jedes katalogisierte Bild, das sich einordnen lässt, wird berücksichtigt.</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Weiter</translation>
        </message>
        <message>
            <source>Create the plan</source>
            <translation>Plan erstellen</translation>
        </message>
        <message>
            <source>Moving…</source>
            <translation>Verschiebe…</translation>
        </message>
        <message>
            <source>Move the files</source>
            <translation>Dateien verschieben</translation>
        </message>
        <message>
            <source>Creating the move plan…</source>
            <translation>Verschiebeplan wird erstellt…</translation>
        </message>
        <message>
            <source>The archive is being checked. No file is changed by this.</source>
            <translation>Das Archiv wird geprüft. Dabei wird keine Datei verändert.</translation>
        </message>
        <message>
            <source>The plan could not be created</source>
            <translation>Der Plan konnte nicht erstellt werden</translation>
        </message>
        <message>
            <source>Check the archive root and the folder rules, then try again.</source>
            <translation>Archivordner und Ordnerregeln prüfen und erneut versuchen.</translation>
        </message>
        <message>
            <source>The move plan could not be created.</source>
            <translation>Der Verschiebeplan konnte nicht erstellt werden.</translation>
        </message>
        <message>
            <source>Archive unavailable</source>
            <translation>Archiv nicht erreichbar</translation>
        </message>
        <message>
            <source>The archive volume {path} is not available. Connect it or choose another archive root.</source>
            <translation>Das Archivlaufwerk {path} ist nicht verfügbar. Schließen Sie es an oder wählen Sie einen anderen Archivordner.</translation>
        </message>
        <message>
            <source>Planning failed</source>
            <translation>Planung fehlgeschlagen</translation>
        </message>
        <message>
            <source>… and {n} more</source>
            <translation>… und {n} weitere</translation>
        </message>
        <message>
            <source>Nothing needs moving</source>
            <translation>Nichts muss verschoben werden</translation>
        </message>
        <message>
            <source>Everything is already in place or is listed below.</source>
            <translation>Alles liegt schon an seinem Platz oder ist unten aufgeführt.</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>Dateien</translation>
        </message>
        <message>
            <source>Folders</source>
            <translation>Ordner</translation>
        </message>
        <message>
            <source>Volume</source>
            <translation>Umfang</translation>
        </message>
        <message>
            <source>Left in place</source>
            <translation>Bleiben liegen</translation>
        </message>
        <message>
            <source>Moving files…</source>
            <translation>Dateien werden verschoben…</translation>
        </message>
        <message>
            <source>{count} could not be moved; that file names each one and why.</source>
            <translation>{count} konnten nicht verschoben werden; diese Datei nennt jede davon und den Grund.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s) from {scope} are waiting for an archive root.</source>
            <translation>
                <numerusform>%Ln Bild aus {scope} wartet auf einen Archivordner.</numerusform>
                <numerusform>%Ln Bilder aus {scope} warten auf einen Archivordner.</numerusform>
            </translation>
        </message>
        <message>
            <source>Lights (example): {path}</source>
            <translation>Lights (Beispiel): {path}</translation>
        </message>
        <message>
            <source>Calibration pool (example): {path}</source>
            <translation>Kalibrierungsbestand (Beispiel): {path}</translation>
        </message>
        <message>
            <source>{name} (renamed from {old})</source>
            <translation>{name} (umbenannt aus {old})</translation>
        </message>
        <message>
            <source>The catalogue was busy, so it still shows the old places; it is brought up to date at the next start or run.</source>
            <translation>Der Katalog war belegt und zeigt noch die alten Orte; er wird beim nächsten Start oder Lauf nachgeführt.</translation>
        </message>
        <message>
            <source>{count} could not be moved; each is listed below with why.</source>
            <translation>{count} konnten nicht verschoben werden; jede steht unten mit dem Grund.</translation>
        </message>
        <message>
            <source>Files that could not be moved</source>
            <translation>Dateien, die nicht verschoben werden konnten</translation>
        </message>
        <message>
            <source>Not moved, because</source>
            <translation>Nicht verschoben, weil</translation>
        </message>
        <message>
            <source>The files are in place; the run waits for the catalogue, which another program holds.</source>
            <translation>Die Dateien liegen an ihrem Platz; der Lauf wartet auf den Katalog, den ein anderes Programm hält.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) ({size}) into {root}.</source>
            <translation>
                <numerusform>%Ln Datei ({size}) nach {root}.</numerusform>
                <numerusform>%Ln Dateien ({size}) nach {root}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) moved. Recorded in {name}.</source>
            <translation>
                <numerusform>%Ln Datei verschoben. Festgehalten in {name}.</numerusform>
                <numerusform>%Ln Dateien verschoben. Festgehalten in {name}.</numerusform>
            </translation>
        </message>
        <message>
            <source>{files} ({size}) into {folders}, {companions} alongside. {skipped}. {in_place}.</source>
            <translation>{files} ({size}) in {folders}, dazu {companions}. {skipped}. {in_place}.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s)</source>
            <translation>
                <numerusform>%Ln Datei</numerusform>
                <numerusform>%Ln Dateien</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln folder(s)</source>
            <translation>
                <numerusform>%Ln Ordner</numerusform>
                <numerusform>%Ln Ordner</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln companion file(s)</source>
            <translation>
                <numerusform>%Ln Begleitdatei</numerusform>
                <numerusform>%Ln Begleitdateien</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln left where they are</source>
            <translation>
                <numerusform>%Ln bleibt, wo sie ist</numerusform>
                <numerusform>%Ln bleiben, wo sie sind</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln already in place</source>
            <translation>
                <numerusform>%Ln liegt bereits richtig</numerusform>
                <numerusform>%Ln liegen bereits richtig</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>PlannerPage</name>
        <message>
            <source>ORBEL Planner</source>
            <translation>ORBEL-Planer</translation>
        </message>
        <message>
            <source>Choose the context first, then read the month, filter windows and the complete course of the selected night.</source>
            <translation>Wählen Sie zuerst den Kontext, dann lesen Sie den Monat, die Filterfenster und den ganzen Verlauf der gewählten Nacht.</translation>
        </message>
        <message>
            <source>Night planning</source>
            <translation>Nachtplanung</translation>
        </message>
        <message>
            <source>NEXT ACQUISITION</source>
            <translation>NÄCHSTE AUFNAHME</translation>
        </message>
        <message>
            <source>Selected night</source>
            <translation>Gewählte Nacht</translation>
        </message>
        <message>
            <source>Project roadmap</source>
            <translation>Projekt-Fahrplan</translation>
        </message>
        <message>
            <source>Pick a target, a site with a known sky brightness and a described filter.</source>
            <translation>Wählen Sie ein Ziel, einen Standort mit bekannter Himmelshelligkeit und einen beschriebenen Filter.</translation>
        </message>
        <message>
            <source>Planning context</source>
            <translation>Planungskontext</translation>
        </message>
        <message>
            <source>Location, target, equipment and date drive every result below.</source>
            <translation>Standort, Ziel, Ausrüstung und Datum bestimmen jedes Ergebnis darunter.</translation>
        </message>
        <message>
            <source>M 33, NGC 7000, Veil…</source>
            <translation>M 33, NGC 7000, Cirrus…</translation>
        </message>
        <message>
            <source>Find</source>
            <translation>Suchen</translation>
        </message>
        <message>
            <source>Target search</source>
            <translation>Zielsuche</translation>
        </message>
        <message>
            <source>Selected target</source>
            <translation>Gewähltes Ziel</translation>
        </message>
        <message>
            <source>Site</source>
            <translation>Standort</translation>
        </message>
        <message>
            <source>Night of</source>
            <translation>Nacht vom</translation>
        </message>
        <message>
            <source>Equipment / filter</source>
            <translation>Ausrüstung / Filter</translation>
        </message>
        <message>
            <source>Imaging windows</source>
            <translation>Aufnahmefenster</translation>
        </message>
        <message>
            <source>Each signal is compared with RGB under the same sky and altitude limits.</source>
            <translation>Jedes Signal wird unter demselben Himmel und denselben Höhengrenzen mit RGB verglichen.</translation>
        </message>
        <message>
            <source>No exposure windows for this selection.</source>
            <translation>Keine Belichtungsfenster für diese Auswahl.</translation>
        </message>
        <message>
            <source>Course of the night</source>
            <translation>Verlauf der Nacht</translation>
        </message>
        <message>
            <source>Twilight, Moon, target altitude, sky background and every filter window share one local-time axis.</source>
            <translation>Dämmerung, Mond, Zielhöhe, Himmelshintergrund und jedes Filterfenster teilen eine Ortszeitachse.</translation>
        </message>
        <message>
            <source>Value at selected time</source>
            <translation>Wert zur gewählten Zeit</translation>
        </message>
        <message>
            <source>{name}  (from the archive)</source>
            <translation>{name}  (aus dem Archiv)</translation>
        </message>
        <message>
            <source>Nothing in the catalogue matches that.</source>
            <translation>Nichts im Katalog passt dazu.</translation>
        </message>
        <message>
            <source>RGB reference</source>
            <translation>RGB-Referenz</translation>
        </message>
        <message>
            <source>{name}: peaks at {altitude}° at {transit} local time.</source>
            <translation>{name}: höchster Stand {altitude}° um {transit} Ortszeit.</translation>
        </message>
        <message>
            <source>Moon {illum}% illuminated.</source>
            <translation>Mond zu {illum} % beleuchtet.</translation>
        </message>
        <message>
            <source>{minutes} min of astronomical night.</source>
            <translation>{minutes} min astronomische Nacht.</translation>
        </message>
        <message>
            <source>Best line: {label}, {minutes} min.</source>
            <translation>Beste Linie: {label}, {minutes} min.</translation>
        </message>
        <message>
            <source>No line opens at all on this night.</source>
            <translation>In dieser Nacht öffnet sich keine Linie.</translation>
        </message>
        <message>
            <source>{duration} usable</source>
            <translation>{duration} nutzbar</translation>
        </message>
        <message>
            <source>{gain}{duration} compared with RGB</source>
            <translation>{gain}{duration} gegenüber RGB</translation>
        </message>
        <message>
            <source>Average quality {quality}%</source>
            <translation>Mittlere Qualität {quality} %</translation>
        </message>
        <message>
            <source>{time} local time</source>
            <translation>{time} Ortszeit</translation>
        </message>
        <message>
            <source>The selected filter does not represent the open {goal} goal. Choose a matching described filter.</source>
            <translation>Der gewählte Filter passt nicht zum offenen Ziel {goal}. Wählen Sie einen passenden beschriebenen Filter.</translation>
        </message>
        <message>
            <source>The {line} window does not open for this project on the selected night.</source>
            <translation>Das {line}-Fenster öffnet sich für dieses Projekt in der gewählten Nacht nicht.</translation>
        </message>
        <message>
            <source>{line} offers {minutes} model minutes; the remaining goal is frame count only.</source>
            <translation>{line} bietet {minutes} Modellminuten; offen ist nur noch die Bildanzahl.</translation>
        </message>
        <message>
            <source>Model minimum only: weather, setup time and frames rejected later are not included.</source>
            <translation>Nur das Modellminimum: Wetter, Aufbauzeit und später verworfene Bilder sind nicht berücksichtigt.</translation>
        </message>
        <message>
            <source>Target altitude</source>
            <translation>Zielhöhe</translation>
        </message>
        <message>
            <source>Moon illumination</source>
            <translation>Mondbeleuchtung</translation>
        </message>
        <message>
            <source>Sky background</source>
            <translation>Himmelshintergrund</translation>
        </message>
        <message>
            <source>Filter quality</source>
            <translation>Filterqualität</translation>
        </message>
        <message>
            <source>Target, site and equipment determine the annual visibility roadmap.</source>
            <translation>Ziel, Standort und Ausrüstung bestimmen den Jahresfahrplan der Sichtbarkeit.</translation>
        </message>
        <message>
            <source>Year</source>
            <translation>Jahr</translation>
        </message>
        <message>
            <source>Build project roadmap</source>
            <translation>Projekt-Fahrplan erstellen</translation>
        </message>
        <message>
            <source>Colours the period by the exposure window of the selected physical filter. Geometry only; no weather data or project changes.</source>
            <translation>Färbt den Zeitraum nach dem Belichtungsfenster des gewählten physischen Filters. Nur Geometrie; keine Wetterdaten und keine Änderungen am Projekt.</translation>
        </message>
        <message>
            <source>Choose a target, site and filter to build the annual roadmap.</source>
            <translation>Wählen Sie Ziel, Standort und Filter, um den Jahresfahrplan zu erstellen.</translation>
        </message>
        <message>
            <source>Filter roadmap</source>
            <translation>Filter-Fahrplan</translation>
        </message>
        <message>
            <source>Separate month blocks show only the selected filter's usable window.</source>
            <translation>Getrennte Monatsblöcke zeigen nur das nutzbare Fenster des gewählten Filters.</translation>
        </message>
        <message>
            <source>Exposure windows for the selected filter</source>
            <translation>Belichtungsfenster des gewählten Filters</translation>
        </message>
        <message>
            <source>Night</source>
            <translation>Nacht</translation>
        </message>
        <message>
            <source>Window</source>
            <translation>Fenster</translation>
        </message>
        <message>
            <source>When</source>
            <translation>Wann</translation>
        </message>
        <message>
            <source>No filter windows calculated</source>
            <translation>Keine Filterfenster berechnet</translation>
        </message>
        <message>
            <source>Choose a project filter and build the roadmap to compare its exposure windows.</source>
            <translation>Wählen Sie einen Projektfilter und erstellen Sie den Fahrplan, um seine Belichtungsfenster zu vergleichen.</translation>
        </message>
        <message>
            <source>Cancelling…</source>
            <translation>Wird abgebrochen…</translation>
        </message>
        <message>
            <source>Pick a target, a site with a known sky brightness and a described filter first.</source>
            <translation>Wählen Sie zuerst ein Ziel, einen Standort mit bekannter Himmelshelligkeit und einen beschriebenen Filter.</translation>
        </message>
        <message>
            <source>Cancel comparison</source>
            <translation>Vergleich abbrechen</translation>
        </message>
        <message>
            <source>Comparing the months…</source>
            <translation>Die Monate werden verglichen…</translation>
        </message>
        <message>
            <source>Planning inputs changed; cancelling the old month comparison.</source>
            <translation>Planungsangaben geändert; der alte Monatsvergleich wird abgebrochen.</translation>
        </message>
        <message>
            <source>{done} of {total} · {night}</source>
            <translation>{done} von {total} · {night}</translation>
        </message>
        <message>
            <source>Month comparison failed</source>
            <translation>Monatsvergleich fehlgeschlagen</translation>
        </message>
        <message>
            <source>Heatmap comparison cancelled.</source>
            <translation>Kalendervergleich abgebrochen.</translation>
        </message>
        <message>
            <source>Month comparison cancelled</source>
            <translation>Monatsvergleich abgebrochen</translation>
        </message>
        <message>
            <source>Choose a target for the roadmap.</source>
            <translation>Wählen Sie ein Ziel für den Fahrplan.</translation>
        </message>
        <message>
            <source>Choose a site with known sky brightness.</source>
            <translation>Wählen Sie einen Standort mit bekannter Himmelshelligkeit.</translation>
        </message>
        <message>
            <source>Choose described equipment or a filter.</source>
            <translation>Wählen Sie beschriebene Ausrüstung oder einen Filter.</translation>
        </message>
        <message>
            <source>Planning inputs changed. Build the roadmap again for current geometry.</source>
            <translation>Planungsangaben geändert. Erstellen Sie den Fahrplan für die aktuelle Geometrie neu.</translation>
        </message>
        <message>
            <source>Pick a target and a site with known sky brightness.</source>
            <translation>Wählen Sie ein Ziel und einen Standort mit bekannter Himmelshelligkeit.</translation>
        </message>
        <message>
            <source>Cancel roadmap</source>
            <translation>Fahrplan abbrechen</translation>
        </message>
        <message>
            <source>Building project roadmap…</source>
            <translation>Projekt-Fahrplan wird erstellt…</translation>
        </message>
        <message>
            <source>{minutes} min usable</source>
            <translation>{minutes} min nutzbar</translation>
        </message>
        <message>
            <source>No exposure window</source>
            <translation>Kein Belichtungsfenster</translation>
        </message>
        <message>
            <source>Project roadmap failed</source>
            <translation>Projekt-Fahrplan fehlgeschlagen</translation>
        </message>
        <message>
            <source>Project roadmap cancelled.</source>
            <translation>Projekt-Fahrplan abgebrochen.</translation>
        </message>
        <message>
            <source>Project roadmap cancelled</source>
            <translation>Projekt-Fahrplan abgebrochen</translation>
        </message>
        <message>
            <source>This project has no confirmed position to plan from.</source>
            <translation>Dieses Projekt hat keine bestätigte Position, von der aus geplant werden kann.</translation>
        </message>
        <message>
            <source>This project has no open capture goal.</source>
            <translation>Dieses Projekt hat kein offenes Aufnahmeziel.</translation>
        </message>
        <message>
            <source>{name}  (project target)</source>
            <translation>{name}  (Projektziel)</translation>
        </message>
        <message>
            <source>No previous setup or site is assigned.</source>
            <translation>Kein früheres Setup und kein Standort zugeordnet.</translation>
        </message>
        <message>
            <source>Last used: {context}</source>
            <translation>Zuletzt verwendet: {context}</translation>
        </message>
        <message>
            <source>The night is planned for {site}, as chosen in the site list.</source>
            <translation>Die Nacht wird für {site} geplant, wie in der Standortliste gewählt.</translation>
        </message>
        <message>
            <source>Choose a physical filter and colour its exposure windows across the period.</source>
            <translation>Wählen Sie einen physischen Filter und färben Sie seine Belichtungsfenster über den Zeitraum.</translation>
        </message>
        <message>
            <source>ddd, MMM d, yyyy</source>
            <comment>date of a night in the schedule (QDate format)</comment>
            <translation>ddd, dd.MM.yyyy</translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) compared</source>
            <translation>
                <numerusform>%Ln Nacht verglichen</numerusform>
                <numerusform>%Ln Nächte verglichen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Comparing %Ln night(s)…</source>
            <translation>
                <numerusform>%Ln Nacht wird verglichen…</numerusform>
                <numerusform>%Ln Nächte werden verglichen…</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln roadmap night(s) calculated</source>
            <translation>
                <numerusform>%Ln Fahrplannacht berechnet</numerusform>
                <numerusform>%Ln Fahrplannächte berechnet</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{project} · %Ln open goal(s) · next: {goal} ({remaining})</source>
            <translation>
                <numerusform>{project} · %Ln offenes Ziel · als Nächstes: {goal} ({remaining})</numerusform>
                <numerusform>{project} · %Ln offene Ziele · als Nächstes: {goal} ({remaining})</numerusform>
            </translation>
        </message>
        <message>
            <source>Target, site and filter are chosen: build the roadmap to colour the year.</source>
            <translation>Ziel, Standort und Filter sind gewählt: Erstellen Sie den Fahrplan, um das Jahr einzufärben.</translation>
        </message>
        <message>
            <source>Comparing {filter} across {nights} and {goals}…</source>
            <translation>{filter} wird über {nights} und {goals} verglichen…</translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s)</source>
            <translation>
                <numerusform>%Ln Nacht</numerusform>
                <numerusform>%Ln Nächte</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln goal(s)</source>
            <translation>
                <numerusform>%Ln Ziel</numerusform>
                <numerusform>%Ln Ziele</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{filter}: %Ln of {total} nights offer(s) an exposure window. Selected: {date}.</source>
            <translation>
                <numerusform>{filter}: %Ln von {total} Nächten bietet ein Belichtungsfenster. Gewählt: {date}.</numerusform>
                <numerusform>{filter}: %Ln von {total} Nächten bieten ein Belichtungsfenster. Gewählt: {date}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>The limiting line for {filter} is {line}: {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable night(s).</source>
            <translation>
                <numerusform>Die begrenzende Linie für {filter} ist {line}: {minutes} Modellminuten. Die verbleibenden {remaining} brauchen mindestens %Ln vergleichbare Nacht.</numerusform>
                <numerusform>Die begrenzende Linie für {filter} ist {line}: {minutes} Modellminuten. Die verbleibenden {remaining} brauchen mindestens %Ln vergleichbare Nächte.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{line} offers {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable night(s).</source>
            <translation>
                <numerusform>{line} bietet {minutes} Modellminuten. Die verbleibenden {remaining} brauchen mindestens %Ln vergleichbare Nacht.</numerusform>
                <numerusform>{line} bietet {minutes} Modellminuten. Die verbleibenden {remaining} brauchen mindestens %Ln vergleichbare Nächte.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{duration} and %Ln frame(s)</source>
            <translation>
                <numerusform>{duration} und %Ln Bild</numerusform>
                <numerusform>{duration} und %Ln Bilder</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ProjectAnalysisPanel</name>
        <message>
            <source>Flats</source>
            <translation>Flats</translation>
        </message>
        <message>
            <source>Darks</source>
            <translation>Darks</translation>
        </message>
        <message>
            <source>Bias</source>
            <translation>Bias</translation>
        </message>
        <message>
            <source>Dark flats</source>
            <translation>Darkflats</translation>
        </message>
        <message>
            <source>Project analysis</source>
            <translation>Projektanalyse</translation>
        </message>
        <message>
            <source>All nights combined. Physical subframes are counted once; dual-band signals remain separate below each filter.</source>
            <translation>Alle Nächte zusammen. Physische Einzelbilder zählen einmal; Dualband-Signale bleiben unter jedem Filter getrennt.</translation>
        </message>
        <message>
            <source>Open frames</source>
            <translation>Bilder öffnen</translation>
        </message>
        <message>
            <source>PROJECT FOCUS</source>
            <translation>PROJEKTSCHWERPUNKT</translation>
        </message>
        <message>
            <source>Assessed</source>
            <translation>Bewertet</translation>
        </message>
        <message>
            <source>Kept</source>
            <translation>Behalten</translation>
        </message>
        <message>
            <source>Excluded</source>
            <translation>Ausgeschlossen</translation>
        </message>
        <message>
            <source>Still open</source>
            <translation>Noch offen</translation>
        </message>
        <message>
            <source>No light frames in this project.</source>
            <translation>Keine Light-Frames in diesem Projekt.</translation>
        </message>
        <message>
            <source>Quality diagnosis</source>
            <translation>Qualitätsdiagnose</translation>
        </message>
        <message>
            <source>Each physically excluded light frame appears in exactly one cause, derived from its stored verdict. Signal losses remain separate in the filter rows above.</source>
            <translation>Jeder physisch ausgeschlossene Light-Frame erscheint in genau einer Ursache, abgeleitet aus seinem gespeicherten Urteil. Signalverluste bleiben in den Filterzeilen oben getrennt.</translation>
        </message>
        <message>
            <source>Contribution by night</source>
            <translation>Beitrag je Nacht</translation>
        </message>
        <message>
            <source>No assessed nights in this project.</source>
            <translation>Keine bewerteten Nächte in diesem Projekt.</translation>
        </message>
        <message>
            <source>Excluded by hand</source>
            <translation>Von Hand ausgeschlossen</translation>
        </message>
        <message>
            <source>Unusually high background</source>
            <translation>Ungewöhnlich hoher Hintergrund</translation>
        </message>
        <message>
            <source>Measured sky too bright</source>
            <translation>Gemessener Himmel zu hell</translation>
        </message>
        <message>
            <source>Outside the suitable window</source>
            <translation>Außerhalb des geeigneten Fensters</translation>
        </message>
        <message>
            <source>Other model verdict</source>
            <translation>Anderes Modellurteil</translation>
        </message>
        <message numerus="yes">
            <source>Leading loss: {cause} · {frames} across %Ln night(s)</source>
            <translation>
                <numerusform>Größter Verlust: {cause} · {frames} in %Ln Nacht</numerusform>
                <numerusform>Größter Verlust: {cause} · {frames} in %Ln Nächten</numerusform>
            </translation>
        </message>
        <message>
            <source>No explicitly excluded light frames in this project.</source>
            <translation>Keine ausdrücklich ausgeschlossenen Light-Frames in diesem Projekt.</translation>
        </message>
        <message>
            <source>Lowest kept share: {night} · {kept}/{assessed} frames kept</source>
            <translation>Geringster behaltener Anteil: {night} · {kept}/{assessed} Bilder behalten</translation>
        </message>
        <message numerus="yes">
            <source>{usable} usable across %Ln night(s) · {kept} of {assessed} assessed frames kept</source>
            <translation>
                <numerusform>{usable} nutzbar in %Ln Nacht · {kept} von {assessed} bewerteten Bildern behalten</numerusform>
                <numerusform>{usable} nutzbar in %Ln Nächten · {kept} von {assessed} bewerteten Bildern behalten</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Largest recorded block: {total} across %Ln night(s). Assessment is still pending.</source>
            <translation>
                <numerusform>Größter aufgenommener Block: {total} in %Ln Nacht. Die Bewertung steht noch aus.</numerusform>
                <numerusform>Größter aufgenommener Block: {total} in %Ln Nächten. Die Bewertung steht noch aus.</numerusform>
            </translation>
        </message>
        <message>
            <source>Not enough data</source>
            <translation>Zu wenig Daten</translation>
        </message>
        <message>
            <source>Import light frames to build the project analysis.</source>
            <translation>Importieren Sie Light-Frames, um die Projektanalyse aufzubauen.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) · {frames} lights</source>
            <translation>
                <numerusform>%Ln Nacht · {frames} Lights</numerusform>
                <numerusform>%Ln Nächte · {frames} Lights</numerusform>
            </translation>
        </message>
        <message>
            <source>{usable} usable / {total} captured</source>
            <translation>{usable} nutzbar / {total} aufgenommen</translation>
        </message>
        <message>
            <source>{kept} kept · {excluded} excluded · {open} open</source>
            <translation>{kept} behalten · {excluded} ausgeschlossen · {open} offen</translation>
        </message>
        <message>
            <source>{seconds} s</source>
            <translation>{seconds} s</translation>
        </message>
        <message>
            <source>Gain {value}</source>
            <translation>Gain {value}</translation>
        </message>
        <message>
            <source>Offset {value}</source>
            <translation>Offset {value}</translation>
        </message>
        <message>
            <source>Unknown camera</source>
            <translation>Unbekannte Kamera</translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s) · {duration}</source>
            <translation>
                <numerusform>%Ln Light · {duration}</numerusform>
                <numerusform>%Ln Lights · {duration}</numerusform>
            </translation>
        </message>
        <message>
            <source>Calibration coverage</source>
            <translation>Kalibrierabdeckung</translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) · {duration}</source>
            <translation>
                <numerusform>%Ln Nacht · {duration}</numerusform>
                <numerusform>%Ln Nächte · {duration}</numerusform>
            </translation>
        </message>
        <message>
            <source>{share} of assessed frames</source>
            <translation>{share} der bewerteten Bilder</translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Bild</numerusform>
                <numerusform>%Ln Bilder</numerusform>
            </translation>
        </message>
        <message>
            <source>Open this night</source>
            <translation>Diese Nacht öffnen</translation>
        </message>
        <message>
            <source>Capture session</source>
            <translation>Aufnahmesitzung</translation>
        </message>
        <message>
            <source>{kept} kept · {excluded} out · {open} open</source>
            <translation>{kept} behalten · {excluded} raus · {open} offen</translation>
        </message>
        <message>
            <source>Assessed, Kept and Excluded include decisions made by hand. The Quarantine page sorts only the model's verdicts, so a light decided by hand is “not assessed” there.</source>
            <translation>Bewertet, Behalten und Ausgeschlossen schließen Entscheidungen von Hand ein. Die Quarantäne-Seite sortiert nur nach den Urteilen des Modells; ein von Hand entschiedenes Light ist dort „nicht bewertet“.</translation>
        </message>
    </context>
    <context>
        <name>ProjectBrowser</name>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>Hide project list</source>
            <translation>Projektliste ausblenden</translation>
        </message>
        <message>
            <source>Reading projects…</source>
            <translation>Projekte werden gelesen…</translation>
        </message>
        <message>
            <source>Projects: {count} · grouped by observing year</source>
            <translation>Projekte: {count} · nach Beobachtungsjahr gruppiert</translation>
        </message>
        <message>
            <source>The project list could not be read.</source>
            <translation>Die Projektliste konnte nicht gelesen werden.</translation>
        </message>
        <message>
            <source>No date</source>
            <translation>Ohne Datum</translation>
        </message>
        <message>
            <source>No setup</source>
            <translation>Kein Setup</translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) · {integration}</source>
            <translation>
                <numerusform>%Ln Nacht · {integration}</numerusform>
                <numerusform>%Ln Nächte · {integration}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln panel(s) · {carried}</source>
            <translation>
                <numerusform>%Ln Kachel · {carried}</numerusform>
                <numerusform>%Ln Kacheln · {carried}</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln panel(s) · thinnest {carried} · {total} in total</source>
            <translation>
                <numerusform>%Ln Kachel · dünnste {carried} · {total} insgesamt</numerusform>
                <numerusform>%Ln Kacheln · dünnste {carried} · {total} insgesamt</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{name}, mosaic of %Ln panel(s)</source>
            <translation>
                <numerusform>{name}, Mosaik aus %Ln Kachel</numerusform>
                <numerusform>{name}, Mosaik aus %Ln Kacheln</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ProjectCapturePanel</name>
        <message>
            <source>Filter</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Exposure</source>
            <translation>Belichtung</translation>
        </message>
        <message>
            <source>Gain</source>
            <translation>Gain</translation>
        </message>
        <message>
            <source>Offset</source>
            <translation>Offset</translation>
        </message>
        <message>
            <source>Temperature</source>
            <translation>Temperatur</translation>
        </message>
        <message>
            <source>Binning</source>
            <translation>Binning</translation>
        </message>
        <message>
            <source>Read mode</source>
            <translation>Auslesemodus</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Lights</source>
            <translation>Lights</translation>
        </message>
        <message>
            <source>Nights</source>
            <translation>Nächte</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>How this project was exposed</source>
            <translation>Wie dieses Projekt belichtet wurde</translation>
        </message>
        <message>
            <source>Grouped by filter and camera settings, exactly as the FITS header recorded them. Nothing here is estimated.</source>
            <translation>Gruppiert nach Filter und Kameraeinstellungen, genau wie der FITS-Header sie festgehalten hat. Nichts hier ist geschätzt.</translation>
        </message>
        <message>
            <source>Capture groups</source>
            <translation>Aufnahmegruppen</translation>
        </message>
        <message>
            <source>No light frames in this project.</source>
            <translation>Keine Light-Frames in diesem Projekt.</translation>
        </message>
        <message>
            <source>Progress counts frames with an explicit keep verdict only.</source>
            <translation>Der Fortschritt zählt nur Bilder mit ausdrücklichem Behalten-Urteil.</translation>
        </message>
        <message>
            <source>Calibration</source>
            <translation>Kalibrierung</translation>
        </message>
        <message>
            <source>Each capture group needs its own darks, flats and bias, matched on exactly these settings.</source>
            <translation>Jede Aufnahmegruppe braucht eigene Darks, Flats und Bias, passend zu genau diesen Einstellungen.</translation>
        </message>
        <message>
            <source>Check calibration coverage…</source>
            <translation>Kalibrierabdeckung prüfen…</translation>
        </message>
    </context>
    <context>
        <name>ProjectDetailPage</name>
        <message>
            <source>Stacking plan</source>
            <translation>Stackingplan</translation>
        </message>
        <message>
            <source>Project overview</source>
            <translation>Projektübersicht</translation>
        </message>
        <message>
            <source>Panels</source>
            <translation>Kacheln</translation>
        </message>
        <message>
            <source>Target and field</source>
            <translation>Ziel und Feld</translation>
        </message>
        <message>
            <source>Nights</source>
            <translation>Nächte</translation>
        </message>
        <message>
            <source>Capture plan</source>
            <translation>Aufnahmeplan</translation>
        </message>
        <message>
            <source>Set goals</source>
            <translation>Ziele festlegen</translation>
        </message>
        <message>
            <source>Capture</source>
            <translation>Aufnahme</translation>
        </message>
        <message>
            <source>Analysis</source>
            <translation>Analyse</translation>
        </message>
        <message>
            <source>Frames</source>
            <translation>Einzelbilder</translation>
        </message>
        <message>
            <source>Show project list</source>
            <translation>Projektliste zeigen</translation>
        </message>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>Rename…</source>
            <translation>Umbenennen…</translation>
        </message>
        <message>
            <source>Give this project another name</source>
            <translation>Diesem Projekt einen anderen Namen geben</translation>
        </message>
        <message>
            <source>Merge…</source>
            <translation>Zusammenführen…</translation>
        </message>
        <message>
            <source>Merge this project with another one</source>
            <translation>Dieses Projekt mit einem anderen zusammenführen</translation>
        </message>
        <message>
            <source>Separate…</source>
            <translation>Trennen…</translation>
        </message>
        <message>
            <source>Take back a merge, or move nights into a project of their own</source>
            <translation>Eine Zusammenführung zurücknehmen oder Nächte in ein eigenes Projekt verschieben</translation>
        </message>
        <message>
            <source>Project rating</source>
            <translation>Projektbewertung</translation>
        </message>
        <message>
            <source>Sky preview</source>
            <translation>Himmelsvorschau</translation>
        </message>
        <message>
            <source>Open target and image field</source>
            <translation>Ziel und Bildfeld öffnen</translation>
        </message>
        <message>
            <source>Last capture</source>
            <translation>Letzte Aufnahme</translation>
        </message>
        <message>
            <source>Raw lights</source>
            <translation>Rohbilder</translation>
        </message>
        <message>
            <source>Open analysis</source>
            <translation>Analyse öffnen</translation>
        </message>
        <message>
            <source>Observing history</source>
            <translation>Beobachtungsverlauf</translation>
        </message>
        <message>
            <source>All nights</source>
            <translation>Alle Nächte</translation>
        </message>
        <message>
            <source>Project context</source>
            <translation>Projektumfeld</translation>
        </message>
        <message>
            <source>Setup</source>
            <translation>Setup</translation>
        </message>
        <message>
            <source>Location</source>
            <translation>Ort</translation>
        </message>
        <message>
            <source>Period</source>
            <translation>Zeitraum</translation>
        </message>
        <message>
            <source>Raw data</source>
            <translation>Rohdaten</translation>
        </message>
        <message>
            <source>Observing nights</source>
            <translation>Beobachtungsnächte</translation>
        </message>
        <message>
            <source>No observing nights yet.</source>
            <translation>Noch keine Beobachtungsnächte.</translation>
        </message>
        <message>
            <source>What was possible, and what was shot</source>
            <translation>Was möglich war und was aufgenommen wurde</translation>
        </message>
        <message>
            <source>The modelled windows for this night, next to the subframes that were actually recorded in them.</source>
            <translation>Die berechneten Fenster dieser Nacht neben den Einzelaufnahmen, die darin tatsächlich entstanden sind.</translation>
        </message>
        <message>
            <source>Pick the night the review below is about.</source>
            <translation>Wählen Sie die Nacht, um die es in der Auswertung unten geht.</translation>
        </message>
        <message>
            <source>Usable integration in blue; recorded time still excluded or undecided in grey.</source>
            <translation>Nutzbare Integration in Blau; aufgenommene Zeit, die ausgeschlossen oder noch offen ist, in Grau.</translation>
        </message>
        <message>
            <source>Recorded integration per night, longest night full width.</source>
            <translation>Aufgenommene Integration je Nacht, die längste Nacht in voller Breite.</translation>
        </message>
        <message>
            <source>Dissolve mosaic</source>
            <translation>Mosaik auflösen</translation>
        </message>
        <message>
            <source>Make every panel an ordinary project again</source>
            <translation>Jede Kachel wieder zu einem gewöhnlichen Projekt machen</translation>
        </message>
        <message>
            <source>Leave mosaic</source>
            <translation>Mosaik verlassen</translation>
        </message>
        <message>
            <source>Take this panel out of its mosaic and leave the rest</source>
            <translation>Diese Kachel aus ihrem Mosaik nehmen und den Rest belassen</translation>
        </message>
        <message>
            <source>Move observing nights into a project of their own</source>
            <translation>Beobachtungsnächte in ein eigenes Projekt verschieben</translation>
        </message>
        <message>
            <source>Nothing to separate: no merge is recorded here, and the project holds no second observing night.</source>
            <translation>Nichts zu trennen: Hier ist keine Zusammenführung verzeichnet, und das Projekt hat keine zweite Beobachtungsnacht.</translation>
        </message>
        <message>
            <source>This project has no framing to draw.</source>
            <translation>Für dieses Projekt gibt es kein Bildfeld zu zeichnen.</translation>
        </message>
        <message>
            <source>Image field incomplete</source>
            <translation>Bildfeld unvollständig</translation>
        </message>
        <message numerus="yes">
            <source>Mosaic of %Ln panel(s)  ·  Nights: %1</source>
            <translation>
                <numerusform>Mosaik aus %Ln Kachel  ·  Nächte: %1</numerusform>
                <numerusform>Mosaik aus %Ln Kacheln  ·  Nächte: %1</numerusform>
            </translation>
        </message>
        <message>
            <source>%1 usable</source>
            <translation>%1 nutzbar</translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s)</source>
            <translation>
                <numerusform>%Ln Light</numerusform>
                <numerusform>%Ln Lights</numerusform>
            </translation>
        </message>
        <message>
            <source>No light frames yet</source>
            <translation>Noch keine Lights</translation>
        </message>
        <message>
            <source>Mosaic integration</source>
            <translation>Mosaik-Integration</translation>
        </message>
        <message numerus="yes">
            <source>the thinnest of %Ln panel(s) · %1 across all of them</source>
            <translation>
                <numerusform>die schwächste von %Ln Kachel · %1 über alle</numerusform>
                <numerusform>die schwächste von %Ln Kacheln · %1 über alle</numerusform>
            </translation>
        </message>
        <message>
            <source>Integration by panel</source>
            <translation>Integration je Kachel</translation>
        </message>
        <message>
            <source>A mosaic has no single pointing. Its panels each have one.</source>
            <translation>Ein Mosaik hat keine einzelne Ausrichtung. Jede seiner Kacheln hat eine.</translation>
        </message>
        <message>
            <source>Usable integration</source>
            <translation>Nutzbare Integration</translation>
        </message>
        <message>
            <source>%1 recorded · not assessed</source>
            <translation>%1 aufgenommen · nicht bewertet</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>Target identity has not been resolved yet.</source>
            <translation>Das Ziel ist noch nicht bestimmt.</translation>
        </message>
        <message>
            <source>Integration by filter</source>
            <translation>Integration je Filter</translation>
        </message>
        <message numerus="yes">
            <source>Capture plan complete · %Ln goals reached</source>
            <translation>
                <numerusform>Aufnahmeplan erfüllt · %Ln Ziel erreicht</numerusform>
                <numerusform>Aufnahmeplan erfüllt · %Ln Ziele erreicht</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Aufnahme</numerusform>
                <numerusform>%Ln Aufnahmen</numerusform>
            </translation>
        </message>
        <message>
            <source>Next: %1 · %2 remaining · %3</source>
            <translation>Als Nächstes: %1 · noch %2 · %3</translation>
        </message>
        <message>
            <source>Wait until the assessment has finished.</source>
            <translation>Warten Sie, bis die Bewertung abgeschlossen ist.</translation>
        </message>
        <message>
            <source>The capture goals were not saved</source>
            <translation>Die Aufnahmeziele wurden nicht gespeichert</translation>
        </message>
        <message>
            <source>The project was not renamed</source>
            <translation>Das Projekt wurde nicht umbenannt</translation>
        </message>
        <message>
            <source>The archive changed while the dialog was open.</source>
            <translation>Das Archiv hat sich geändert, während der Dialog offen war.</translation>
        </message>
        <message>
            <source>Renamed to “%1”</source>
            <translation>Umbenannt in „%1“</translation>
        </message>
        <message>
            <source>Merging projects…</source>
            <translation>Projekte werden zusammengeführt…</translation>
        </message>
        <message>
            <source>The merge was not carried out</source>
            <translation>Die Zusammenführung wurde nicht ausgeführt</translation>
        </message>
        <message>
            <source>Nothing was changed. The details are in the log.</source>
            <translation>Es wurde nichts geändert. Die Einzelheiten stehen im Protokoll.</translation>
        </message>
        <message>
            <source>“%1” and “%2” are panels of one mosaic. Nothing was moved.</source>
            <translation>„%1“ und „%2“ sind Kacheln eines Mosaiks. Es wurde nichts verschoben.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) moved from “%2” to “%3”</source>
            <translation>
                <numerusform>%Ln Nacht von „%2“ nach „%3“ verschoben</numerusform>
                <numerusform>%Ln Nächte von „%2“ nach „%3“ verschoben</numerusform>
            </translation>
        </message>
        <message>
            <source>Separating…</source>
            <translation>Wird getrennt…</translation>
        </message>
        <message>
            <source>Nothing was separated</source>
            <translation>Es wurde nichts getrennt</translation>
        </message>
        <message>
            <source>“%1” is a project of its own again. Nights moved back: %2.</source>
            <translation>„%1“ ist wieder ein eigenes Projekt. Zurückverschobene Nächte: %2.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln night(s) moved into “%1”</source>
            <translation>
                <numerusform>%Ln Nacht nach „%1“ verschoben</numerusform>
                <numerusform>%Ln Nächte nach „%1“ verschoben</numerusform>
            </translation>
        </message>
        <message>
            <source>“%1” is no longer a mosaic. Panels freed: %2.</source>
            <translation>„%1“ ist kein Mosaik mehr. Freigegebene Kacheln: %2.</translation>
        </message>
        <message>
            <source>Taken out of “%1”. Panels left there: %2.</source>
            <translation>Aus „%1“ herausgenommen. Dort verbleibende Kacheln: %2.</translation>
        </message>
        <message>
            <source>Nothing was changed</source>
            <translation>Es wurde nichts geändert</translation>
        </message>
        <message>
            <source>The archive changed while this page was open.</source>
            <translation>Das Archiv hat sich geändert, während diese Seite offen war.</translation>
        </message>
        <message>
            <source>Select a night.</source>
            <translation>Wählen Sie eine Nacht.</translation>
        </message>
        <message>
            <source>This night cannot be modelled: {reason}.</source>
            <translation>Diese Nacht lässt sich nicht modellieren: {reason}.</translation>
        </message>
        <message>
            <source>Assessment failed</source>
            <translation>Bewertung fehlgeschlagen</translation>
        </message>
        <message>
            <source>not assessed</source>
            <translation>ohne Urteil</translation>
        </message>
        <message>
            <source>%1 of the assessed usable</source>
            <translation>%1 der bewerteten nutzbar</translation>
        </message>
        <message>
            <source>%1 recorded · %2</source>
            <translation>%1 aufgenommen · %2</translation>
        </message>
    </context>
    <context>
        <name>ProjectFramesPanel</name>
        <message>
            <source>kept</source>
            <translation>behalten</translation>
        </message>
        <message>
            <source>excluded</source>
            <translation>verworfen</translation>
        </message>
        <message>
            <source>by hand</source>
            <translation>von Hand</translation>
        </message>
        <message>
            <source>night model</source>
            <translation>Nachtmodell</translation>
        </message>
        <message>
            <source>not assessed</source>
            <translation>ohne Urteil</translation>
        </message>
        <message>
            <source>Night</source>
            <translation>Nacht</translation>
        </message>
        <message>
            <source>Taken</source>
            <translation>Aufgenommen</translation>
        </message>
        <message>
            <source>Filter</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Exposure</source>
            <translation>Belichtung</translation>
        </message>
        <message>
            <source>Verdict</source>
            <translation>Urteil</translation>
        </message>
        <message>
            <source>Decided by</source>
            <translation>Entschieden durch</translation>
        </message>
        <message>
            <source>Lines</source>
            <translation>Linien</translation>
        </message>
        <message>
            <source>File</source>
            <translation>Datei</translation>
        </message>
        <message>
            <source>Keyword</source>
            <translation>Schlüsselwort</translation>
        </message>
        <message>
            <source>Value</source>
            <translation>Wert</translation>
        </message>
        <message>
            <source>This project has no observing nights yet.</source>
            <translation>Dieses Projekt hat noch keine Beobachtungsnächte.</translation>
        </message>
        <message>
            <source>Every night of this project, {nights} in total.</source>
            <translation>Alle Nächte dieses Projekts, insgesamt {nights}.</translation>
        </message>
        <message>
            <source>That night is no longer part of this project.</source>
            <translation>Diese Nacht gehört nicht mehr zu diesem Projekt.</translation>
        </message>
        <message numerus="yes">
            <source>{date} · %Ln light(s) · {integration}</source>
            <translation>
                <numerusform>{date} · %Ln Light · {integration}</numerusform>
                <numerusform>{date} · %Ln Lights · {integration}</numerusform>
            </translation>
        </message>
        <message>
            <source>Nights of this project</source>
            <translation>Nächte dieses Projekts</translation>
        </message>
        <message>
            <source>Pick a night to list its subframes. Darker squares are longer recordings.</source>
            <translation>Wählen Sie eine Nacht, um ihre Einzelbilder aufzulisten. Dunklere Felder sind längere Aufnahmen.</translation>
        </message>
        <message>
            <source>All nights</source>
            <translation>Alle Nächte</translation>
        </message>
        <message>
            <source>List every subframe of the project. Large projects take a moment.</source>
            <translation>Listet jedes Einzelbild des Projekts. Große Projekte brauchen einen Moment.</translation>
        </message>
        <message>
            <source>Subframes</source>
            <translation>Einzelbilder</translation>
        </message>
        <message>
            <source>Select subframes to overrule the automatic verdict. A hand decision is never overwritten by a later assessment, and it records what it replaced.</source>
            <translation>Wählen Sie Einzelbilder, um das automatische Urteil zu überstimmen. Eine Entscheidung von Hand wird von keiner späteren Bewertung überschrieben und hält fest, was sie ersetzt hat.</translation>
        </message>
        <message>
            <source>No subframes in this project.</source>
            <translation>Keine Einzelbilder in diesem Projekt.</translation>
        </message>
        <message>
            <source>Keep by hand</source>
            <translation>Von Hand behalten</translation>
        </message>
        <message>
            <source>Exclude by hand</source>
            <translation>Von Hand verwerfen</translation>
        </message>
        <message>
            <source>Back to automatic</source>
            <translation>Zurück zur Automatik</translation>
        </message>
        <message>
            <source>FITS header</source>
            <translation>FITS-Header</translation>
        </message>
        <message>
            <source>The complete stored header of the selected subframe.</source>
            <translation>Der vollständige gespeicherte Header des gewählten Einzelbilds.</translation>
        </message>
        <message>
            <source>Select a subframe to display its FITS header.</source>
            <translation>Wählen Sie ein Einzelbild, um seinen FITS-Header anzuzeigen.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln subframe(s)</source>
            <translation>
                <numerusform>%Ln Einzelbild</numerusform>
                <numerusform>%Ln Einzelbilder</numerusform>
            </translation>
        </message>
        <message>
            <source>{heading}: {value}</source>
            <translation>{heading}: {value}</translation>
        </message>
        <message>
            <source>Decide by hand</source>
            <translation>Von Hand entscheiden</translation>
        </message>
        <message numerus="yes">
            <source>Why? (optional, kept with the verdict for %Ln subframe(s))</source>
            <translation>
                <numerusform>Warum? (optional, wird mit dem Urteil für %Ln Einzelbild gespeichert)</numerusform>
                <numerusform>Warum? (optional, wird mit dem Urteil für %Ln Einzelbilder gespeichert)</numerusform>
            </translation>
        </message>
        <message>
            <source>The verdicts were not changed</source>
            <translation>Die Urteile wurden nicht geändert</translation>
        </message>
        <message>
            <source>%1 UTC</source>
            <translation>%1 UTC</translation>
        </message>
        <message>
            <source>Taken (local time)</source>
            <translation>Aufgenommen (Ortszeit)</translation>
        </message>
        <message>
            <source>Taken (UTC)</source>
            <translation>Aufgenommen (UTC)</translation>
        </message>
    </context>
    <context>
        <name>ProjectPanels</name>
        <message>
            <source>Panel</source>
            <translation>Feld</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>Capture goal</source>
            <translation>Aufnahmeziel</translation>
        </message>
        <message>
            <source>none set</source>
            <translation>keins gesetzt</translation>
        </message>
        <message>
            <source>Nights</source>
            <translation>Nächte</translation>
        </message>
        <message>
            <source>Last capture</source>
            <translation>Letzte Aufnahme</translation>
        </message>
        <message>
            <source>Standing</source>
            <translation>Stand</translation>
        </message>
        <message>
            <source>limits the mosaic</source>
            <translation>begrenzt das Mosaik</translation>
        </message>
        <message>
            <source>capture goal reached</source>
            <translation>Aufnahmeziel erreicht</translation>
        </message>
        <message>
            <source>{duration} short</source>
            <translation>{duration} fehlen</translation>
        </message>
        <message>
            <source>Next: {name} · {duration} short of its capture goal</source>
            <translation>Als Nächstes: {name} · {duration} fehlen bis zum Aufnahmeziel</translation>
        </message>
        <message>
            <source>Next: {name} · the thinnest panel; its capture goals are reached</source>
            <translation>Als Nächstes: {name} · das dünnste Feld; seine Aufnahmeziele sind erreicht</translation>
        </message>
        <message>
            <source>Next: {name} · the thinnest panel, and no capture goal is set</source>
            <translation>Als Nächstes: {name} · das dünnste Feld, und kein Aufnahmeziel ist gesetzt</translation>
        </message>
        <message>
            <source>Panels</source>
            <translation>Felder</translation>
        </message>
        <message>
            <source>A mosaic goes as deep as its thinnest panel is exposed, so that one is first. The sum below says what the nights cost, which is a different question.</source>
            <translation>Ein Mosaik reicht so tief, wie sein dünnstes Feld belichtet ist; darum steht dieses zuerst. Die Summe unten sagt, was die Nächte gekostet haben – das ist eine andere Frage.</translation>
        </message>
        <message>
            <source>This mosaic holds no panels.</source>
            <translation>Dieses Mosaik enthält keine Felder.</translation>
        </message>
        <message>
            <source>Not a mosaic</source>
            <translation>Kein Mosaik</translation>
        </message>
        <message>
            <source>This project holds no panels. Two projects become a mosaic through Merge, by answering that they are panels of one picture.</source>
            <translation>Dieses Projekt enthält keine Felder. Zwei Projekte werden über „Zusammenführen“ zu einem Mosaik, wenn Sie angeben, dass sie Felder eines Bildes sind.</translation>
        </message>
        <message>
            <source>reached</source>
            <translation>erreicht</translation>
        </message>
        <message>
            <source>none are set</source>
            <translation>keine gesetzt</translation>
        </message>
        <message>
            <source>Mosaic depth</source>
            <translation>Mosaiktiefe</translation>
        </message>
        <message>
            <source>Span</source>
            <translation>Spanne</translation>
        </message>
        <message>
            <source>Nights cost</source>
            <translation>Aufwand der Nächte</translation>
        </message>
        <message>
            <source>Capture goals</source>
            <translation>Aufnahmeziele</translation>
        </message>
    </context>
    <context>
        <name>ProjectNightCard</name>
        <message>
            <source>No capture times</source>
            <translation>Keine Aufnahmezeiten</translation>
        </message>
        <message>
            <source>{start}–{end} local time</source>
            <translation>{start}–{end} Ortszeit</translation>
        </message>
        <message>
            <source>{start}–{end} UTC</source>
            <translation>{start}–{end} UTC</translation>
        </message>
        <message>
            <source>Capture session</source>
            <translation>Aufnahmesitzung</translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s) · {kept} kept · {excluded} excluded</source>
            <translation>
                <numerusform>%Ln Light · {kept} behalten · {excluded} ausgeschlossen</numerusform>
                <numerusform>%Ln Lights · {kept} behalten · {excluded} ausgeschlossen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s)</source>
            <translation>
                <numerusform>%Ln Light</numerusform>
                <numerusform>%Ln Lights</numerusform>
            </translation>
        </message>
        <message>
            <source>{usable} usable / {total} captured</source>
            <translation>{usable} nutzbar / {total} aufgenommen</translation>
        </message>
        <message>
            <source>Not configured</source>
            <translation>Nicht eingerichtet</translation>
        </message>
        <message>
            <source>Choose analysis profile</source>
            <translation>Analyseprofil wählen</translation>
        </message>
    </context>
    <context>
        <name>ProjectNightTimeline</name>
        <message>
            <source>No observing nights yet.</source>
            <translation>Noch keine Beobachtungsnächte.</translation>
        </message>
        <message>
            <source>Capture session</source>
            <translation>Aufnahmesitzung</translation>
        </message>
        <message>
            <source>{usable} usable of {total}</source>
            <translation>{usable} nutzbar von {total}</translation>
        </message>
    </context>
    <context>
        <name>ProjectStatusSelector</name>
        <message>
            <source>Active</source>
            <translation>Aktiv</translation>
        </message>
        <message>
            <source>Inactive</source>
            <translation>Inaktiv</translation>
        </message>
        <message>
            <source>Completed</source>
            <translation>Abgeschlossen</translation>
        </message>
    </context>
    <context>
        <name>ProjectsSection</name>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>Reading projects…</source>
            <translation>Projekte werden gelesen…</translation>
        </message>
        <message>
            <source>The project list failed</source>
            <translation>Die Projektliste konnte nicht gelesen werden</translation>
        </message>
    </context>
    <context>
        <name>QuarantinePage</name>
        <message>
            <source>Quarantine</source>
            <translation>Quarantäne</translation>
        </message>
        <message>
            <source>Separate usable, partial and rejected subframes, then plan reversible file operations. Nothing is deleted.</source>
            <translation>Brauchbare, teilweise brauchbare und verworfene Einzelbilder trennen, dann umkehrbare Dateiaktionen planen. Nichts wird gelöscht.</translation>
        </message>
        <message>
            <source>Safe file operations</source>
            <translation>Sichere Dateiaktionen</translation>
        </message>
        <message>
            <source>Subframes</source>
            <translation>Einzelbilder</translation>
        </message>
        <message>
            <source>Working sets</source>
            <translation>Arbeitssätze</translation>
        </message>
        <message>
            <source>Exposure</source>
            <translation>Belichtung</translation>
        </message>
        <message>
            <source>Quarantined</source>
            <translation>In Quarantäne</translation>
        </message>
        <message>
            <source>Working sets, one per filter line</source>
            <translation>Arbeitssätze, einer je Filterlinie</translation>
        </message>
        <message>
            <source>Target</source>
            <translation>Ziel</translation>
        </message>
        <message>
            <source>Filter</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Line</source>
            <translation>Linie</translation>
        </message>
        <message>
            <source>No working sets.</source>
            <translation>Keine Arbeitssätze.</translation>
        </message>
        <message>
            <source>Include subframes whose other line failed (recommended)</source>
            <translation>Einzelbilder einbeziehen, deren andere Linie durchfiel (empfohlen)</translation>
        </message>
        <message>
            <source>Leaving this off discards the good H-alpha of every subframe whose O III was flooded - the loss the three pot split exists to prevent.</source>
            <translation>Ohne diese Option geht das gute H-alpha jedes Einzelbilds verloren, dessen O III überflutet war - genau der Verlust, den die Aufteilung in drei Töpfe verhindern soll.</translation>
        </message>
        <message>
            <source>Assessment pots</source>
            <translation>Bewertungstöpfe</translation>
        </message>
        <message>
            <source>Pot</source>
            <translation>Topf</translation>
        </message>
        <message>
            <source>In quarantine</source>
            <translation>In Quarantäne</translation>
        </message>
        <message>
            <source>Overview</source>
            <translation>Übersicht</translation>
        </message>
        <message>
            <source>Next safe file operation</source>
            <translation>Nächste sichere Dateiaktion</translation>
        </message>
        <message>
            <source>Nothing planned yet.</source>
            <translation>Noch nichts geplant.</translation>
        </message>
        <message>
            <source>Plan quarantine…</source>
            <translation>Quarantäne planen…</translation>
        </message>
        <message>
            <source>Plan return…</source>
            <translation>Rückführung planen…</translation>
        </message>
        <message>
            <source>Carry it out</source>
            <translation>Ausführen</translation>
        </message>
        <message>
            <source>Planning changes nothing. Carrying out a plan moves files, records every move and can be undone. Files are never deleted.</source>
            <translation>Planen ändert nichts. Das Ausführen eines Plans verschiebt Dateien, protokolliert jede Verschiebung und lässt sich rückgängig machen. Dateien werden nie gelöscht.</translation>
        </message>
        <message>
            <source>File operation</source>
            <translation>Dateiaktion</translation>
        </message>
        <message>
            <source>History and export</source>
            <translation>Verlauf und Export</translation>
        </message>
        <message>
            <source>Undo last run</source>
            <translation>Letzten Lauf rückgängig machen</translation>
        </message>
        <message>
            <source>Export working sets…</source>
            <translation>Arbeitssätze exportieren…</translation>
        </message>
        <message>
            <source>Every line usable</source>
            <translation>Jede Linie brauchbar</translation>
        </message>
        <message>
            <source>Some lines usable</source>
            <translation>Einige Linien brauchbar</translation>
        </message>
        <message>
            <source>No line usable</source>
            <translation>Keine Linie brauchbar</translation>
        </message>
        <message>
            <source>Not assessed</source>
            <translation>Nicht bewertet</translation>
        </message>
        <message>
            <source>Planning failed</source>
            <translation>Planung fehlgeschlagen</translation>
        </message>
        <message>
            <source>Archive root</source>
            <translation>Archivwurzel</translation>
        </message>
        <message numerus="yes">
            <source>The plan moves %Ln subframe(s) ({size}) out into quarantine.</source>
            <translation>
                <numerusform>Der Plan lagert %Ln Einzelbild ({size}) in die Quarantäne aus.</numerusform>
                <numerusform>Der Plan lagert %Ln Einzelbilder ({size}) in die Quarantäne aus.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>The plan brings %Ln subframe(s) ({size}) back from quarantine.</source>
            <translation>
                <numerusform>Der Plan holt %Ln Einzelbild ({size}) aus der Quarantäne zurück.</numerusform>
                <numerusform>Der Plan holt %Ln Einzelbilder ({size}) aus der Quarantäne zurück.</numerusform>
            </translation>
        </message>
        <message>
            <source>{count} left alone ({reasons}).</source>
            <translation>{count} unberührt ({reasons}).</translation>
        </message>
        <message>
            <source>Nothing to do.</source>
            <translation>Nichts zu tun.</translation>
        </message>
        <message>
            <source>Move files</source>
            <translation>Dateien verschieben</translation>
        </message>
        <message>
            <source>Moving quarantine files…</source>
            <translation>Quarantänedateien werden verschoben…</translation>
        </message>
        <message>
            <source>Done. Recorded in {name}.</source>
            <translation>Fertig. Protokolliert in {name}.</translation>
        </message>
        <message>
            <source>{count} could not be moved; that file names each one and why.</source>
            <translation>{count} konnten nicht verschoben werden; diese Datei nennt jede und den Grund.</translation>
        </message>
        <message>
            <source>The run failed.</source>
            <translation>Der Lauf ist fehlgeschlagen.</translation>
        </message>
        <message>
            <source>The run failed</source>
            <translation>Der Lauf ist fehlgeschlagen</translation>
        </message>
        <message>
            <source>Undo failed</source>
            <translation>Rückgängig machen fehlgeschlagen</translation>
        </message>
        <message>
            <source>Undo</source>
            <translation>Rückgängig machen</translation>
        </message>
        <message>
            <source>Put back everything recorded in {name}?</source>
            <translation>Alles zurücklegen, was in {name} protokolliert ist?</translation>
        </message>
        <message>
            <source>{restored} put back, {failed} could not be.</source>
            <translation>{restored} zurückgelegt, {failed} nicht möglich.</translation>
        </message>
        <message>
            <source>Export failed</source>
            <translation>Export fehlgeschlagen</translation>
        </message>
        <message>
            <source>Where the working sets go</source>
            <translation>Wohin die Arbeitssätze kommen</translation>
        </message>
        <message numerus="yes">
            <source>%Ln working set(s), {frames}, {linked} hard linked.</source>
            <translation>
                <numerusform>%Ln Arbeitssatz, {frames}, {linked} fest verknüpft.</numerusform>
                <numerusform>%Ln Arbeitssätze, {frames}, {linked} fest verknüpft.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln could not be linked and are listed only - a hard link needs the same volume.</source>
            <translation>
                <numerusform>%Ln konnte nicht verknüpft werden und ist nur aufgelistet - eine feste Verknüpfung braucht dasselbe Laufwerk.</numerusform>
                <numerusform>%Ln konnten nicht verknüpft werden und sind nur aufgelistet - eine feste Verknüpfung braucht dasselbe Laufwerk.</numerusform>
            </translation>
        </message>
        <message>
            <source>Exported</source>
            <translation>Exportiert</translation>
        </message>
        <message>
            <source>The catalogue was busy, so it still shows the old places; it is brought up to date at the next start or run.</source>
            <translation>Der Katalog war belegt und zeigt noch die alten Orte; er wird beim nächsten Start oder Lauf nachgeführt.</translation>
        </message>
        <message>
            <source>Only the model's line verdicts sort subframes into pots: a subframe decided by hand stays “not assessed” here, although the project's Analysis tab counts it as assessed. A backup's copy of a subframe is not counted again.</source>
            <translation>Nur die Linienurteile des Modells sortieren Einzelbilder in Töpfe: Ein von Hand entschiedenes Einzelbild bleibt hier „nicht bewertet“, obwohl der Analyse-Reiter des Projekts es als bewertet zählt. Die Kopie eines Einzelbilds in einer Sicherung zählt nicht noch einmal.</translation>
        </message>
        <message>
            <source>Undone</source>
            <translation>Rückgängig gemacht</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) will be moved. Nothing is deleted, and the run can be undone. Continue?</source>
            <translation>
                <numerusform>%Ln Datei wird verschoben. Nichts wird gelöscht, und der Lauf lässt sich rückgängig machen. Fortfahren?</numerusform>
                <numerusform>%Ln Dateien werden verschoben. Nichts wird gelöscht, und der Lauf lässt sich rückgängig machen. Fortfahren?</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s) were not found on disk.</source>
            <translation>
                <numerusform>%Ln Datei wurde auf dem Datenträger nicht gefunden.</numerusform>
                <numerusform>%Ln Dateien wurden auf dem Datenträger nicht gefunden.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln subframe(s)</source>
            <translation>
                <numerusform>%Ln Einzelbild</numerusform>
                <numerusform>%Ln Einzelbilder</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>SafetyCard</name>
        <message>
            <source>View details</source>
            <translation>Details anzeigen</translation>
        </message>
        <message>
            <source>View details: {name}</source>
            <translation>Details anzeigen: {name}</translation>
        </message>
    </context>
    <context>
        <name>SafetyCollection</name>
        <message>
            <source>Search projects…</source>
            <translation>Projekte suchen…</translation>
        </message>
        <message>
            <source>Search volumes…</source>
            <translation>Laufwerke suchen…</translation>
        </message>
        <message>
            <source>Previous</source>
            <translation>Zurück</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Weiter</translation>
        </message>
        <message>
            <source>View details</source>
            <translation>Details anzeigen</translation>
        </message>
        <message>
            <source>Reading catalogue…</source>
            <translation>Katalog wird gelesen…</translation>
        </message>
        <message>
            <source>No matching entries</source>
            <translation>Keine passenden Einträge</translation>
        </message>
        <message>
            <source>Try another name.</source>
            <translation>Einen anderen Namen versuchen.</translation>
        </message>
        <message>
            <source>No projects with raw files yet</source>
            <translation>Noch keine Projekte mit Rohdateien</translation>
        </message>
        <message>
            <source>Projects appear here after importing raw files.</source>
            <translation>Projekte erscheinen hier nach dem Import von Rohdateien.</translation>
        </message>
        <message>
            <source>No storage volumes catalogued yet</source>
            <translation>Noch keine Laufwerke katalogisiert</translation>
        </message>
        <message>
            <source>Import a capture folder to get started.</source>
            <translation>Zum Start einen Aufnahmeordner importieren.</translation>
        </message>
        <message>
            <source>{first}–{last} of {total}</source>
            <translation>{first}–{last} von {total}</translation>
        </message>
        <message>
            <source>Needs action first</source>
            <translation>Handlungsbedarf zuerst</translation>
        </message>
        <message>
            <source>Sorted by: {column}</source>
            <translation>Sortiert nach: {column}</translation>
        </message>
    </context>
    <context>
        <name>RenameProjectDialog</name>
        <message>
            <source>Rename project</source>
            <translation>Projekt umbenennen</translation>
        </message>
        <message>
            <source>Only the name changes. No file is moved or renamed, and the header spellings this project is found by stay with it.</source>
            <translation>Nur der Name ändert sich. Keine Datei wird verschoben oder umbenannt, und die Header-Schreibweisen, über die dieses Projekt gefunden wird, bleiben bei ihm.</translation>
        </message>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>Target name</source>
            <translation>Zielname</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>Rename</source>
            <translation>Umbenennen</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>“{old}” → “{new}”</source>
            <translation>„{old}“ → „{new}“</translation>
        </message>
        <message>
            <source>“{name}”</source>
            <translation>„{name}“</translation>
        </message>
        <message>
            <source>Stored as “{name}”, the spelling a scan would write for this designation.</source>
            <translation>Gespeichert als „{name}“, in der Schreibweise, die ein Scan für diese Bezeichnung verwendet.</translation>
        </message>
        <message>
            <source>This is the name the project already has.</source>
            <translation>Diesen Namen hat das Projekt bereits.</translation>
        </message>
        <message>
            <source>Folders already written on disk keep the old name. Frames affected: {count}. The next organise run files under the new one.</source>
            <translation>Bereits auf der Festplatte angelegte Ordner behalten den alten Namen. Betroffene Bilder: {count}. Der nächste Ordnungslauf legt unter dem neuen ab.</translation>
        </message>
        <message>
            <source>The header names this project is recognised by stay with it, so a later scan of the same material still finds it. Names: {count}.</source>
            <translation>Die Header-Namen, an denen dieses Projekt erkannt wird, bleiben bei ihm, sodass ein späterer Scan desselben Materials es weiterhin findet. Namen: {count}.</translation>
        </message>
        <message>
            <source>A project needs a name.</source>
            <translation>Ein Projekt braucht einen Namen.</translation>
        </message>
        <message>
            <source>This project no longer exists.</source>
            <translation>Dieses Projekt gibt es nicht mehr.</translation>
        </message>
        <message>
            <source>Another project already carries this name. Two of one name stop the next scan, because a project is looked up by it.</source>
            <translation>Ein anderes Projekt trägt diesen Namen bereits. Zwei Projekte gleichen Namens halten den nächsten Scan an, weil ein Projekt über seinen Namen gefunden wird.</translation>
        </message>
    </context>
    <context>
        <name>SafetyPage</name>
        <message>
            <source>Data safety</source>
            <translation>Datensicherheit</translation>
        </message>
        <message>
            <source>Availability and copy evidence for your raw files.</source>
            <translation>Erreichbarkeit und Kopienachweis für Ihre Rohdateien.</translation>
        </message>
        <message>
            <source>Archive</source>
            <translation>Archiv</translation>
        </message>
        <message>
            <source>Import storage location…</source>
            <translation>Speicherort importieren…</translation>
        </message>
        <message>
            <source>Database copies…</source>
            <translation>Datenbankkopien…</translation>
        </message>
        <message>
            <source>Protects the KELDARY catalogue, not the raw image files themselves</source>
            <translation>Schützt den KELDARY-Katalog, nicht die Rohbilddateien selbst</translation>
        </message>
        <message>
            <source>Compute missing checksums…</source>
            <translation>Fehlende Prüfsummen berechnen…</translation>
        </message>
        <message>
            <source>Read every catalogued raw file that has no known checksum yet, so a copy of it can be evidenced here</source>
            <translation>Jede katalogisierte Rohdatei ohne bekannte Prüfsumme lesen, damit eine Kopie davon hier nachgewiesen werden kann</translation>
        </message>
        <message>
            <source>Try again</source>
            <translation>Erneut versuchen</translation>
        </message>
        <message>
            <source>Error details…</source>
            <translation>Fehlerdetails…</translation>
        </message>
        <message>
            <source>Storage volumes</source>
            <translation>Laufwerke</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>Evidence uses known matching checksums on different storage volumes.</source>
            <translation>Der Nachweis nutzt bekannte übereinstimmende Prüfsummen auf verschiedenen Laufwerken.</translation>
        </message>
        <message>
            <source>Copy evidence explained…</source>
            <translation>Kopienachweis erklärt…</translation>
        </message>
        <message>
            <source>Display volumes and projects as {view}</source>
            <translation>Laufwerke und Projekte als {view} anzeigen</translation>
        </message>
        <message>
            <source>Tiles</source>
            <translation>Kacheln</translation>
        </message>
        <message>
            <source>List</source>
            <translation>Liste</translation>
        </message>
        <message>
            <source>Updating data safety… Previously loaded information remains visible.</source>
            <translation>Datensicherheit wird aktualisiert… Bisher geladene Angaben bleiben sichtbar.</translation>
        </message>
        <message>
            <source>Reading data safety…</source>
            <translation>Datensicherheit wird gelesen…</translation>
        </message>
        <message>
            <source>Import capture folder…</source>
            <translation>Aufnahmeordner importieren…</translation>
        </message>
        <message>
            <source>Data safety could not be updated. Previously loaded information is still shown.</source>
            <translation>Die Datensicherheit konnte nicht aktualisiert werden. Bisher geladene Angaben werden weiter gezeigt.</translation>
        </message>
        <message>
            <source>Data safety could not be read.</source>
            <translation>Die Datensicherheit konnte nicht gelesen werden.</translation>
        </message>
        <message>
            <source>The catalogue could not be read.</source>
            <translation>Der Katalog konnte nicht gelesen werden.</translation>
        </message>
        <message>
            <source>Storage volume</source>
            <translation>Laufwerk</translation>
        </message>
        <message>
            <source>Capacity and free space were stored during a scan and may be out of date. Catalogued data is not the total occupied space on the volume.</source>
            <translation>Kapazität und freier Platz wurden beim Einlesen gespeichert und können veraltet sein. Katalogisierte Daten sind nicht der gesamte belegte Platz auf dem Laufwerk.</translation>
        </message>
        <message>
            <source>Copy evidence</source>
            <translation>Kopienachweis</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>Unbekannt</translation>
        </message>
        <message>
            <source>Open project</source>
            <translation>Projekt öffnen</translation>
        </message>
        <message>
            <source>Copies evidenced</source>
            <translation>Kopien nachgewiesen</translation>
        </message>
        <message>
            <source>Needs action</source>
            <translation>Handlungsbedarf</translation>
        </message>
        <message>
            <source>Raw files with copy evidence</source>
            <translation>Rohdateien mit Kopienachweis</translation>
        </message>
        <message>
            <source>{verified} of {total}</source>
            <translation>{verified} von {total}</translation>
        </message>
        <message>
            <source>Archive totals also include raw files without a project, such as dark frames. Database copies protect the KELDARY catalogue, not the raw image files.</source>
            <translation>Die Archivsummen umfassen auch Rohdateien ohne Projekt, etwa Dunkelbilder. Datenbankkopien schützen den KELDARY-Katalog, nicht die Rohbilddateien.</translation>
        </message>
    </context>
    <context>
        <name>SafetyPresenter</name>
        <message>
            <source>Different volume at this mount</source>
            <translation>Anderes Laufwerk an diesem Einhängepunkt</translation>
        </message>
        <message>
            <source>Not connected</source>
            <translation>Nicht verbunden</translation>
        </message>
        <message>
            <source>Availability unknown</source>
            <translation>Erreichbarkeit unbekannt</translation>
        </message>
        <message>
            <source>Reachable · identity unconfirmed</source>
            <translation>Erreichbar · Identität unbestätigt</translation>
        </message>
        <message>
            <source>Connected</source>
            <translation>Verbunden</translation>
        </message>
        <message>
            <source>No volume available</source>
            <translation>Kein Laufwerk verfügbar</translation>
        </message>
        <message>
            <source>Single location</source>
            <translation>Nur ein Speicherort</translation>
        </message>
        <message>
            <source>Copies evidenced</source>
            <translation>Kopien nachgewiesen</translation>
        </message>
        <message>
            <source>Not verified</source>
            <translation>Nicht geprüft</translation>
        </message>
        <message>
            <source>Partially evidenced</source>
            <translation>Teilweise nachgewiesen</translation>
        </message>
        <message>
            <source>No second copy evidenced</source>
            <translation>Keine zweite Kopie nachgewiesen</translation>
        </message>
        <message>
            <source>Never</source>
            <translation>Nie</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>Unbekannt</translation>
        </message>
        <message>
            <source>{free} of {total} free (stored)</source>
            <translation>{free} von {total} frei (gespeichert)</translation>
        </message>
        <message>
            <source>State</source>
            <translation>Zustand</translation>
        </message>
        <message>
            <source>Storage volume</source>
            <translation>Laufwerk</translation>
        </message>
        <message>
            <source>Last mount</source>
            <translation>Letzter Einhängepunkt</translation>
        </message>
        <message>
            <source>Frames</source>
            <translation>Bilder</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>Catalogued</source>
            <translation>Katalogisiert</translation>
        </message>
        <message>
            <source>Free space (stored)</source>
            <translation>Freier Platz (gespeichert)</translation>
        </message>
        <message>
            <source>Last scanned</source>
            <translation>Zuletzt eingelesen</translation>
        </message>
        <message>
            <source>Safety</source>
            <translation>Sicherheit</translation>
        </message>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>Raw files</source>
            <translation>Rohdateien</translation>
        </message>
        <message>
            <source>Data</source>
            <translation>Daten</translation>
        </message>
        <message>
            <source>Storage volumes</source>
            <translation>Laufwerke</translation>
        </message>
        <message>
            <source>Copy evidence</source>
            <translation>Kopienachweis</translation>
        </message>
        <message>
            <source>1 project</source>
            <translation>1 Projekt</translation>
        </message>
        <message>
            <source>{count} projects</source>
            <translation>{count} Projekte</translation>
        </message>
        <message>
            <source>{projects} · last mount {mount}</source>
            <translation>{projects} · letzter Einhängepunkt {mount}</translation>
        </message>
        <message>
            <source>{verified} of {total} raw files with an identical copy</source>
            <translation>{verified} von {total} Rohdateien mit identischer Kopie</translation>
        </message>
        <message>
            <source>1 storage location</source>
            <translation>1 Speicherort</translation>
        </message>
        <message>
            <source>{count} storage locations</source>
            <translation>{count} Speicherorte</translation>
        </message>
        <message>
            <source>{locations} · {online} connected</source>
            <translation>{locations} · {online} verbunden</translation>
        </message>
        <message>
            <source>{names} · {online} connected</source>
            <translation>{names} · {online} verbunden</translation>
        </message>
        <message>
            <source>KELDARY evidences a copy only when the same known SHA-256 checksum occurs on different catalogued storage volumes. This is catalogue evidence, not a fresh check of the files on disk or a guarantee of recoverability.</source>
            <translation>KELDARY weist eine Kopie nur nach, wenn dieselbe bekannte SHA-256-Prüfsumme auf verschiedenen katalogisierten Laufwerken vorkommt. Das ist ein Nachweis aus dem Katalog, keine neue Prüfung der Dateien auf dem Datenträger und keine Garantie der Wiederherstellbarkeit.</translation>
        </message>
        <message>
            <source>Known matching checksums count as one raw file. Without a checksum, each catalogue entry counts separately. Several storage locations alone do not prove a complete copy.</source>
            <translation>Bekannte übereinstimmende Prüfsummen zählen als eine Rohdatei. Ohne Prüfsumme zählt jeder Katalogeintrag einzeln. Mehrere Speicherorte allein beweisen keine vollständige Kopie.</translation>
        </message>
        <message>
            <source>Known checksums</source>
            <translation>Bekannte Prüfsummen</translation>
        </message>
        <message>
            <source>Without a checksum</source>
            <translation>Ohne Prüfsumme</translation>
        </message>
        <message>
            <source>Checksum known, no second copy evidenced</source>
            <translation>Prüfsumme bekannt, keine zweite Kopie nachgewiesen</translation>
        </message>
        <message>
            <source>Raw data</source>
            <translation>Rohdaten</translation>
        </message>
        <message>
            <source>Connect a known storage volume to access the files.</source>
            <translation>Ein bekanntes Laufwerk anschließen, um auf die Dateien zuzugreifen.</translation>
        </message>
        <message>
            <source>Create another copy separately and import its storage location.</source>
            <translation>Getrennt eine weitere Kopie anlegen und ihren Speicherort importieren.</translation>
        </message>
        <message>
            <source>Without known checksums, KELDARY cannot evidence every copy. &quot;Compute missing checksums…&quot; on this page can read the missing ones.</source>
            <translation>Ohne bekannte Prüfsummen kann KELDARY nicht jede Kopie nachweisen. &quot;Fehlende Prüfsummen berechnen…&quot; auf dieser Seite kann die fehlenden lesen.</translation>
        </message>
        <message>
            <source>The catalogue does not evidence a second copy of every raw file.</source>
            <translation>Der Katalog weist nicht für jede Rohdatei eine zweite Kopie nach.</translation>
        </message>
        <message>
            <source>Copy evidence is present for all catalogued raw files in this project.</source>
            <translation>Für alle katalogisierten Rohdateien dieses Projekts liegt ein Kopienachweis vor.</translation>
        </message>
    </context>
    <context>
        <name>ScanOptionsDialog</name>
        <message>
            <source>Scan options</source>
            <translation>Einleseoptionen</translation>
        </message>
        <message>
            <source>Compute checksums (SHA-256)</source>
            <translation>Prüfsummen berechnen (SHA-256)</translation>
        </message>
        <message>
            <source>Checksums are what lets KELDARY evidence a copy on the "Data safety" page - without one, two files can never be recognised as the same raw frame. New and changed files are then read in full instead of just their header, so the scan takes noticeably longer. Checksums missing from an earlier scan can also be computed afterwards from "Data safety".</source>
            <translation>Erst Prüfsummen erlauben KELDARY, auf der Seite „Datensicherheit“ eine Kopie zu belegen – ohne sie lassen sich zwei Dateien nie als dasselbe Rohbild erkennen. Neue und geänderte Dateien werden dann vollständig gelesen statt nur ihr Header, das Einlesen dauert also merklich länger. Prüfsummen, die bei einem früheren Einlesen fehlten, lassen sich auch nachträglich unter „Datensicherheit“ berechnen.</translation>
        </message>
        <message>
            <source>Skip XISF files (do not open them)</source>
            <translation>XISF-Dateien überspringen (nicht öffnen)</translation>
        </message>
        <message>
            <source>KELDARY needs to know what was made from your frames so it can free up space on the archive drive later - and that includes opening XISF files, which on a machine with an on-access virus scanner takes seconds per file. Skipped files are still recorded with name and size, but not opened. A later scan without this option reads them in.</source>
            <translation>KELDARY muss wissen, was aus Ihren Bildern entstanden ist, um später Platz auf dem Archivlaufwerk freigeben zu können – und dazu gehört, XISF-Dateien zu öffnen, was auf einem Rechner mit Echtzeit-Virenscanner Sekunden pro Datei dauert. Übersprungene Dateien werden trotzdem mit Name und Größe erfasst, aber nicht geöffnet. Ein späteres Einlesen ohne diese Option liest sie ein.</translation>
        </message>
    </context>
    <context>
        <name>ScanRootsPage</name>
        <message numerus="yes">
            <source>• %Ln verdict(s) made by hand</source>
            <translation>
                <numerusform>• %Ln Urteil von Hand</numerusform>
                <numerusform>• %Ln Urteile von Hand</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln project rating(s)</source>
            <translation>
                <numerusform>• %Ln Projektbewertung</numerusform>
                <numerusform>• %Ln Projektbewertungen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln note(s)</source>
            <translation>
                <numerusform>• %Ln Notiz</numerusform>
                <numerusform>• %Ln Notizen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln field value(s) stated by hand (focal length, position angle)</source>
            <translation>
                <numerusform>• %Ln von Hand angegebener Feldwert (Brennweite, Positionswinkel)</numerusform>
                <numerusform>• %Ln von Hand angegebene Feldwerte (Brennweite, Positionswinkel)</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln capture goal(s)</source>
            <translation>
                <numerusform>• %Ln Aufnahmeziel</numerusform>
                <numerusform>• %Ln Aufnahmeziele</numerusform>
            </translation>
        </message>
        <message>
            <source>File browser</source>
            <translation>Dateibrowser</translation>
        </message>
        <message>
            <source>Browse what the catalogue records at its current location. Import sources remain separate historical provenance.</source>
            <translation>Durchsuchen Sie, was der Katalog an seinem aktuellen Ort verzeichnet. Importquellen bleiben als eigene, historische Herkunft getrennt.</translation>
        </message>
        <message>
            <source>Catalogue</source>
            <translation>Katalog</translation>
        </message>
        <message>
            <source>Scan folder...</source>
            <translation>Ordner einlesen …</translation>
        </message>
        <message>
            <source>Up one folder</source>
            <translation>Einen Ordner nach oben</translation>
        </message>
        <message>
            <source>Go to path...</source>
            <translation>Gehe zu Pfad …</translation>
        </message>
        <message>
            <source>Search names, paths, projects or sessions...</source>
            <translation>Namen, Pfade, Projekte oder Sitzungen suchen …</translation>
        </message>
        <message>
            <source>This folder</source>
            <translation>Dieser Ordner</translation>
        </message>
        <message>
            <source>Entire archive</source>
            <translation>Gesamtes Archiv</translation>
        </message>
        <message>
            <source>At this location</source>
            <translation>An diesem Ort</translation>
        </message>
        <message>
            <source>Explorer</source>
            <translation>Dateimanager</translation>
        </message>
        <message>
            <source>Open in Explorer</source>
            <translation>Im Dateimanager öffnen</translation>
        </message>
        <message>
            <source>Copy path</source>
            <translation>Pfad kopieren</translation>
        </message>
        <message>
            <source>FITS header...</source>
            <translation>FITS-Header …</translation>
        </message>
        <message>
            <source>Show the FITS header values stored in the catalogue</source>
            <translation>Die im Katalog gespeicherten FITS-Header-Werte anzeigen</translation>
        </message>
        <message>
            <source>Manage</source>
            <translation>Verwalten</translation>
        </message>
        <message>
            <source>Continue in...</source>
            <translation>Weiter in …</translation>
        </message>
        <message>
            <source>Catalogue map</source>
            <translation>Katalogübersicht</translation>
        </message>
        <message>
            <source>Show only:</source>
            <translation>Nur anzeigen:</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>Type</source>
            <translation>Typ</translation>
        </message>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>Session</source>
            <translation>Sitzung</translation>
        </message>
        <message>
            <source>Filter / exposure</source>
            <translation>Filter / Belichtung</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Größe</translation>
        </message>
        <message>
            <source>No catalogue files match this view.</source>
            <translation>Keine Katalogdateien passen zu dieser Ansicht.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln location(s)</source>
            <translation>
                <numerusform>%Ln Speicherort</numerusform>
                <numerusform>%Ln Speicherorte</numerusform>
            </translation>
        </message>
        <message>
            <source>volume root</source>
            <translation>Laufwerkswurzel</translation>
        </message>
        <message>
            <source>Ignored by scanner rule: {path}</source>
            <translation>Vom Scanner ignoriert durch Regel: {path}</translation>
        </message>
        <message>
            <source>Raw lights are auxiliary below: {path}</source>
            <translation>Roh-Lights sind hilfsweise unterhalb von: {path}</translation>
        </message>
        <message>
            <source>Mount unknown</source>
            <translation>Einhängepunkt unbekannt</translation>
        </message>
        <message>
            <source>Last scanned: {when}</source>
            <translation>Zuletzt eingelesen: {when}</translation>
        </message>
        <message>
            <source>unknown until next scan</source>
            <translation>unbekannt bis zum nächsten Scan</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>Dateien</translation>
        </message>
        <message>
            <source>Lights</source>
            <translation>Lights</translation>
        </message>
        <message>
            <source>Calibration</source>
            <translation>Kalibrierung</translation>
        </message>
        <message>
            <source>Search scope</source>
            <translation>Suchbereich</translation>
        </message>
        <message>
            <source>Import provenance</source>
            <translation>Importherkunft</translation>
        </message>
        <message>
            <source>Import sources</source>
            <translation>Importquellen</translation>
        </message>
        <message>
            <source>Current location</source>
            <translation>Aktueller Ort</translation>
        </message>
        <message>
            <source>No location selected</source>
            <translation>Kein Ort ausgewählt</translation>
        </message>
        <message>
            <source>the entire archive</source>
            <translation>dem gesamten Archiv</translation>
        </message>
        <message>
            <source>this view</source>
            <translation>dieser Ansicht</translation>
        </message>
        <message>
            <source>Current catalogue path - {storage} - last scanned {scanned}; storage last seen {seen}</source>
            <translation>Aktueller Katalogpfad – {storage} – zuletzt eingelesen {scanned}; Speicher zuletzt gesehen {seen}</translation>
        </message>
        <message>
            <source>unknown</source>
            <translation>unbekannt</translation>
        </message>
        <message>
            <source>No catalogue paths are recorded yet.</source>
            <translation>Noch sind keine Katalogpfade verzeichnet.</translation>
        </message>
        <message>
            <source>Go to catalogue path</source>
            <translation>Zu Katalogpfad gehen</translation>
        </message>
        <message>
            <source>Absolute folder or file path:</source>
            <translation>Absoluter Ordner- oder Dateipfad:</translation>
        </message>
        <message>
            <source>Absolute path required</source>
            <translation>Absoluter Pfad erforderlich</translation>
        </message>
        <message>
            <source>Choose an absolute path so its storage volume is unambiguous.</source>
            <translation>Wählen Sie einen absoluten Pfad, damit sein Speicherlaufwerk eindeutig ist.</translation>
        </message>
        <message>
            <source>Path not in catalogue</source>
            <translation>Pfad nicht im Katalog</translation>
        </message>
        <message>
            <source>No recorded folder or file matches this path.</source>
            <translation>Kein verzeichneter Ordner und keine verzeichnete Datei passt zu diesem Pfad.</translation>
        </message>
        <message>
            <source>Processing output</source>
            <translation>Verarbeitungsergebnisse</translation>
        </message>
        <message>
            <source>Without project</source>
            <translation>Ohne Projekt</translation>
        </message>
        <message>
            <source>Storage locations</source>
            <translation>Speicherorte</translation>
        </message>
        <message>
            <source>Copy absolute path</source>
            <translation>Absoluten Pfad kopieren</translation>
        </message>
        <message>
            <source>Copy path relative to the volume</source>
            <translation>Pfad relativ zum Laufwerk kopieren</translation>
        </message>
        <message>
            <source>Rescan</source>
            <translation>Erneut einlesen</translation>
        </message>
        <message>
            <source>Ignore...</source>
            <translation>Ignorieren …</translation>
        </message>
        <message>
            <source>Treat as auxiliary...</source>
            <translation>Als Hilfsaufnahmen behandeln …</translation>
        </message>
        <message>
            <source>Check availability</source>
            <translation>Verfügbarkeit prüfen</translation>
        </message>
        <message>
            <source>Missing only</source>
            <translation>Nur fehlende</translation>
        </message>
        <message>
            <source>Relink volume...</source>
            <translation>Laufwerk neu verknüpfen …</translation>
        </message>
        <message>
            <source>Remove from catalogue...</source>
            <translation>Aus dem Katalog entfernen …</translation>
        </message>
        <message>
            <source>Show in project</source>
            <translation>Im Projekt zeigen</translation>
        </message>
        <message>
            <source>Show in session</source>
            <translation>In der Sitzung zeigen</translation>
        </message>
        <message>
            <source>Assistant</source>
            <translation>Assistent</translation>
        </message>
        <message>
            <source>Plan this folder in the assistant</source>
            <translation>Diesen Ordner im Assistenten planen</translation>
        </message>
        <message>
            <source>Quarantine</source>
            <translation>Quarantäne</translation>
        </message>
        <message>
            <source>View this frame in Quarantine</source>
            <translation>Diese Aufnahme in der Quarantäne ansehen</translation>
        </message>
        <message>
            <source>Show calibration for this light</source>
            <translation>Kalibrierung für dieses Light zeigen</translation>
        </message>
        <message>
            <source>Remove selection from catalogue...</source>
            <translation>Auswahl aus dem Katalog entfernen …</translation>
        </message>
        <message>
            <source>the volume root</source>
            <translation>die Laufwerkswurzel</translation>
        </message>
        <message>
            <source>Stop ignoring...</source>
            <translation>Nicht mehr ignorieren …</translation>
        </message>
        <message>
            <source>Stop classifying future scans...</source>
            <translation>Künftige Scans nicht mehr einordnen …</translation>
        </message>
        <message>
            <source>Remove import...</source>
            <translation>Import entfernen …</translation>
        </message>
        <message>
            <source>Remove subtree...</source>
            <translation>Teilbaum entfernen …</translation>
        </message>
        <message>
            <source>Path not available</source>
            <translation>Pfad nicht verfügbar</translation>
        </message>
        <message>
            <source>The catalogue still remembers this path, but its storage is not currently available. Connect the drive and scan it again if its mount point changed.</source>
            <translation>Der Katalog kennt diesen Pfad noch, aber sein Speicher ist derzeit nicht verfügbar. Schließen Sie das Laufwerk an und lesen Sie es erneut ein, falls sich sein Einhängepunkt geändert hat.</translation>
        </message>
        <message>
            <source>Copied absolute path: {path}</source>
            <translation>Absoluter Pfad kopiert: {path}</translation>
        </message>
        <message>
            <source>Copied volume-relative path: {path}</source>
            <translation>Laufwerksrelativer Pfad kopiert: {path}</translation>
        </message>
        <message>
            <source>Catalogue entry not found</source>
            <translation>Katalogeintrag nicht gefunden</translation>
        </message>
        <message>
            <source>This frame is no longer present in the catalogue.</source>
            <translation>Diese Aufnahme ist nicht mehr im Katalog vorhanden.</translation>
        </message>
        <message>
            <source>Path is ignored</source>
            <translation>Pfad wird ignoriert</translation>
        </message>
        <message>
            <source>Stop ignoring this path before scanning it. The active rule is {path}.</source>
            <translation>Heben Sie das Ignorieren dieses Pfads auf, bevor Sie ihn einlesen. Die wirksame Regel ist {path}.</translation>
        </message>
        <message>
            <source>Rescan this subtree?</source>
            <translation>Diesen Teilbaum erneut einlesen?</translation>
        </message>
        <message>
            <source>KELDARY will read this current folder as an import source. Known files keep their original import provenance; newly found files belong to this subtree import. No file is changed.</source>
            <translation>KELDARY liest diesen aktuellen Ordner als Importquelle ein. Bekannte Dateien behalten ihre ursprüngliche Importherkunft; neu gefundene Dateien gehören zu diesem Teilbaum-Import. Keine Datei wird verändert.</translation>
        </message>
        <message>
            <source>Stop ignoring this path?</source>
            <translation>Diesen Pfad nicht mehr ignorieren?</translation>
        </message>
        <message>
            <source>This removes the rule for {path}. It may make this path and sibling folders available to future scans again. No scan starts automatically.</source>
            <translation>Damit wird die Regel für {path} entfernt. Dieser Pfad und benachbarte Ordner können dadurch für künftige Scans wieder erreichbar werden. Es startet kein Scan von selbst.</translation>
        </message>
        <message>
            <source>Scanner no longer ignores {path}.</source>
            <translation>Der Scanner ignoriert {path} nicht mehr.</translation>
        </message>
        <message>
            <source>Ignore this path?</source>
            <translation>Diesen Pfad ignorieren?</translation>
        </message>
        <message>
            <source>Future scans will skip {path} and every folder below it. Existing catalogue entries remain visible, and no file is deleted or moved.</source>
            <translation>Künftige Scans überspringen {path} und jeden Ordner darunter. Vorhandene Katalogeinträge bleiben sichtbar, und keine Datei wird gelöscht oder verschoben.</translation>
        </message>
        <message>
            <source>Scanner now ignores {path} and its descendants.</source>
            <translation>Der Scanner ignoriert jetzt {path} und alles darunter.</translation>
        </message>
        <message>
            <source>Could not change the scanner rule</source>
            <translation>Die Scannerregel konnte nicht geändert werden</translation>
        </message>
        <message>
            <source>Stop applying this auxiliary rule?</source>
            <translation>Diese Hilfsregel nicht mehr anwenden?</translation>
        </message>
        <message>
            <source>Future scans will no longer classify {path} automatically. Existing frame decisions stay unchanged so organised files keep their provenance.</source>
            <translation>Künftige Scans ordnen {path} nicht mehr automatisch ein. Bestehende Entscheidungen zu Aufnahmen bleiben unverändert, damit einsortierte Dateien ihre Herkunft behalten.</translation>
        </message>
        <message>
            <source>The auxiliary rule for {path} was removed.</source>
            <translation>Die Hilfsregel für {path} wurde entfernt.</translation>
        </message>
        <message>
            <source>Treat this path as auxiliary?</source>
            <translation>Diesen Pfad als Hilfsaufnahmen behandeln?</translation>
        </message>
        <message>
            <source>Raw light frames below {path} will remain in the catalogue but no longer count as project integration. The rule also applies to future scans and can be overridden for an individual capture block.</source>
            <translation>Roh-Lights unterhalb von {path} bleiben im Katalog, zählen aber nicht mehr zur Integrationszeit des Projekts. Die Regel gilt auch für künftige Scans und kann für einzelne Aufnahmeblöcke übersteuert werden.</translation>
        </message>
        <message>
            <source>Raw lights below {path} are now auxiliary.</source>
            <translation>Roh-Lights unterhalb von {path} sind jetzt Hilfsaufnahmen.</translation>
        </message>
        <message>
            <source>Checking recorded paths...</source>
            <translation>Verzeichnete Pfade werden geprüft …</translation>
        </message>
        <message>
            <source>Availability checked: {available} present, {missing} missing.</source>
            <translation>Verfügbarkeit geprüft: {available} vorhanden, {missing} fehlen.</translation>
        </message>
        <message>
            <source>Availability check failed</source>
            <translation>Verfügbarkeitsprüfung fehlgeschlagen</translation>
        </message>
        <message>
            <source>Select the relocated volume</source>
            <translation>Das verlagerte Laufwerk auswählen</translation>
        </message>
        <message>
            <source>Could not relink the volume</source>
            <translation>Das Laufwerk konnte nicht neu verknüpft werden</translation>
        </message>
        <message>
            <source>Relinked {volume} to {mount}.</source>
            <translation>{volume} neu verknüpft mit {mount}.</translation>
        </message>
        <message>
            <source>Could not inspect this catalogue selection</source>
            <translation>Diese Katalogauswahl konnte nicht geprüft werden</translation>
        </message>
        <message>
            <source>Nothing to remove</source>
            <translation>Nichts zu entfernen</translation>
        </message>
        <message>
            <source>This selection contains no catalogue files.</source>
            <translation>Diese Auswahl enthält keine Katalogdateien.</translation>
        </message>
        <message>
            <source>Removal follows the recorded import, even when the organiser has already moved frames elsewhere. Scanning the same folder again adds its files back, but not what you entered by hand.</source>
            <translation>Das Entfernen folgt dem verzeichneten Import, auch wenn der Organisierer Aufnahmen bereits an andere Stellen verschoben hat. Ein erneuter Scan desselben Ordners fügt seine Dateien wieder hinzu, aber nicht, was Sie von Hand eingegeben haben.</translation>
        </message>
        <message>
            <source>Removal follows the current storage subtree. Historical import sources remain as provenance and may then contain no files.</source>
            <translation>Das Entfernen folgt dem aktuellen Speicher-Teilbaum. Historische Importquellen bleiben als Herkunft erhalten und enthalten dann womöglich keine Dateien mehr.</translation>
        </message>
        <message>
            <source>KELDARY will remove the catalogue entries associated with:</source>
            <translation>KELDARY entfernt die Katalogeinträge zu:</translation>
        </message>
        <message>
            <source>No file is deleted or moved. {scope_note} A verified database copy will be made first.</source>
            <translation>Keine Datei wird gelöscht oder verschoben. {scope_note} Zuvor wird eine geprüfte Datenbankkopie angelegt.</translation>
        </message>
        <message>
            <source>Remove this selection from the catalogue?</source>
            <translation>Diese Auswahl aus dem Katalog entfernen?</translation>
        </message>
        <message>
            <source>Could not make the required safety copy</source>
            <translation>Die erforderliche Sicherheitskopie konnte nicht angelegt werden</translation>
        </message>
        <message>
            <source>The import was not removed because its safety copy failed.</source>
            <translation>Der Import wurde nicht entfernt, weil seine Sicherheitskopie fehlgeschlagen ist.</translation>
        </message>
        <message>
            <source>Could not remove the catalogue selection</source>
            <translation>Die Katalogauswahl konnte nicht entfernt werden</translation>
        </message>
        <message>
            <source>Removed {path} from the catalogue. No file was touched. Restore {copy} under Database copies to bring the previous state back.</source>
            <translation>{path} wurde aus dem Katalog entfernt. Keine Datei wurde angetastet. Stellen Sie {copy} unter „Datenbankkopien“ wieder her, um den vorherigen Stand zurückzuholen.</translation>
        </message>
        <message>
            <source>Output</source>
            <translation>Ergebnis</translation>
        </message>
        <message>
            <source>Incomplete frame</source>
            <translation>Unvollständige Aufnahme</translation>
        </message>
        <message>
            <source>Frame</source>
            <translation>Aufnahme</translation>
        </message>
        <message>
            <source>Folder</source>
            <translation>Ordner</translation>
        </message>
        <message numerus="yes">
            <source>%Ln source(s)</source>
            <translation>
                <numerusform>%Ln Quelle</numerusform>
                <numerusform>%Ln Quellen</numerusform>
            </translation>
        </message>
        <message>
            <source>Nothing you entered by hand goes with it.</source>
            <translation>Nichts, was Sie von Hand eingegeben haben, geht dabei verloren.</translation>
        </message>
        <message>
            <source>What you entered by hand goes with it, and no new scan brings it back:</source>
            <translation>Was Sie von Hand eingegeben haben, geht mit verloren, und kein neuer Scan bringt es zurück:</translation>
        </message>
        <message>
            <source>First scanned {first}; last scanned {last}; {runs}; {seen}; {unreadable} unreadable in the last run.</source>
            <translation>Erstmals eingelesen {first}; zuletzt eingelesen {last}; {runs}; {seen}; {unreadable} im letzten Durchlauf unlesbar.</translation>
        </message>
        <message>
            <source>Historical import source - first scanned {first}, last scanned {last}, {runs}. Files may now live elsewhere.</source>
            <translation>Historische Importquelle – erstmals eingelesen {first}, zuletzt eingelesen {last}, {runs}. Die Dateien können inzwischen an anderer Stelle liegen.</translation>
        </message>
        <message numerus="yes">
            <source>%Ln run(s)</source>
            <translation>
                <numerusform>%Ln Durchlauf</numerusform>
                <numerusform>%Ln Durchläufe</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln FITS file(s) seen</source>
            <translation>
                <numerusform>%Ln FITS-Datei gesehen</numerusform>
                <numerusform>%Ln FITS-Dateien gesehen</numerusform>
            </translation>
        </message>
        <message>
            <source>Nights (any file)</source>
            <translation>Nächte (jede Datei)</translation>
        </message>
        <message numerus="yes">
            <source>%Ln file(s)</source>
            <translation>
                <numerusform>%Ln Datei</numerusform>
                <numerusform>%Ln Dateien</numerusform>
            </translation>
        </message>
        <message>
            <source>• {frames}, including {assessed}</source>
            <translation>• {frames}, darunter {assessed}</translation>
        </message>
        <message>
            <source>• {projects} and {aliases} that would otherwise be empty</source>
            <translation>• {projects} und {aliases}, die sonst leer wären</translation>
        </message>
        <message numerus="yes">
            <source>%Ln frame(s)</source>
            <translation>
                <numerusform>%Ln Aufnahme</numerusform>
                <numerusform>%Ln Aufnahmen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln assessed frame(s)</source>
            <translation>
                <numerusform>%Ln bewertete Aufnahme</numerusform>
                <numerusform>%Ln bewertete Aufnahmen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln processing-output entry(ies)</source>
            <translation>
                <numerusform>• %Ln Eintrag mit Verarbeitungsergebnissen</numerusform>
                <numerusform>• %Ln Einträge mit Verarbeitungsergebnissen</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>• %Ln session(s) that would otherwise be empty</source>
            <translation>
                <numerusform>• %Ln Sitzung, die sonst leer wäre</numerusform>
                <numerusform>• %Ln Sitzungen, die sonst leer wären</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s)</source>
            <translation>
                <numerusform>%Ln Projekt</numerusform>
                <numerusform>%Ln Projekte</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln target alias(es)</source>
            <translation>
                <numerusform>%Ln Zielnamen-Alias</numerusform>
                <numerusform>%Ln Zielnamen-Aliasse</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>This includes %Ln shared dark or bias frame(s). Their files remain on disk, but other projects may show calibration gaps until they are scanned again.</source>
            <translation>
                <numerusform>Darunter ist %Ln gemeinsam genutzte Dark- oder Bias-Aufnahme. Ihre Datei bleibt auf dem Datenträger, aber andere Projekte können Kalibrierlücken zeigen, bis sie erneut eingelesen wird.</numerusform>
                <numerusform>Darunter sind %Ln gemeinsam genutzte Dark- oder Bias-Aufnahmen. Ihre Dateien bleiben auf dem Datenträger, aber andere Projekte können Kalibrierlücken zeigen, bis sie erneut eingelesen werden.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln match(es) in {scope} - {size}</source>
            <translation>
                <numerusform>%Ln Treffer in {scope} – {size}</numerusform>
                <numerusform>%Ln Treffer in {scope} – {size}</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>SeparateProjectDialog</name>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>What to separate</source>
            <translation>Was getrennt wird</translation>
        </message>
        <message>
            <source>Take back a merge</source>
            <translation>Zusammenführung zurücknehmen</translation>
        </message>
        <message>
            <source>Nothing merged into this project is recorded. Merges are recorded from this version on; older ones are separated by moving their nights out below.</source>
            <translation>Für dieses Projekt ist keine Zusammenführung aufgezeichnet. Zusammenführungen werden ab dieser Version aufgezeichnet; ältere trennen Sie, indem Sie ihre Nächte unten herausnehmen.</translation>
        </message>
        <message>
            <source>The project that merge removed comes back as it stood: its nights and frames, the header names it was found by, its stacking plans, capture goals, rating and notes.</source>
            <translation>Das Projekt, das diese Zusammenführung entfernt hat, kommt so zurück, wie es war: seine Nächte und Bilder, die Header-Namen, über die es gefunden wurde, seine Stacking-Pläne, Aufnahmeziele, Bewertung und Notizen.</translation>
        </message>
        <message>
            <source>Move nights into a new project</source>
            <translation>Nächte in ein neues Projekt verschieben</translation>
        </message>
        <message>
            <source>For nights that belong to a target of their own, and for merges made before KELDARY recorded them. The new project starts with a name and these nights; goals, stacking plans and processing files stay where they are.</source>
            <translation>Für Nächte, die zu einem eigenen Ziel gehören, und für Zusammenführungen, die KELDARY noch nicht aufgezeichnet hat. Das neue Projekt beginnt mit einem Namen und diesen Nächten; Ziele, Stacking-Pläne und Verarbeitungsdateien bleiben, wo sie sind.</translation>
        </message>
        <message>
            <source>Merge</source>
            <translation>Zusammenführung</translation>
        </message>
        <message>
            <source>{name}  ·  Nights: {nights} · Merged: {when}</source>
            <translation>{name}  ·  Nächte: {nights} · Zusammengeführt: {when}</translation>
        </message>
        <message>
            <source>{name}  ·  Nights: {nights} of {total} · Merged: {when}</source>
            <translation>{name}  ·  Nächte: {nights} von {total} · Zusammengeführt: {when}</translation>
        </message>
        <message>
            <source>New project</source>
            <translation>Neues Projekt</translation>
        </message>
        <message>
            <source>Target name</source>
            <translation>Zielname</translation>
        </message>
        <message>
            <source>Tick the nights that belong to the new project. At least one has to stay behind — a project with nothing left in it is a rename.</source>
            <translation>Kreuzen Sie die Nächte an, die zum neuen Projekt gehören. Mindestens eine muss zurückbleiben — ein Projekt, in dem nichts übrig bleibt, wäre eine Umbenennung.</translation>
        </message>
        <message>
            <source>All</source>
            <translation>Alle</translation>
        </message>
        <message>
            <source>None</source>
            <translation>Keine</translation>
        </message>
        <message>
            <source>A merge is taken back whole, so there is nothing to pick. These are the nights that go back with it.</source>
            <translation>Eine Zusammenführung wird als Ganzes zurückgenommen, daher gibt es nichts auszuwählen. Dies sind die Nächte, die mit ihr zurückgehen.</translation>
        </message>
        <message>
            <source>Night</source>
            <translation>Nacht</translation>
        </message>
        <message>
            <source>Filter</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Lights</source>
            <translation>Lights</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>This project holds no observing night.</source>
            <translation>Dieses Projekt enthält keine Beobachtungsnacht.</translation>
        </message>
        <message>
            <source>This merge moved no observing night.</source>
            <translation>Diese Zusammenführung hat keine Beobachtungsnacht verschoben.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Separate project</source>
            <translation>Projekt trennen</translation>
        </message>
        <message>
            <source>Files are never moved or changed here. This reassigns catalogue entries: the same frames in the same folders, under the project they came from.</source>
            <translation>Dateien werden hier nie verschoben oder verändert. Nur Katalogeinträge werden neu zugeordnet: dieselben Bilder in denselben Ordnern, unter dem Projekt, aus dem sie kamen.</translation>
        </message>
        <message>
            <source>Files are never moved or changed here. This reassigns catalogue entries: the same frames in the same folders, under a new project.</source>
            <translation>Dateien werden hier nie verschoben oder verändert. Nur Katalogeinträge werden neu zugeordnet: dieselben Bilder in denselben Ordnern, unter einem neuen Projekt.</translation>
        </message>
        <message>
            <source>Which merge</source>
            <translation>Welche Zusammenführung</translation>
        </message>
        <message>
            <source>Which nights</source>
            <translation>Welche Nächte</translation>
        </message>
        <message>
            <source>Take back</source>
            <translation>Zurücknehmen</translation>
        </message>
        <message>
            <source>Separate</source>
            <translation>Trennen</translation>
        </message>
        <message>
            <source>Nothing would be separated.</source>
            <translation>Nichts würde getrennt.</translation>
        </message>
        <message>
            <source>“{project}” → “{name}”</source>
            <translation>„{project}“ → „{name}“</translation>
        </message>
        <message>
            <source>Nights: {count}</source>
            <translation>Nächte: {count}</translation>
        </message>
        <message>
            <source>Frames: {count}</source>
            <translation>Bilder: {count}</translation>
        </message>
        <message>
            <source>Recorded integration: {duration}</source>
            <translation>Aufgezeichnete Integration: {duration}</translation>
        </message>
        <message>
            <source>Processing files: {count}</source>
            <translation>Verarbeitungsdateien: {count}</translation>
        </message>
        <message>
            <source>Stacking plans: {count}</source>
            <translation>Stacking-Pläne: {count}</translation>
        </message>
        <message>
            <source>Capture goals: {count}</source>
            <translation>Aufnahmeziele: {count}</translation>
        </message>
        <message>
            <source>Nights staying: {count}</source>
            <translation>Verbleibende Nächte: {count}</translation>
        </message>
        <message>
            <source>This project no longer exists.</source>
            <translation>Dieses Projekt gibt es nicht mehr.</translation>
        </message>
        <message>
            <source>Choose a merge to take back.</source>
            <translation>Wählen Sie eine Zusammenführung zum Zurücknehmen.</translation>
        </message>
        <message>
            <source>Nothing this merge moved is still in this project.</source>
            <translation>Nichts, was diese Zusammenführung verschoben hat, ist noch in diesem Projekt.</translation>
        </message>
        <message>
            <source>A later merge moved some of the same material: take back the later merge first.</source>
            <translation>Eine spätere Zusammenführung hat einen Teil desselben Materials verschoben: Nehmen Sie zuerst die spätere Zusammenführung zurück.</translation>
        </message>
        <message>
            <source>Tick at least one night.</source>
            <translation>Mindestens eine Nacht ankreuzen.</translation>
        </message>
        <message>
            <source>Every night would leave, and an empty project is not a separation. Rename this project instead.</source>
            <translation>Jede Nacht würde gehen, und ein leeres Projekt ist keine Trennung. Benennen Sie dieses Projekt stattdessen um.</translation>
        </message>
        <message>
            <source>The new project needs a name.</source>
            <translation>Das neue Projekt braucht einen Namen.</translation>
        </message>
        <message>
            <source>Another project already carries this name. Two of one name stop the next scan, because a project is looked up by it.</source>
            <translation>Ein anderes Projekt trägt diesen Namen bereits. Zwei Projekte gleichen Namens halten den nächsten Scan an, weil ein Projekt über seinen Namen gefunden wird.</translation>
        </message>
        <message>
            <source>That is not something this dialog can carry out.</source>
            <translation>Das kann dieser Dialog nicht ausführen.</translation>
        </message>
        <message>
            <source>A project “{name}” is written for the material that leaves.</source>
            <translation>Für das Material, das geht, wird ein Projekt „{name}“ angelegt.</translation>
        </message>
        <message>
            <source>“{name}” is still there — that merge moved single nights rather than the whole project — so the nights go back into it.</source>
            <translation>„{name}“ gibt es noch — diese Zusammenführung hat einzelne Nächte statt des ganzen Projekts verschoben —, daher gehen die Nächte dorthin zurück.</translation>
        </message>
        <message>
            <source>Part of what this merge moved has since gone elsewhere and cannot come back from here. What is listed above is what returns.</source>
            <translation>Ein Teil dessen, was diese Zusammenführung verschoben hat, ist inzwischen woanders und kann von hier nicht zurückkommen. Was oben aufgeführt ist, geht zurück.</translation>
        </message>
        <message>
            <source>The header names {names} go with it, so a later scan of that material follows the new route.</source>
            <translation>Die Header-Namen {names} gehen mit, daher folgt ein späterer Scan dieses Materials dem neuen Weg.</translation>
        </message>
        <message>
            <source>The header names {names} stay with “{project}”, because frames that carry them remain there.</source>
            <translation>Die Header-Namen {names} bleiben bei „{project}“, weil Bilder, die sie tragen, dort bleiben.</translation>
        </message>
        <message>
            <source>Darks and bias stay in the project independent calibration pool: {count}.</source>
            <translation>Darks und Bias bleiben im projektunabhängigen Kalibrierungsbestand: {count}.</translation>
        </message>
        <message>
            <source>Capture goals, stacking plans and processing files stay with “{project}”. Nothing records which of them belonged to these nights.</source>
            <translation>Aufnahmeziele, Stacking-Pläne und Verarbeitungsdateien bleiben bei „{project}“. Nichts hält fest, welche davon zu diesen Nächten gehörten.</translation>
        </message>
        <message>
            <source>Stored as “{name}”, the spelling a scan would write for this designation.</source>
            <translation>Gespeichert als „{name}“, in der Schreibweise, die ein Scan für diese Bezeichnung verwendet.</translation>
        </message>
    </context>
    <context>
        <name>SessionBlock</name>
        <message>
            <source>Auxiliary</source>
            <translation>Hilfsaufnahme</translation>
        </message>
        <message>
            <source>target</source>
            <translation>Ziel</translation>
        </message>
        <message>
            <source>setup</source>
            <translation>Setup</translation>
        </message>
        <message>
            <source>site</source>
            <translation>Standort</translation>
        </message>
        <message>
            <source>Ready</source>
            <translation>Bereit</translation>
        </message>
        <message>
            <source>Missing: {items}</source>
            <translation>Fehlt: {items}</translation>
        </message>
        <message>
            <source>CAPTURE BLOCK {number}</source>
            <translation>AUFNAHMEBLOCK {number}</translation>
        </message>
        <message>
            <source>Assign target…</source>
            <translation>Ziel zuordnen…</translation>
        </message>
        <message>
            <source>Setup</source>
            <translation>Setup</translation>
        </message>
        <message>
            <source>Site</source>
            <translation>Standort</translation>
        </message>
        <message>
            <source>Not assigned</source>
            <translation>Nicht zugeordnet</translation>
        </message>
        <message>
            <source>Assignments</source>
            <translation>Zuordnungen</translation>
        </message>
        <message>
            <source>Capture</source>
            <translation>Aufnahme</translation>
        </message>
        <message>
            <source>Quality</source>
            <translation>Qualität</translation>
        </message>
        <message>
            <source>Auxiliary exposures</source>
            <translation>Hilfsaufnahmen</translation>
        </message>
        <message>
            <source>Unassigned</source>
            <translation>Nicht zugeordnet</translation>
        </message>
        <message>
            <source>No filter data</source>
            <translation>Keine Filterangaben</translation>
        </message>
        <message>
            <source>{start}–{end} local time</source>
            <translation>{start}–{end} Ortszeit</translation>
        </message>
        <message>
            <source>{start}–{end} UTC</source>
            <translation>{start}–{end} UTC</translation>
        </message>
        <message>
            <source>Treat as project exposures</source>
            <translation>Als Projektaufnahmen behandeln</translation>
        </message>
        <message>
            <source>Treat as auxiliary</source>
            <translation>Als Hilfsaufnahmen behandeln</translation>
        </message>
        <message>
            <source>No setup</source>
            <translation>Kein Setup</translation>
        </message>
        <message>
            <source>No site</source>
            <translation>Kein Standort</translation>
        </message>
        <message>
            <source>{usable}% usable · {reviewed} reviewed</source>
            <translation>{usable} % nutzbar · {reviewed} geprüft</translation>
        </message>
        <message>
            <source>{excluded} excluded</source>
            <translation>{excluded} ausgeschlossen</translation>
        </message>
        <message>
            <source>not assessed</source>
            <translation>ohne Urteil</translation>
        </message>
        <message numerus="yes">
            <source>%Ln light(s) · {integration}</source>
            <translation>
                <numerusform>%Ln Light · {integration}</numerusform>
                <numerusform>%Ln Lights · {integration}</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>SettingsPage</name>
        <message>
            <source>Settings</source>
            <translation>Einstellungen</translation>
        </message>
        <message>
            <source>Dark</source>
            <translation>Dunkel</translation>
        </message>
        <message>
            <source>Light</source>
            <translation>Hell</translation>
        </message>
        <message>
            <source>Design</source>
            <translation>Design</translation>
        </message>
        <message>
            <source>System language</source>
            <translation>Systemsprache</translation>
        </message>
        <message>
            <source>German</source>
            <translation>Deutsch</translation>
        </message>
        <message>
            <source>English</source>
            <translation>Englisch</translation>
        </message>
        <message>
            <source>Language</source>
            <translation>Sprache</translation>
        </message>
        <message>
            <source>Choose how KELDARY looks and speaks, and manage the reusable rules used by the exposure assessment.</source>
            <translation>Legen Sie fest, wie KELDARY aussieht und spricht, und verwalten Sie die wiederverwendbaren Regeln der Belichtungsbewertung.</translation>
        </message>
        <message>
            <source>Application</source>
            <translation>Anwendung</translation>
        </message>
        <message>
            <source>General</source>
            <translation>Allgemein</translation>
        </message>
        <message>
            <source>Projects</source>
            <translation>Projekte</translation>
        </message>
        <message>
            <source>ORBEL assessment</source>
            <translation>ORBEL-Bewertung</translation>
        </message>
        <message>
            <source>Analysis profiles</source>
            <translation>Analyseprofile</translation>
        </message>
        <message>
            <source>Use the low-glare dark interface.</source>
            <translation>Die blendarme dunkle Oberfläche verwenden.</translation>
        </message>
        <message>
            <source>Use the bright interface with dark text.</source>
            <translation>Die helle Oberfläche mit dunkler Schrift verwenden.</translation>
        </message>
        <message>
            <source>System</source>
            <translation>System</translation>
        </message>
        <message>
            <source>Follow the language selected in the operating system.</source>
            <translation>Der im Betriebssystem gewählten Sprache folgen.</translation>
        </message>
        <message>
            <source>Always start KELDARY in German.</source>
            <translation>KELDARY immer auf Deutsch starten.</translation>
        </message>
        <message>
            <source>Always start KELDARY in English.</source>
            <translation>KELDARY immer auf Englisch starten.</translation>
        </message>
        <message>
            <source>Appearance and language</source>
            <translation>Darstellung und Sprache</translation>
        </message>
        <message>
            <source>These choices apply to the whole application. The design changes immediately; a language change is used after the next start.</source>
            <translation>Diese Einstellungen gelten für die ganze Anwendung. Das Design wechselt sofort; eine neue Sprache gilt nach dem nächsten Start.</translation>
        </message>
        <message>
            <source>Dark reduces glare during night work. Light gives stronger contrast in a bright room. The choice changes only the interface, never images or data.</source>
            <translation>Dunkel mindert die Blendung bei der Arbeit in der Nacht. Hell gibt in einem hellen Raum stärkeren Kontrast. Die Wahl ändert nur die Oberfläche, nie Bilder oder Daten.</translation>
        </message>
        <message>
            <source>System follows the operating-system language. A fixed choice keeps KELDARY in German or English; it takes effect after the next start.</source>
            <translation>System folgt der Sprache des Betriebssystems. Eine feste Wahl hält KELDARY auf Deutsch oder Englisch; sie gilt nach dem nächsten Start.</translation>
        </message>
        <message>
            <source>Projects in the project view</source>
            <translation>Projekte in der Projektansicht</translation>
        </message>
        <message>
            <source>A hidden project leaves the project list. Nothing is deleted and no figure changes: its nights and its integration time go on counting towards the capture figures until you say otherwise here. Hiding a mosaic hides its panels with it.</source>
            <translation>Ein ausgeblendetes Projekt verschwindet aus der Projektliste. Nichts wird gelöscht und keine Zahl ändert sich: Seine Nächte und seine Integrationszeit zählen weiter zu den Aufnahmezahlen, bis Sie hier etwas anderes festlegen. Ein ausgeblendetes Mosaik blendet seine Felder mit aus.</translation>
        </message>
        <message>
            <source>Project</source>
            <translation>Projekt</translation>
        </message>
        <message>
            <source>Nights</source>
            <translation>Nächte</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>Last night</source>
            <translation>Letzte Nacht</translation>
        </message>
        <message>
            <source>Hidden</source>
            <translation>Ausgeblendet</translation>
        </message>
        <message>
            <source>In the capture figures</source>
            <translation>In den Aufnahmezahlen</translation>
        </message>
        <message>
            <source>%1  (panel of %2)</source>
            <translation>%1  (Feld von %2)</translation>
        </message>
        <message>
            <source>No projects yet</source>
            <translation>Noch keine Projekte</translation>
        </message>
        <message>
            <source>Read a capture folder first. Every project KELDARY finds can be hidden from the project list here.</source>
            <translation>Lesen Sie zuerst einen Aufnahmeordner ein. Jedes Projekt, das KELDARY findet, kann hier aus der Projektliste ausgeblendet werden.</translation>
        </message>
        <message>
            <source>ORBEL exposure assessment</source>
            <translation>ORBEL-Belichtungsbewertung</translation>
        </message>
        <message>
            <source>ORBEL compares the predicted sky brightness during an exposure with a limit for its filter. It does not evaluate clouds, tracking or focus.</source>
            <translation>ORBEL vergleicht die vorhergesagte Himmelshelligkeit während einer Belichtung mit einem Grenzwert für ihren Filter. Wolken, Nachführung und Fokus bewertet es nicht.</translation>
        </message>
        <message>
            <source>Assess exposures against the ORBEL window</source>
            <translation>Belichtungen am ORBEL-Fenster bewerten</translation>
        </message>
        <message>
            <source>Off by default. Switched on, KELDARY judges every subframe against the exposure window of its own filter line, and brings the planner, the night review, quarantine and the stacking plan with it. Switched off it stays an archive: import, sessions, calibration, organising. Stored verdicts are kept either way.</source>
            <translation>Standardmäßig aus. Eingeschaltet bewertet KELDARY jedes Einzelbild am Belichtungsfenster seiner eigenen Filterlinie und bringt den Planer, die Nachtauswertung, die Quarantäne und den Stacking-Plan mit. Ausgeschaltet bleibt es ein Archiv: Import, Sitzungen, Kalibrierung, Ordnen. Gespeicherte Urteile bleiben in beiden Fällen erhalten.</translation>
        </message>
        <message>
            <source>Thresholds</source>
            <translation>Grenzwerte</translation>
        </message>
        <message>
            <source>Higher values require a darker sky and therefore accept fewer exposures.</source>
            <translation>Höhere Werte verlangen einen dunkleren Himmel und lassen deshalb weniger Belichtungen zu.</translation>
        </message>
        <message>
            <source>A threshold is the faintest acceptable sky background in mag/arcsec². Because the magnitude scale runs backwards, a higher number means a darker sky and a stricter assessment.</source>
            <translation>Ein Grenzwert ist der hellste noch zulässige Himmelshintergrund in mag/arcsec². Weil die Magnitudenskala rückwärts läuft, bedeutet eine höhere Zahl einen dunkleren Himmel und eine strengere Bewertung.</translation>
        </message>
        <message>
            <source>The stored thresholds cannot be used (%1). The defaults are shown; "Save thresholds" replaces them.</source>
            <translation>Die gespeicherten Grenzwerte sind nicht verwendbar (%1). Angezeigt werden die Vorgaben; „Grenzwerte speichern“ ersetzt sie.</translation>
        </message>
        <message>
            <source>Derive the thresholds from each site</source>
            <translation>Grenzwerte aus jedem Standort ableiten</translation>
        </message>
        <message>
            <source>Recommended when the archive contains exposures from sites with different sky brightness.</source>
            <translation>Empfohlen, wenn das Archiv Belichtungen von Standorten mit unterschiedlicher Himmelshelligkeit enthält.</translation>
        </message>
        <message>
            <source>mag relative to site sky</source>
            <translation>mag relativ zum Standorthimmel</translation>
        </message>
        <message>
            <source>mag/arcsec²</source>
            <translation>mag/arcsec²</translation>
        </message>
        <message>
            <source>Broadband offset</source>
            <translation>Breitband-Versatz</translation>
        </message>
        <message>
            <source>Added to the site's SQM value for broadband and RGB filters. Increasing it rejects more moonlit or twilight exposures.</source>
            <translation>Wird für Breitband- und RGB-Filter zum SQM-Wert des Standorts addiert. Ein höherer Wert verwirft mehr Belichtungen bei Mondlicht oder Dämmerung.</translation>
        </message>
        <message>
            <source>Narrowband offset</source>
            <translation>Schmalband-Versatz</translation>
        </message>
        <message>
            <source>Added to the site's SQM value for emission-line filters. The positive default accounts for their much narrower passband.</source>
            <translation>Wird für Emissionslinienfilter zum SQM-Wert des Standorts addiert. Die positive Vorgabe berücksichtigt ihren viel schmaleren Durchlassbereich.</translation>
        </message>
        <message>
            <source>Broadband threshold</source>
            <translation>Breitband-Grenzwert</translation>
        </message>
        <message>
            <source>One fixed limit for broadband and RGB exposures at every site. Use this only when site-specific sky brightness should be ignored.</source>
            <translation>Ein fester Grenzwert für Breitband- und RGB-Belichtungen an jedem Standort. Nur verwenden, wenn die Himmelshelligkeit der Standorte unberücksichtigt bleiben soll.</translation>
        </message>
        <message>
            <source>Narrowband threshold</source>
            <translation>Schmalband-Grenzwert</translation>
        </message>
        <message>
            <source>One fixed in-band limit for all emission-line filters and sites. Increasing it shortens the accepted ORBEL window.</source>
            <translation>Ein fester Grenzwert im Band für alle Emissionslinienfilter und Standorte. Ein höherer Wert verkürzt das zulässige ORBEL-Fenster.</translation>
        </message>
        <message>
            <source>Save thresholds</source>
            <translation>Grenzwerte speichern</translation>
        </message>
        <message>
            <source>Effective values by site</source>
            <translation>Wirksame Werte je Standort</translation>
        </message>
        <message>
            <source>This preview includes a site's own override, which always takes priority.</source>
            <translation>Diese Vorschau berücksichtigt die eigenen Werte eines Standorts, die immer Vorrang haben.</translation>
        </message>
        <message>
            <source>The offsets are added to each site's zenith brightness. Narrowband usually sits above it because brightness inside a narrow passband is not the same quantity as visual SQM. At SQM %1, the defaults produce the calibrated absolute values.</source>
            <translation>Die Versätze werden zur Zenithelligkeit jedes Standorts addiert. Schmalband liegt meist darüber, weil die Helligkeit in einem schmalen Durchlassbereich nicht dieselbe Größe ist wie das visuelle SQM. Bei SQM %1 ergeben die Vorgaben die kalibrierten absoluten Werte.</translation>
        </message>
        <message>
            <source>The same two limits now apply at every site. Site-specific overrides still take priority. Increase a limit to require a darker sky; decrease it to accept more exposures.</source>
            <translation>Dieselben zwei Grenzwerte gelten jetzt an jedem Standort. Eigene Werte eines Standorts haben weiter Vorrang. Erhöhen Sie einen Grenzwert, um einen dunkleren Himmel zu verlangen; senken Sie ihn, um mehr Belichtungen zuzulassen.</translation>
        </message>
        <message>
            <source>No sites described yet. A site needs a sky before it can be judged.</source>
            <translation>Noch keine Standorte beschrieben. Ein Standort braucht einen Himmelswert, bevor bewertet werden kann.</translation>
        </message>
        <message>
            <source>Site</source>
            <translation>Standort</translation>
        </message>
        <message>
            <source>Sky</source>
            <translation>Himmel</translation>
        </message>
        <message>
            <source>Broadband</source>
            <translation>Breitband</translation>
        </message>
        <message>
            <source>Narrowband</source>
            <translation>Schmalband</translation>
        </message>
        <message>
            <source> (site)</source>
            <translation> (Standort)</translation>
        </message>
        <message>
            <source>no sky brightness - nights stay unjudged</source>
            <translation>keine Himmelshelligkeit - Nächte bleiben unbewertet</translation>
        </message>
        <message>
            <source>The ORBEL switch could not be stored. Nothing was changed.</source>
            <translation>Der ORBEL-Schalter konnte nicht gespeichert werden. Es wurde nichts geändert.</translation>
        </message>
        <message>
            <source>%1 · %2 · %3% frame coverage</source>
            <translation>%1 · %2 · %3% Bildabdeckung</translation>
        </message>
        <message>
            <source>No active lines</source>
            <translation>Keine aktiven Linien</translation>
        </message>
        <message>
            <source>any active line</source>
            <translation>eine aktive Linie</translation>
        </message>
        <message>
            <source>every active line</source>
            <translation>jede aktive Linie</translation>
        </message>
        <message>
            <source>Reusable analysis profiles</source>
            <translation>Wiederverwendbare Analyseprofile</translation>
        </message>
        <message>
            <source>An analysis profile is a named set of rules for a night: which spectral lines count, whether ORBEL or a manual time window is used, and how much of each exposure must lie inside that window. Applying a profile copies its rules, so later edits do not change earlier assessments.</source>
            <translation>Ein Analyseprofil ist ein benannter Regelsatz für eine Nacht: welche Spektrallinien zählen, ob ORBEL oder ein manuelles Zeitfenster verwendet wird und wie viel jeder Belichtung in diesem Fenster liegen muss. Beim Anwenden werden die Regeln kopiert, spätere Änderungen ändern also keine früheren Bewertungen.</translation>
        </message>
        <message>
            <source>Select a profile to see its active spectral lines, decision rule and required window coverage.</source>
            <translation>Wählen Sie ein Profil, um seine aktiven Spektrallinien, die Entscheidungsregel und die erforderliche Fensterabdeckung zu sehen.</translation>
        </message>
        <message>
            <source>New profile…</source>
            <translation>Neues Profil…</translation>
        </message>
        <message>
            <source>Edit…</source>
            <translation>Bearbeiten…</translation>
        </message>
        <message>
            <source>Duplicate…</source>
            <translation>Duplizieren…</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Löschen</translation>
        </message>
        <message>
            <source>%1 copy</source>
            <translation>%1 Kopie</translation>
        </message>
        <message>
            <source>Name already in use</source>
            <translation>Name bereits vergeben</translation>
        </message>
        <message>
            <source>Choose a unique profile name.</source>
            <translation>Wählen Sie einen eindeutigen Profilnamen.</translation>
        </message>
        <message>
            <source>Delete analysis profile</source>
            <translation>Analyseprofil löschen</translation>
        </message>
        <message>
            <source>Delete “%1”? Nights already configured with it keep their copied rules.</source>
            <translation>„%1“ löschen? Nächte, die damit eingerichtet wurden, behalten ihre kopierten Regeln.</translation>
        </message>
        <message>
            <source>Only %1 (every line on a night without %1)</source>
            <translation>Nur %1 (jede Linie in einer Nacht ohne %1)</translation>
        </message>
        <message>
            <source>Every line of the night's filters</source>
            <translation>Jede Linie der Filter der Nacht</translation>
        </message>
        <message>
            <source>%1 (built-in)</source>
            <translation>%1 (eingebaut)</translation>
        </message>
        <message>
            <source>Built-in profiles cannot be changed. Apply them to a night or a whole project in the project's Nights tab.</source>
            <translation>Eingebaute Profile lassen sich nicht ändern. Wenden Sie sie im Reiter „Nächte“ eines Projekts auf eine Nacht oder das ganze Projekt an.</translation>
        </message>
        <message>
            <source>No profiles of your own yet</source>
            <translation>Noch keine eigenen Profile</translation>
        </message>
        <message>
            <source>The built-in profiles are listed for reference. Create a profile for rules you want to reuse across projects.</source>
            <translation>Die eingebauten Profile stehen zum Nachschlagen in der Liste. Legen Sie ein Profil für Regeln an, die Sie in mehreren Projekten verwenden möchten.</translation>
        </message>
        <message>
            <source>Built-in profile, read-only</source>
            <translation>Eingebautes Profil, schreibgeschützt</translation>
        </message>
        <message numerus="yes">
            <source>%Ln project(s), all of them in the project list.</source>
            <translation>
                <numerusform>%Ln Projekt, in der Projektliste.</numerusform>
                <numerusform>%Ln Projekte, alle in der Projektliste.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%1 of %Ln project(s) hidden, %2 of them left out of the capture figures.</source>
            <translation>
                <numerusform>%1 von %Ln Projekt ausgeblendet, %2 davon nicht in den Aufnahmezahlen.</numerusform>
                <numerusform>%1 von %Ln Projekten ausgeblendet, %2 davon nicht in den Aufnahmezahlen.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>SetupDialog</name>
        <message>
            <source>Edit setup</source>
            <translation>Setup bearbeiten</translation>
        </message>
        <message>
            <source>New setup</source>
            <translation>Neues Setup</translation>
        </message>
        <message>
            <source>For example: Widefield rig</source>
            <translation>Zum Beispiel: Weitfeld-Ausrüstung</translation>
        </message>
        <message>
            <source>Setup name</source>
            <translation>Name des Setups</translation>
        </message>
        <message>
            <source>Camera</source>
            <translation>Kamera</translation>
        </message>
        <message>
            <source>Telescope / optic</source>
            <translation>Teleskop / Optik</translation>
        </message>
        <message>
            <source>Colour</source>
            <translation>Farbe</translation>
        </message>
        <message>
            <source>A setup is a named camera and telescope combination. Mounts and additional components can be added to this model later.</source>
            <translation>Ein Setup ist eine benannte Kombination aus Kamera und Teleskop. Montierungen und weitere Komponenten können diesem Modell später hinzugefügt werden.</translation>
        </message>
        <message>
            <source>Sensor and light path</source>
            <translation>Sensor und Strahlengang</translation>
        </message>
        <message>
            <source>Recognised in FITS headers</source>
            <translation>In FITS-Headern erkannt</translation>
        </message>
        <message>
            <source>Use recognised sensor values</source>
            <translation>Erkannte Sensorwerte übernehmen</translation>
        </message>
        <message>
            <source>not specified</source>
            <translation>nicht angegeben</translation>
        </message>
        <message>
            <source>Sensor width</source>
            <translation>Sensorbreite</translation>
        </message>
        <message>
            <source>Sensor height</source>
            <translation>Sensorhöhe</translation>
        </message>
        <message>
            <source>Pixel size</source>
            <translation>Pixelgröße</translation>
        </message>
        <message>
            <source>none</source>
            <translation>keiner</translation>
        </message>
        <message>
            <source>Reducer / Barlow</source>
            <translation>Reducer / Barlow</translation>
        </message>
        <message>
            <source>Optional, and only ever used where the FITS header is silent. The reducer or Barlow is a factor on the focal length the header states — leave it empty when your capture software already writes the reduced focal length.</source>
            <translation>Optional und nur verwendet, wo der FITS-Header schweigt. Reducer oder Barlow sind ein Faktor auf die Brennweite, die der Header nennt – lassen Sie das Feld leer, wenn Ihre Aufnahmesoftware bereits die reduzierte Brennweite schreibt.</translation>
        </message>
        <message>
            <source>No sensor values are known from this camera's FITS headers.</source>
            <translation>Aus den FITS-Headern dieser Kamera sind keine Sensorwerte bekannt.</translation>
        </message>
        <message>
            <source>Only unambiguous values from unbinned frames can be transferred.</source>
            <translation>Nur eindeutige Werte aus ungebinnten Bildern können übernommen werden.</translation>
        </message>
        <message>
            <source>Setup name taken</source>
            <translation>Name des Setups vergeben</translation>
        </message>
        <message>
            <source>Another setup is already called “{name}”. Choose another name.</source>
            <translation>Ein anderes Setup heißt bereits „{name}“. Wählen Sie einen anderen Namen.</translation>
        </message>
    </context>
    <context>
        <name>SiteDialog</name>
        <message>
            <source>Site: {name}</source>
            <translation>Standort: {name}</translation>
        </message>
        <message>
            <source>New site</source>
            <translation>Neuer Standort</translation>
        </message>
        <message>
            <source>Garden, club site, holiday spot…</source>
            <translation>Garten, Vereinsplatz, Urlaubsort…</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>Latitude</source>
            <translation>Breite</translation>
        </message>
        <message>
            <source>Longitude</source>
            <translation>Länge</translation>
        </message>
        <message>
            <source>Choose on map…</source>
            <translation>Auf der Karte wählen…</translation>
        </message>
        <message>
            <source>Elevation</source>
            <translation>Höhe</translation>
        </message>
        <message>
            <source>not measured</source>
            <translation>nicht gemessen</translation>
        </message>
        <message>
            <source>Measured SQM</source>
            <translation>Gemessener SQM</translation>
        </message>
        <message>
            <source>not set</source>
            <translation>nicht gesetzt</translation>
        </message>
        <message>
            <source>Bortle {n}  (about {sqm} mag/arcsec²)</source>
            <translation>Bortle {n}  (etwa {sqm} mag/arcsec²)</translation>
        </message>
        <message>
            <source>Bortle class</source>
            <translation>Bortle-Klasse</translation>
        </message>
        <message>
            <source>from settings</source>
            <translation>aus den Einstellungen</translation>
        </message>
        <message>
            <source>Broadband threshold</source>
            <translation>Schwelle Breitband</translation>
        </message>
        <message>
            <source>Narrowband threshold</source>
            <translation>Schwelle Schmalband</translation>
        </message>
        <message>
            <source>Time zone</source>
            <translation>Zeitzone</translation>
        </message>
        <message>
            <source>Colour</source>
            <translation>Farbe</translation>
        </message>
        <message>
            <source>Notes</source>
            <translation>Notizen</translation>
        </message>
        <message>
            <source>A measured SQM wins over the Bortle class. Without either, nights from this site stay unjudged rather than being judged on a guessed sky. A threshold entered here overrides whatever Settings would derive for this place; leave both empty unless you have checked them against this site's own results.</source>
            <translation>Ein gemessener SQM hat Vorrang vor der Bortle-Klasse. Ohne beide bleiben Nächte von diesem Standort unbewertet, statt an einem geschätzten Himmel bewertet zu werden. Eine hier eingetragene Schwelle ersetzt, was die Einstellungen für diesen Ort ableiten würden; lassen Sie beide leer, solange Sie sie nicht an den eigenen Ergebnissen dieses Standorts geprüft haben.</translation>
        </message>
        <message>
            <source>A measured SQM wins over the Bortle class. Both are recorded for the site and used again as soon as the exposure assessment is switched on.</source>
            <translation>Ein gemessener SQM hat Vorrang vor der Bortle-Klasse. Beide werden für den Standort gespeichert und wieder verwendet, sobald die Belichtungsbewertung eingeschaltet ist.</translation>
        </message>
        <message>
            <source>Site not saved</source>
            <translation>Standort nicht gespeichert</translation>
        </message>
        <message>
            <source>Type the latitude and longitude, or choose the place on the map, before saving.</source>
            <translation>Geben Sie Breite und Länge ein oder wählen Sie den Ort auf der Karte, bevor Sie speichern.</translation>
        </message>
        <message>
            <source>Another site is already called “{name}”. Choose another name.</source>
            <translation>Ein anderer Standort heißt bereits „{name}“. Wählen Sie einen anderen Namen.</translation>
        </message>
        <message>
            <source>“{field}” is either “{none}” or a sky brightness of at least 10.00 mag/arcsec².</source>
            <translation>„{field}“ ist entweder „{none}“ oder eine Himmelshelligkeit von mindestens 10.00 mag/arcsec².</translation>
        </message>
        <message>
            <source>“{zone}” is not a time zone KELDARY knows. Use a name such as Europe/Berlin, or leave the field empty.</source>
            <translation>„{zone}“ ist keine Zeitzone, die KELDARY kennt. Verwenden Sie einen Namen wie Europe/Berlin oder lassen Sie das Feld leer.</translation>
        </message>
        <message>
            <source>Without a time zone, the nights of this site are shown in UTC, not in local time.</source>
            <translation>Ohne Zeitzone werden die Nächte dieses Standorts in UTC gezeigt, nicht in Ortszeit.</translation>
        </message>
    </context>
    <context>
        <name>SitesPage</name>
        <message>
            <source>Sites</source>
            <translation>Standorte</translation>
        </message>
        <message>
            <source>Manage the observing locations used for night planning, sky-quality assessment and session context.</source>
            <translation>Die Beobachtungsorte verwalten, die für Nachtplanung, Himmelsqualitätsbewertung und Sitzungskontext verwendet werden.</translation>
        </message>
        <message>
            <source>Capture planning</source>
            <translation>Aufnahmeplanung</translation>
        </message>
        <message>
            <source>No observing site yet. Add the first place you image from.</source>
            <translation>Noch kein Beobachtungsort. Legen Sie den ersten Ort an, von dem aus Sie fotografieren.</translation>
        </message>
        <message>
            <source>Add site…</source>
            <translation>Standort hinzufügen…</translation>
        </message>
        <message>
            <source>SQM {value}</source>
            <translation>SQM {value}</translation>
        </message>
        <message>
            <source>Bortle {value}</source>
            <translation>Bortle {value}</translation>
        </message>
        <message>
            <source>Sky quality not set</source>
            <translation>Himmelsqualität nicht gesetzt</translation>
        </message>
        <message>
            <source>{sessions} assigned sessions</source>
            <translation>{sessions} zugeordnete Sitzungen</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Bearbeiten</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Löschen</translation>
        </message>
        <message>
            <source>Not saved</source>
            <translation>Nicht gespeichert</translation>
        </message>
        <message>
            <source>Nothing was stored. {reason}</source>
            <translation>Es wurde nichts gespeichert. {reason}</translation>
        </message>
        <message>
            <source>Delete site?</source>
            <translation>Standort löschen?</translation>
        </message>
        <message>
            <source>Delete {name}? Assigned sessions keep their coordinates but lose the named site and its sky quality.</source>
            <translation>{name} löschen? Zugeordnete Sitzungen behalten ihre Koordinaten, verlieren aber den benannten Standort und seine Himmelsqualität.</translation>
        </message>
        <message>
            <source>Time zone “{zone}” is unknown: night times are shown in UTC.</source>
            <translation>Zeitzone „{zone}“ ist unbekannt: Nachtzeiten werden in UTC gezeigt.</translation>
        </message>
        <message>
            <source>No time zone: night times are shown in UTC.</source>
            <translation>Keine Zeitzone: Nachtzeiten werden in UTC gezeigt.</translation>
        </message>
    </context>
    <context>
        <name>SpotlightOverlay</name>
        <message>
            <source>Already done</source>
            <translation>Bereits erledigt</translation>
        </message>
        <message>
            <source>End guide</source>
            <translation>Rundgang beenden</translation>
        </message>
        <message>
            <source>Back</source>
            <translation>Zurück</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Weiter</translation>
        </message>
        <message>
            <source>Finish</source>
            <translation>Fertig</translation>
        </message>
    </context>
    <context>
        <name>StackingPlanPanel</name>
        <message numerus="yes">
            <source>The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.</source>
            <translation>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Datei bleibt für den nächsten Lauf.</numerusform>
                <numerusform>Das Ziellaufwerk {drive} ist nicht mehr erreichbar; %Ln Dateien bleiben für den nächsten Lauf.</numerusform>
            </translation>
        </message>
        <message>
            <source>the catalogue frame no longer exists</source>
            <translation>der Katalogeintrag des Frames existiert nicht mehr</translation>
        </message>
        <message>
            <source>the raw file is not currently reachable</source>
            <translation>die Rohdatei ist derzeit nicht erreichbar</translation>
        </message>
        <message>
            <source>the calibration file is not currently reachable</source>
            <translation>die Kalibrierdatei ist derzeit nicht erreichbar</translation>
        </message>
        <message>
            <source>two selected records resolve to the same target</source>
            <translation>zwei gewählte Einträge ergeben dasselbe Ziel</translation>
        </message>
        <message>
            <source>a hard link cannot cross storage volumes</source>
            <translation>ein harter Link kann nicht über Datenträger hinweg reichen</translation>
        </message>
        <message>
            <source>the destination volume does not support hard links</source>
            <translation>der Zieldatenträger unterstützt keine harten Links</translation>
        </message>
        <message>
            <source>an identical verified file is already present</source>
            <translation>eine identische, geprüfte Datei ist bereits vorhanden</translation>
        </message>
        <message>
            <source>a different file already exists at the target</source>
            <translation>am Ziel liegt bereits eine andere Datei</translation>
        </message>
        <message>
            <source>Open this tab to prepare a stacking selection.</source>
            <translation>Öffnen Sie diesen Reiter, um eine Stacking-Auswahl vorzubereiten.</translation>
        </message>
        <message>
            <source>Prepare stacking</source>
            <translation>Stacking vorbereiten</translation>
        </message>
        <message>
            <source>Combine the assessed subframes from several observing nights into one reproducible selection.</source>
            <translation>Fassen Sie die bewerteten Einzelbilder mehrerer Beobachtungsnächte zu einer reproduzierbaren Auswahl zusammen.</translation>
        </message>
        <message>
            <source>Stacking plan</source>
            <translation>Stacking-Plan</translation>
        </message>
        <message>
            <source>A plan, not a file operation</source>
            <translation>Ein Plan, keine Dateioperation</translation>
        </message>
        <message>
            <source>KELDARY stores the exact catalogue IDs in this selection. No raw file is copied, moved, renamed or deleted here.</source>
            <translation>KELDARY speichert in dieser Auswahl die genauen Katalog-IDs. Hier wird keine Rohdatei kopiert, verschoben, umbenannt oder gelöscht.</translation>
        </message>
        <message>
            <source>Saved plan</source>
            <translation>Gespeicherter Plan</translation>
        </message>
        <message>
            <source>New</source>
            <translation>Neu</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>e.g. Ha and OIII — final selection</source>
            <translation>z. B. Ha und OIII — endgültige Auswahl</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Löschen</translation>
        </message>
        <message>
            <source>Save plan</source>
            <translation>Plan speichern</translation>
        </message>
        <message>
            <source>Nights and filter lines</source>
            <translation>Nächte und Filterlinien</translation>
        </message>
        <message>
            <source>Uncheck a whole night or only one signal line. A dual-band subframe can belong to both lines without becoming two raw files.</source>
            <translation>Wählen Sie eine ganze Nacht oder nur eine Signallinie ab. Ein Dualband-Einzelbild kann zu beiden Linien gehören, ohne zu zwei Rohdateien zu werden.</translation>
        </message>
        <message>
            <source>Night</source>
            <translation>Nacht</translation>
        </message>
        <message>
            <source>Filter / line</source>
            <translation>Filter / Linie</translation>
        </message>
        <message>
            <source>Ready</source>
            <translation>Bereit</translation>
        </message>
        <message>
            <source>Integration</source>
            <translation>Integration</translation>
        </message>
        <message>
            <source>Excluded</source>
            <translation>Ausgeschlossen</translation>
        </message>
        <message>
            <source>Open</source>
            <translation>Offen</translation>
        </message>
        <message>
            <source>Current selection</source>
            <translation>Aktuelle Auswahl</translation>
        </message>
        <message>
            <source>Selection by signal line</source>
            <translation>Auswahl nach Signallinie</translation>
        </message>
        <message>
            <source>Filter</source>
            <translation>Filter</translation>
        </message>
        <message>
            <source>Line</source>
            <translation>Linie</translation>
        </message>
        <message>
            <source>Not assessed</source>
            <translation>Nicht bewertet</translation>
        </message>
        <message>
            <source>Profile</source>
            <translation>Profil</translation>
        </message>
        <message>
            <source>Select at least one night and filter line.</source>
            <translation>Wählen Sie mindestens eine Nacht und Filterlinie.</translation>
        </message>
        <message>
            <source>File output</source>
            <translation>Dateiausgabe</translation>
        </message>
        <message>
            <source>A file output always uses the exact saved snapshot. Copy and verify is the safest default; hard links use no second copy but require the same storage volume. Matching calibration data can be included as a separate, fully reviewed part of the output.</source>
            <translation>Eine Dateiausgabe verwendet immer den genau gespeicherten Stand. Kopieren und prüfen ist die sicherste Voreinstellung; harte Links brauchen keine zweite Kopie, aber denselben Datenträger. Passende Kalibrierdaten können als eigener, vollständig geprüfter Teil der Ausgabe einbezogen werden.</translation>
        </message>
        <message>
            <source>Destination</source>
            <translation>Ziel</translation>
        </message>
        <message>
            <source>Folder outside the scanned capture folders</source>
            <translation>Ordner außerhalb der eingelesenen Aufnahmeordner</translation>
        </message>
        <message>
            <source>Browse…</source>
            <translation>Durchsuchen…</translation>
        </message>
        <message>
            <source>Structure</source>
            <translation>Struktur</translation>
        </message>
        <message>
            <source>Signal line → night</source>
            <translation>Signallinie → Nacht</translation>
        </message>
        <message>
            <source>Night → signal line</source>
            <translation>Nacht → Signallinie</translation>
        </message>
        <message>
            <source>Method</source>
            <translation>Verfahren</translation>
        </message>
        <message>
            <source>Copy and verify (recommended)</source>
            <translation>Kopieren und prüfen (empfohlen)</translation>
        </message>
        <message>
            <source>Hard links (same volume only)</source>
            <translation>Harte Links (nur gleicher Datenträger)</translation>
        </message>
        <message>
            <source>Include matching calibration data</source>
            <translation>Passende Kalibrierdaten einbeziehen</translation>
        </message>
        <message>
            <source>Check output</source>
            <translation>Ausgabe prüfen</translation>
        </message>
        <message>
            <source>Create file output</source>
            <translation>Dateiausgabe erstellen</translation>
        </message>
        <message>
            <source>File</source>
            <translation>Datei</translation>
        </message>
        <message>
            <source>Content</source>
            <translation>Inhalt</translation>
        </message>
        <message>
            <source>Target</source>
            <translation>Ziel</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Größe</translation>
        </message>
        <message>
            <source>Status</source>
            <translation>Status</translation>
        </message>
        <message>
            <source>Save a plan and check its file output first.</source>
            <translation>Speichern Sie zuerst einen Plan und prüfen Sie seine Dateiausgabe.</translation>
        </message>
        <message>
            <source>Created outputs</source>
            <translation>Erstellte Ausgaben</translation>
        </message>
        <message>
            <source>KELDARY can remove a recorded working output later. Every generated file is verified again first; changed files block the entire removal, and raw sources are never touched.</source>
            <translation>KELDARY kann eine protokollierte Arbeitsausgabe später wieder entfernen. Jede erzeugte Datei wird vorher erneut geprüft; geänderte Dateien blockieren das gesamte Entfernen, und Rohquellen werden nie angetastet.</translation>
        </message>
        <message>
            <source>Output history</source>
            <translation>Ausgabeverlauf</translation>
        </message>
        <message>
            <source>Check removal</source>
            <translation>Entfernen prüfen</translation>
        </message>
        <message>
            <source>Remove verified output…</source>
            <translation>Geprüfte Ausgabe entfernen…</translation>
        </message>
        <message>
            <source>Stacking output destination</source>
            <translation>Ziel der Stacking-Ausgabe</translation>
        </message>
        <message>
            <source>Cannot load stacking plans</source>
            <translation>Stacking-Pläne können nicht geladen werden</translation>
        </message>
        <message>
            <source>Unknown night</source>
            <translation>Unbekannte Nacht</translation>
        </message>
        <message>
            <source>This line is inactive in the night&apos;s analysis configuration.</source>
            <translation>Diese Linie ist in der Analysekonfiguration der Nacht inaktiv.</translation>
        </message>
        <message>
            <source>Nights</source>
            <translation>Nächte</translation>
        </message>
        <message>
            <source>Raw subframes</source>
            <translation>Roh-Einzelbilder</translation>
        </message>
        <message>
            <source>Signal lines</source>
            <translation>Signallinien</translation>
        </message>
        <message>
            <source>No project selection is available.</source>
            <translation>Für dieses Projekt ist keine Auswahl verfügbar.</translation>
        </message>
        <message>
            <source>Default</source>
            <translation>Standard</translation>
        </message>
        <message>
            <source>This selection has not been saved yet.</source>
            <translation>Diese Auswahl wurde noch nicht gespeichert.</translation>
        </message>
        <message>
            <source>The saved snapshot still matches the current analysis.</source>
            <translation>Der gespeicherte Stand entspricht noch der aktuellen Analyse.</translation>
        </message>
        <message>
            <source>The selection or its analysis has changed since this snapshot was saved.</source>
            <translation>Die Auswahl oder ihre Analyse hat sich seit dem Speichern dieses Stands geändert.</translation>
        </message>
        <message>
            <source>No stacking-ready subframe is selected.</source>
            <translation>Kein stackingfertiges Einzelbild ist ausgewählt.</translation>
        </message>
        <message>
            <source>1 assessed subframe is excluded.</source>
            <translation>1 bewertetes Einzelbild ist ausgeschlossen.</translation>
        </message>
        <message>
            <source>{count} assessed subframes are excluded.</source>
            <translation>{count} bewertete Einzelbilder sind ausgeschlossen.</translation>
        </message>
        <message>
            <source>1 subframe has not been assessed.</source>
            <translation>1 Einzelbild wurde noch nicht bewertet.</translation>
        </message>
        <message>
            <source>{count} subframes have not been assessed.</source>
            <translation>{count} Einzelbilder wurden noch nicht bewertet.</translation>
        </message>
        <message>
            <source>1 selected subframe was kept by hand.</source>
            <translation>1 ausgewähltes Einzelbild wurde von Hand behalten.</translation>
        </message>
        <message>
            <source>{count} selected subframes were kept by hand.</source>
            <translation>{count} ausgewählte Einzelbilder wurden von Hand behalten.</translation>
        </message>
        <message>
            <source>1 selected raw file is not currently reachable.</source>
            <translation>1 ausgewählte Rohdatei ist derzeit nicht erreichbar.</translation>
        </message>
        <message>
            <source>{count} selected raw files are not currently reachable.</source>
            <translation>{count} ausgewählte Rohdateien sind derzeit nicht erreichbar.</translation>
        </message>
        <message>
            <source>All selected catalogue files are currently reachable.</source>
            <translation>Alle ausgewählten Katalogdateien sind derzeit erreichbar.</translation>
        </message>
        <message>
            <source>Update plan</source>
            <translation>Plan aktualisieren</translation>
        </message>
        <message>
            <source>Unsaved selection</source>
            <translation>Ungespeicherte Auswahl</translation>
        </message>
        <message>
            <source>Plan name already used</source>
            <translation>Planname bereits vergeben</translation>
        </message>
        <message>
            <source>Choose another name for this project&apos;s stacking plan.</source>
            <translation>Wählen Sie einen anderen Namen für den Stacking-Plan dieses Projekts.</translation>
        </message>
        <message>
            <source>Cannot save plan</source>
            <translation>Plan kann nicht gespeichert werden</translation>
        </message>
        <message>
            <source>Delete stacking plan?</source>
            <translation>Stacking-Plan löschen?</translation>
        </message>
        <message>
            <source>Delete “{name}”? No raw file or assessment will be changed.</source>
            <translation>„{name}“ löschen? Keine Rohdatei und keine Bewertung wird verändert.</translation>
        </message>
        <message>
            <source>Cannot delete plan</source>
            <translation>Plan kann nicht gelöscht werden</translation>
        </message>
        <message>
            <source>Outputs</source>
            <translation>Ausgaben</translation>
        </message>
        <message>
            <source>Already there</source>
            <translation>Schon vorhanden</translation>
        </message>
        <message>
            <source>Calibration</source>
            <translation>Kalibrierung</translation>
        </message>
        <message>
            <source>Required space</source>
            <translation>Benötigter Platz</translation>
        </message>
        <message>
            <source>Choose a destination and check the output before creating files.</source>
            <translation>Wählen Sie ein Ziel und prüfen Sie die Ausgabe, bevor Dateien erstellt werden.</translation>
        </message>
        <message>
            <source>Save a stacking plan before preparing its file output.</source>
            <translation>Speichern Sie einen Stacking-Plan, bevor Sie seine Dateiausgabe vorbereiten.</translation>
        </message>
        <message>
            <source>Blocked: the destination is inside a scanned capture folder. Choose a separate processing destination so copied raw files are not imported again.</source>
            <translation>Blockiert: Das Ziel liegt in einem eingelesenen Aufnahmeordner. Wählen Sie ein getrenntes Bearbeitungsziel, damit kopierte Rohdateien nicht erneut importiert werden.</translation>
        </message>
        <message>
            <source>1 target conflict</source>
            <translation>1 Zielkonflikt</translation>
        </message>
        <message>
            <source>{count} target conflicts</source>
            <translation>{count} Zielkonflikte</translation>
        </message>
        <message>
            <source>1 unreachable source file</source>
            <translation>1 nicht erreichbare Quelldatei</translation>
        </message>
        <message>
            <source>{count} unreachable source files</source>
            <translation>{count} nicht erreichbare Quelldateien</translation>
        </message>
        <message>
            <source>1 link across volumes</source>
            <translation>1 Link über Datenträger hinweg</translation>
        </message>
        <message>
            <source>{count} links across volumes</source>
            <translation>{count} Links über Datenträger hinweg</translation>
        </message>
        <message>
            <source>Blocked: {issues}.</source>
            <translation>Blockiert: {issues}.</translation>
        </message>
        <message>
            <source>Blocked: the destination does not have enough free space.</source>
            <translation>Blockiert: Am Ziel ist nicht genug freier Platz.</translation>
        </message>
        <message>
            <source>All planned outputs are already present and verified.</source>
            <translation>Alle geplanten Ausgaben sind bereits vorhanden und geprüft.</translation>
        </message>
        <message>
            <source>The target paths are clear, but free space could not be read. KELDARY will still verify every copy.</source>
            <translation>Die Zielpfade sind frei, aber der freie Platz konnte nicht gelesen werden. KELDARY prüft trotzdem jede Kopie.</translation>
        </message>
        <message>
            <source>Dry run complete: 1 new output, {size} required, {free} free.</source>
            <translation>Probelauf abgeschlossen: 1 neue Ausgabe, {size} benötigt, {free} frei.</translation>
        </message>
        <message>
            <source>Dry run complete: {count} new outputs, {size} required, {free} free.</source>
            <translation>Probelauf abgeschlossen: {count} neue Ausgaben, {size} benötigt, {free} frei.</translation>
        </message>
        <message>
            <source>All matching calibration sets are present.</source>
            <translation>Alle passenden Kalibriersätze sind vorhanden.</translation>
        </message>
        <message>
            <source>Dark</source>
            <translation>Dark</translation>
        </message>
        <message>
            <source>Bias</source>
            <translation>Bias</translation>
        </message>
        <message>
            <source>Flat</source>
            <translation>Flat</translation>
        </message>
        <message>
            <source>Dark flat</source>
            <translation>Dark-Flat</translation>
        </message>
        <message>
            <source>Ready to create</source>
            <translation>Bereit zum Erstellen</translation>
        </message>
        <message>
            <source>Already present · verified</source>
            <translation>Bereits vorhanden · geprüft</translation>
        </message>
        <message>
            <source>Target conflict</source>
            <translation>Zielkonflikt</translation>
        </message>
        <message>
            <source>Different volume</source>
            <translation>Anderer Datenträger</translation>
        </message>
        <message>
            <source>Raw file unreachable</source>
            <translation>Rohdatei nicht erreichbar</translation>
        </message>
        <message>
            <source>Calibration file unreachable</source>
            <translation>Kalibrierdatei nicht erreichbar</translation>
        </message>
        <message>
            <source>Cannot check output</source>
            <translation>Ausgabe kann nicht geprüft werden</translation>
        </message>
        <message>
            <source>verified copy</source>
            <translation>geprüfte Kopie</translation>
        </message>
        <message>
            <source>verified copies</source>
            <translation>geprüfte Kopien</translation>
        </message>
        <message>
            <source>hard link</source>
            <translation>harten Link</translation>
        </message>
        <message>
            <source>hard links</source>
            <translation>harte Links</translation>
        </message>
        <message>
            <source>Create {count} {method} below</source>
            <translation>{count} {method} anlegen unter</translation>
        </message>
        <message>
            <source>Existing files are never overwritten. The astronomical raw files remain unchanged.</source>
            <translation>Vorhandene Dateien werden nie überschrieben. Die astronomischen Rohdateien bleiben unverändert.</translation>
        </message>
        <message>
            <source>Create stacking output?</source>
            <translation>Stacking-Ausgabe erstellen?</translation>
        </message>
        <message>
            <source>Creating and verifying stacking output…</source>
            <translation>Stacking-Ausgabe wird erstellt und geprüft…</translation>
        </message>
        <message>
            <source>Creating {current} of {total}: {name}</source>
            <translation>Erstelle {current} von {total}: {name}</translation>
        </message>
        <message>
            <source>Output finished with 1 failure. The manifest {manifest} records every completed and failed file.</source>
            <translation>Ausgabe mit 1 Fehler beendet. Das Protokoll {manifest} verzeichnet jede fertige und jede fehlgeschlagene Datei.</translation>
        </message>
        <message>
            <source>Output finished with {failed} failures. The manifest {manifest} records every completed and failed file.</source>
            <translation>Ausgabe mit {failed} Fehlern beendet. Das Protokoll {manifest} verzeichnet jede fertige und jede fehlgeschlagene Datei.</translation>
        </message>
        <message>
            <source>Output complete. 1 file was created and verified; {manifest} records the run.</source>
            <translation>Ausgabe abgeschlossen. 1 Datei wurde erstellt und geprüft; {manifest} protokolliert den Lauf.</translation>
        </message>
        <message>
            <source>Output complete. {count} files were created and verified; {manifest} records the run.</source>
            <translation>Ausgabe abgeschlossen. {count} Dateien wurden erstellt und geprüft; {manifest} protokolliert den Lauf.</translation>
        </message>
        <message>
            <source>The file output could not start: {detail}</source>
            <translation>Die Dateiausgabe konnte nicht starten: {detail}</translation>
        </message>
        <message>
            <source>Choose a recorded output</source>
            <translation>Protokollierte Ausgabe wählen</translation>
        </message>
        <message>
            <source>Stacking output</source>
            <translation>Stacking-Ausgabe</translation>
        </message>
        <message>
            <source>No recorded output exists for this project yet.</source>
            <translation>Für dieses Projekt gibt es noch keine protokollierte Ausgabe.</translation>
        </message>
        <message>
            <source>Choose an output and check it before removal.</source>
            <translation>Wählen Sie eine Ausgabe und prüfen Sie sie vor dem Entfernen.</translation>
        </message>
        <message>
            <source>Check this output before removal.</source>
            <translation>Prüfen Sie diese Ausgabe vor dem Entfernen.</translation>
        </message>
        <message>
            <source>Cannot check removal</source>
            <translation>Entfernen kann nicht geprüft werden</translation>
        </message>
        <message numerus="yes">
            <source>%Ln changed file(s)</source>
            <translation>
                <numerusform>%Ln geänderte Datei</numerusform>
                <numerusform>%Ln geänderte Dateien</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln unverifiable path(s)</source>
            <translation>
                <numerusform>%Ln nicht prüfbarer Pfad</numerusform>
                <numerusform>%Ln nicht prüfbare Pfade</numerusform>
            </translation>
        </message>
        <message>
            <source>Removal blocked: {details}. KELDARY removes nothing until every recorded output is safe.</source>
            <translation>Entfernen blockiert: {details}. KELDARY entfernt nichts, bis jede protokollierte Ausgabe sicher ist.</translation>
        </message>
        <message>
            <source>Every file recorded by this output is already absent.</source>
            <translation>Jede von dieser Ausgabe protokollierte Datei fehlt bereits.</translation>
        </message>
        <message>
            <source>Only files recorded by this output are removed. Changed files block the operation, and the astronomical raw sources remain unchanged.</source>
            <translation>Nur von dieser Ausgabe protokollierte Dateien werden entfernt. Geänderte Dateien blockieren den Vorgang, und die astronomischen Rohquellen bleiben unverändert.</translation>
        </message>
        <message>
            <source>Remove generated output?</source>
            <translation>Erzeugte Ausgabe entfernen?</translation>
        </message>
        <message>
            <source>Verifying and removing generated output…</source>
            <translation>Erzeugte Ausgabe wird geprüft und entfernt…</translation>
        </message>
        <message>
            <source>Removing {current} of {total}: {name}</source>
            <translation>Entferne {current} von {total}: {name}</translation>
        </message>
        <message>
            <source>The output removal could not start: {detail}</source>
            <translation>Das Entfernen der Ausgabe konnte nicht starten: {detail}</translation>
        </message>
        <message numerus="yes">
            <source>Calibration warning: %Ln required set(s) are missing; KELDARY does not substitute them.</source>
            <translation>
                <numerusform>Kalibrierwarnung: %Ln benötigter Satz fehlt; KELDARY ersetzt ihn nicht.</numerusform>
                <numerusform>Kalibrierwarnung: %Ln benötigte Sätze fehlen; KELDARY ersetzt sie nicht.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Calibration warning: %Ln included set(s) contain fewer frames than recommended.</source>
            <translation>
                <numerusform>Kalibrierwarnung: %Ln einbezogener Satz enthält weniger Frames als empfohlen.</numerusform>
                <numerusform>Kalibrierwarnung: %Ln einbezogene Sätze enthalten weniger Frames als empfohlen.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>The reviewed output includes %Ln matching calibration file(s).</source>
            <translation>
                <numerusform>Die geprüfte Ausgabe enthält %Ln passende Kalibrierdatei.</numerusform>
                <numerusform>Die geprüfte Ausgabe enthält %Ln passende Kalibrierdateien.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Warning: %Ln required calibration set(s) are missing and will not be substituted.</source>
            <translation>
                <numerusform>Warnung: %Ln benötigter Kalibriersatz fehlt und wird nicht ersetzt.</numerusform>
                <numerusform>Warnung: %Ln benötigte Kalibriersätze fehlen und werden nicht ersetzt.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Warning: %Ln calibration set(s) contain fewer frames than recommended.</source>
            <translation>
                <numerusform>Warnung: %Ln Kalibriersatz enthält weniger Frames als empfohlen.</numerusform>
                <numerusform>Warnung: %Ln Kalibriersätze enthalten weniger Frames als empfohlen.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Removal check complete: %Ln unchanged output file(s) ({size}) can be removed; {absent}.</source>
            <translation>
                <numerusform>Prüfung abgeschlossen: %Ln unveränderte Ausgabedatei ({size}) kann entfernt werden; {absent}.</numerusform>
                <numerusform>Prüfung abgeschlossen: %Ln unveränderte Ausgabedateien ({size}) können entfernt werden; {absent}.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln are already absent</source>
            <translation>
                <numerusform>%Ln fehlt bereits</numerusform>
                <numerusform>%Ln fehlen bereits</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Remove %Ln verified generated file(s) below</source>
            <translation>
                <numerusform>%Ln geprüfte erzeugte Datei entfernen unter</numerusform>
                <numerusform>%Ln geprüfte erzeugte Dateien entfernen unter</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Removal stopped safely with %Ln failure(s). {removed}; the removal manifest records both results.</source>
            <translation>
                <numerusform>Entfernen sicher mit %Ln Fehler beendet. {removed}; das Entfernungsprotokoll verzeichnet beide Ergebnisse.</numerusform>
                <numerusform>Entfernen sicher mit %Ln Fehlern beendet. {removed}; das Entfernungsprotokoll verzeichnet beide Ergebnisse.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%Ln verified file(s) were removed</source>
            <translation>
                <numerusform>%Ln geprüfte Datei wurde entfernt</numerusform>
                <numerusform>%Ln geprüfte Dateien wurden entfernt</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>Output removed: %Ln generated file(s) were deleted. Raw sources remain unchanged, and the removal manifest records the operation.</source>
            <translation>
                <numerusform>Ausgabe entfernt: %Ln erzeugte Datei wurde gelöscht. Die Rohquellen bleiben unverändert, und das Entfernungsprotokoll verzeichnet den Vorgang.</numerusform>
                <numerusform>Ausgabe entfernt: %Ln erzeugte Dateien wurden gelöscht. Die Rohquellen bleiben unverändert, und das Entfernungsprotokoll verzeichnet den Vorgang.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>StarRating</name>
        <message>
            <source>%1 of 5 stars</source>
            <translation>%1 von 5 Sternen</translation>
        </message>
    </context>
    <context>
        <name>StoredHeaderDialog</name>
        <message>
            <source>Stored FITS header — {name}</source>
            <translation>Gespeicherter FITS-Header — {name}</translation>
        </message>
        <message>
            <source>These are the header values stored in the catalogue. Existing entries do not retain repeated cards, comments or the exact original card order.</source>
            <translation>Dies sind die im Katalog gespeicherten Header-Werte. Vorhandene Einträge bewahren keine wiederholten Karten, keine Kommentare und nicht die genaue ursprüngliche Reihenfolge der Karten.</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
    </context>
    <context>
        <name>TargetDialog</name>
        <message>
            <source>unknown</source>
            <translation>unbekannt</translation>
        </message>
        <message>
            <source>Target of %1</source>
            <translation>Ziel für %1</translation>
        </message>
        <message>
            <source>%1 lights, no target in the header.</source>
            <translation>%1 Lights, kein Ziel im Header.</translation>
        </message>
        <message>
            <source>No catalogue object near this position.</source>
            <translation>Kein Katalogobjekt in der Nähe dieser Position.</translation>
        </message>
        <message>
            <source>%1 - %2′ from centre, %3</source>
            <translation>%1 - %2′ vom Bildzentrum, %3</translation>
        </message>
        <message>
            <source>or type a name</source>
            <translation>oder einen Namen eingeben</translation>
        </message>
    </context>
    <context>
        <name>TargetFieldPanel</name>
        <message>
            <source>FITS header</source>
            <translation>FITS-Header</translation>
        </message>
        <message>
            <source>setup</source>
            <translation>Setup</translation>
        </message>
        <message>
            <source>by hand</source>
            <translation>von Hand</translation>
        </message>
        <message>
            <source>computed from {sources}</source>
            <translation>berechnet aus {sources}</translation>
        </message>
        <message>
            <source>{width} × {height}   (diagonal {diagonal})</source>
            <translation>{width} × {height}   (Diagonale {diagonal})</translation>
        </message>
        <message>
            <source>{effective} mm   ({native} mm × {factor})</source>
            <translation>{effective} mm   ({native} mm × {factor})</translation>
        </message>
        <message>
            <source>{source} × setup</source>
            <translation>{source} × Setup</translation>
        </message>
        <message>
            <source>{width} × {height} px</source>
            <translation>{width} × {height} px</translation>
        </message>
        <message>
            <source>{sensor}, binned {binning}×{binning}</source>
            <translation>{sensor}, Binning {binning}×{binning}</translation>
        </message>
        <message>
            <source>FITS header · plate solve</source>
            <translation>FITS-Header · Plate-Solve</translation>
        </message>
        <message>
            <source>FITS header · CROTA2</source>
            <translation>FITS-Header · CROTA2</translation>
        </message>
        <message>
            <source>FITS header · rotator reading</source>
            <translation>FITS-Header · Rotator-Anzeige</translation>
        </message>
        <message>
            <source>{angle}° east of north</source>
            <translation>{angle}° von Nord über Ost</translation>
        </message>
        <message>
            <source>This project was shot with more than one setup ({names}), so no single sensor describes it and none was used.</source>
            <translation>Dieses Projekt wurde mit mehr als einem Setup aufgenommen ({names}); kein einzelner Sensor beschreibt es, daher wurde keiner verwendet.</translation>
        </message>
        <message>
            <source>No setup is assigned to these nights, so nothing but the header can contribute here.</source>
            <translation>Diesen Nächten ist kein Setup zugeordnet, daher kann hier nur der Header beitragen.</translation>
        </message>
        <message>
            <source>The setup “{name}” has no sensor specification yet. Sensor width, sensor height and pixel size are entered where the setup is edited.</source>
            <translation>Das Setup „{name}“ hat noch keine Sensorangaben. Sensorbreite, Sensorhöhe und Pixelgröße werden dort eingetragen, wo das Setup bearbeitet wird.</translation>
        </message>
        <message>
            <source>pixel size</source>
            <translation>Pixelgröße</translation>
        </message>
        <message>
            <source>sensor width</source>
            <translation>Sensorbreite</translation>
        </message>
        <message>
            <source>sensor height</source>
            <translation>Sensorhöhe</translation>
        </message>
        <message>
            <source>The header and the setup disagree about the {what}: {header} against {setup}. The header is used, because it describes the image that exists — a cropped readout looks exactly like this, and so does a setup assigned to the wrong nights.</source>
            <translation>Header und Setup widersprechen sich bei der {what}: {header} gegenüber {setup}. Verwendet wird der Header, weil er das vorhandene Bild beschreibt – ein beschnittenes Auslesefenster sieht genau so aus, ebenso ein Setup, das den falschen Nächten zugeordnet ist.</translation>
        </message>
        <message>
            <source>The camera was not at one angle for the whole project: the frames differ by {spread}°, and the figure above is their middle.</source>
            <translation>Die Kamera stand nicht im ganzen Projekt im selben Winkel: Die Frames weichen um {spread}° voneinander ab, der Wert oben ist ihre Mitte.</translation>
        </message>
        <message>
            <source>No position angle is recorded, so the frame is drawn north up and objects near the corners are marked as depending on the rotation.</source>
            <translation>Es ist kein Positionswinkel aufgezeichnet; das Bildfeld wird daher mit Norden oben gezeichnet, und Objekte nahe den Ecken sind als von der Drehung abhängig markiert.</translation>
        </message>
        <message>
            <source>The pointing wanders up to {scatter}′ across this project, so the centre above is a middle rather than one framing.</source>
            <translation>Die Ausrichtung wandert in diesem Projekt um bis zu {scatter}′; der Mittelpunkt oben ist daher eine Mitte und nicht ein einzelner Bildausschnitt.</translation>
        </message>
        <message>
            <source>Without a field there is nothing to look inside.</source>
            <translation>Ohne Bildfeld gibt es nichts, worin gesucht werden kann.</translation>
        </message>
        <message>
            <source>No catalogue object falls inside any of these fields.</source>
            <translation>Kein Katalogobjekt liegt in einem dieser Felder.</translation>
        </message>
        <message>
            <source>No catalogue object falls inside this field.</source>
            <translation>Kein Katalogobjekt liegt in diesem Feld.</translation>
        </message>
        <message>
            <source>Target and image field</source>
            <translation>Ziel und Bildfeld</translation>
        </message>
        <message>
            <source>State by hand…</source>
            <translation>Von Hand angeben…</translation>
        </message>
        <message>
            <source>Values come only from the FITS header, the assigned setup or your manual entries. Their source is shown beside them; unavailable information remains blank.</source>
            <translation>Werte stammen nur aus dem FITS-Header, dem zugeordneten Setup oder Ihren eigenen Angaben. Die Quelle steht jeweils daneben; fehlende Angaben bleiben leer.</translation>
        </message>
        <message>
            <source>Online sky survey · loaded when this tab opens</source>
            <translation>Online-Himmelsdurchmusterung · wird beim Öffnen dieses Reiters geladen</translation>
        </message>
        <message>
            <source>Try again</source>
            <translation>Erneut versuchen</translation>
        </message>
        <message>
            <source>Framing details</source>
            <translation>Angaben zum Bildfeld</translation>
        </message>
        <message>
            <source>Image fields</source>
            <translation>Bildfelder</translation>
        </message>
        <message>
            <source>This project covers more than one piece of sky. Each field is drawn and numbered in the picture above; the framing figures beside this describe the one with the most frames.</source>
            <translation>Dieses Projekt umfasst mehr als einen Himmelsausschnitt. Jedes Feld ist oben im Bild gezeichnet und nummeriert; die Bildfeldangaben daneben beschreiben das Feld mit den meisten Frames.</translation>
        </message>
        <message>
            <source>Field</source>
            <translation>Feld</translation>
        </message>
        <message>
            <source>Panel</source>
            <translation>Panel</translation>
        </message>
        <message>
            <source>Period</source>
            <translation>Zeitraum</translation>
        </message>
        <message>
            <source>Nights</source>
            <translation>Nächte</translation>
        </message>
        <message>
            <source>Lights</source>
            <translation>Lights</translation>
        </message>
        <message>
            <source>Field size</source>
            <translation>Feldgröße</translation>
        </message>
        <message>
            <source>From centre</source>
            <translation>Vom Mittelpunkt</translation>
        </message>
        <message>
            <source>This project covers one field.</source>
            <translation>Dieses Projekt umfasst ein Feld.</translation>
        </message>
        <message>
            <source>Objects in the field</source>
            <translation>Objekte im Feld</translation>
        </message>
        <message>
            <source>Clear a tick to leave that ring out of the picture, and select a row to find it in the sky.</source>
            <translation>Entfernen Sie einen Haken, um den Ring aus dem Bild zu nehmen, und wählen Sie eine Zeile, um das Objekt am Himmel zu finden.</translation>
        </message>
        <message>
            <source>Object</source>
            <translation>Objekt</translation>
        </message>
        <message>
            <source>Type</source>
            <translation>Typ</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Größe</translation>
        </message>
        <message>
            <source>Mag</source>
            <translation>Mag</translation>
        </message>
        <message>
            <source>No project is open.</source>
            <translation>Kein Projekt geöffnet.</translation>
        </message>
        <message>
            <source>Field centre</source>
            <translation>Feldmittelpunkt</translation>
        </message>
        <message>
            <source>Pixel scale</source>
            <translation>Abbildungsmaßstab</translation>
        </message>
        <message>
            <source>Focal length</source>
            <translation>Brennweite</translation>
        </message>
        <message>
            <source>Pixel size</source>
            <translation>Pixelgröße</translation>
        </message>
        <message>
            <source>Sensor</source>
            <translation>Sensor</translation>
        </message>
        <message>
            <source>Position angle</source>
            <translation>Positionswinkel</translation>
        </message>
        <message>
            <source>Aladin / CDS · DSS2 colour</source>
            <translation>Aladin / CDS · DSS2 farbig</translation>
        </message>
        <message numerus="yes">
            <source>This project covers %Ln separate field(s) — listed on the right and numbered in the picture. Everything above describes the field with the most frames, not the project as a whole.</source>
            <translation>
                <numerusform>Dieses Projekt umfasst %Ln getrenntes Feld – rechts aufgelistet und im Bild nummeriert. Alles oben beschreibt das Feld mit den meisten Frames, nicht das Projekt als Ganzes.</numerusform>
                <numerusform>Dieses Projekt umfasst %Ln getrennte Felder – rechts aufgelistet und im Bild nummeriert. Alles oben beschreibt das Feld mit den meisten Frames, nicht das Projekt als Ganzes.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>{source} · {frames} of %Ln light(s)</source>
            <translation>
                <numerusform>{source} · {frames} von %Ln Light</numerusform>
                <numerusform>{source} · {frames} von %Ln Lights</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>FITS header · %Ln light(s)</source>
            <translation>
                <numerusform>FITS-Header · %Ln Light</numerusform>
                <numerusform>FITS-Header · %Ln Lights</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>TaskCard</name>
        <message>
            <source>Start</source>
            <translation>Starten</translation>
        </message>
    </context>
    <context>
        <name>TechniquePill</name>
        <message>
            <source>Colour camera</source>
            <translation>Farbkamera</translation>
        </message>
        <message>
            <source>H-alpha filter</source>
            <translation>H-Alpha-Filter</translation>
        </message>
        <message>
            <source>S II filter</source>
            <translation>S-II-Filter</translation>
        </message>
        <message>
            <source>O III filter</source>
            <translation>O-III-Filter</translation>
        </message>
        <message>
            <source>Dual narrowband: H-alpha and O III</source>
            <translation>Dualband-Schmalband: H-Alpha und O III</translation>
        </message>
        <message>
            <source>Dual narrowband: S II and O III</source>
            <translation>Dualband-Schmalband: S II und O III</translation>
        </message>
    </context>
    <context>
        <name>TimeWindowEditor</name>
        <message>
            <source>An earlier end time continues into the following day.</source>
            <translation>Eine frühere Endzeit reicht in den folgenden Tag.</translation>
        </message>
        <message>
            <source>+ Add time window</source>
            <translation>+ Zeitfenster hinzufügen</translation>
        </message>
        <message>
            <source>From</source>
            <translation>Von</translation>
        </message>
        <message>
            <source>to</source>
            <translation>bis</translation>
        </message>
        <message>
            <source>To</source>
            <translation>Bis</translation>
        </message>
        <message>
            <source>Remove</source>
            <translation>Entfernen</translation>
        </message>
        <message>
            <source>Remove time window</source>
            <translation>Zeitfenster entfernen</translation>
        </message>
        <message>
            <source>next day</source>
            <translation>Folgetag</translation>
        </message>
    </context>
    <context>
        <name>YearHeatmap</name>
        <message>
            <source>Year</source>
            <translation>Jahr</translation>
        </message>
        <message>
            <source>Colour by</source>
            <translation>Färben nach</translation>
        </message>
        <message>
            <source>Assignment</source>
            <translation>Zuordnung</translation>
        </message>
        <message>
            <source>Activity</source>
            <translation>Aktivität</translation>
        </message>
        <message>
            <source>Site</source>
            <translation>Standort</translation>
        </message>
        <message>
            <source>Setup</source>
            <translation>Setup</translation>
        </message>
        <message>
            <source>No observing nights recorded in {year}.</source>
            <translation>Keine Beobachtungsnächte im Jahr {year} erfasst.</translation>
        </message>
        <message>
            <source>Less</source>
            <translation>Weniger</translation>
        </message>
        <message>
            <source>More</source>
            <translation>Mehr</translation>
        </message>
        <message>
            <source>Assigned</source>
            <translation>Zugeordnet</translation>
        </message>
        <message>
            <source>Needs assignments</source>
            <translation>Braucht Zuordnungen</translation>
        </message>
        <message>
            <source>Two dots: multiple targets</source>
            <translation>Zwei Punkte: mehrere Ziele</translation>
        </message>
        <message>
            <source>No assignments in this year</source>
            <translation>Keine Zuordnungen in diesem Jahr</translation>
        </message>
    </context>
    <context>
        <name>_HeatmapLegend</name>
        <message>
            <source>Exposure-window colour scale from no window to long window</source>
            <translation>Farbskala der Belichtungsfenster von keinem bis zu langem Fenster</translation>
        </message>
        <message>
            <source>No window</source>
            <translation>Kein Fenster</translation>
        </message>
        <message>
            <source>Long window</source>
            <translation>Langes Fenster</translation>
        </message>
    </context>
    <context>
        <name>_MonthIsland</name>
        <message>
            <source>Not calculated</source>
            <translation>Nicht berechnet</translation>
        </message>
    </context>
    <context>
        <name>_PlannerCalendar</name>
        <message>
            <source>Compare 3 months</source>
            <translation>3 Monate vergleichen</translation>
        </message>
        <message>
            <source>Choose a night</source>
            <translation>Nacht wählen</translation>
        </message>
        <message>
            <source>Darker cells have less usable time; brighter cells have more.</source>
            <translation>Dunklere Felder haben weniger nutzbare Zeit, hellere mehr.</translation>
        </message>
        <message>
            <source>Paler cells have less usable time; darker cells have more.</source>
            <translation>Blassere Felder haben weniger nutzbare Zeit, dunklere mehr.</translation>
        </message>
        <message>
            <source>Calculate the three months to colour nights by their usable window.</source>
            <translation>Berechnen Sie die drei Monate, um die Nächte nach ihrem nutzbaren Fenster zu färben.</translation>
        </message>
        <message>
            <source>{minutes} min usable</source>
            <translation>{minutes} min nutzbar</translation>
        </message>
        <message numerus="yes">
            <source>%Ln usable night(s) · {total} min total · best night {peak} min.</source>
            <translation>
                <numerusform>%Ln nutzbare Nacht · {total} min insgesamt · beste Nacht {peak} min.</numerusform>
                <numerusform>%Ln nutzbare Nächte · {total} min insgesamt · beste Nacht {peak} min.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ObjectType</name>
        <message>
            <source>Galaxy</source>
            <translation>Galaxie</translation>
        </message>
        <message>
            <source>Open cluster</source>
            <translation>Offener Sternhaufen</translation>
        </message>
        <message>
            <source>Star</source>
            <translation>Stern</translation>
        </message>
        <message>
            <source>Nebula</source>
            <translation>Nebel</translation>
        </message>
        <message>
            <source>Multiple star</source>
            <translation>Mehrfachstern</translation>
        </message>
        <message>
            <source>Globular cluster</source>
            <translation>Kugelsternhaufen</translation>
        </message>
        <message>
            <source>Planetary nebula</source>
            <translation>Planetarischer Nebel</translation>
        </message>
        <message>
            <source>Asterism</source>
            <translation>Asterismus</translation>
        </message>
        <message>
            <source>Galaxy cluster</source>
            <translation>Galaxienhaufen</translation>
        </message>
        <message>
            <source>Supernova remnant</source>
            <translation>Supernova-Überrest</translation>
        </message>
    </context>
    <context>
        <name>PageWrites</name>
        <message>
            <source>The catalogue is busy: another program is writing to it. Your change waits and is saved as soon as the catalogue is free.</source>
            <translation>Der Katalog ist belegt: Ein anderes Programm schreibt gerade hinein. Ihre Änderung wartet und wird gespeichert, sobald der Katalog frei ist.</translation>
        </message>
    </context>
    <context>
        <name>FailedFiles</name>
        <message>
            <source>Your quota on the disk holding {place} is used up: free space on it, or ask for a larger quota, and try again.</source>
            <translation>Ihr Kontingent auf dem Datenträger mit {place} ist aufgebraucht: Schaffen Sie dort Platz oder bitten Sie um ein größeres Kontingent, und versuchen Sie es erneut.</translation>
        </message>
        <message>
            <source>The disk holding {place} is full, with {free} left: free space on it, or choose another disk, and try again.</source>
            <translation>Der Datenträger mit {place} ist voll, es sind nur noch {free} frei: Schaffen Sie dort Platz oder wählen Sie einen anderen Datenträger, und versuchen Sie es erneut.</translation>
        </message>
        <message>
            <source>The disk holding {place} is full: free space on it, or choose another disk, and try again.</source>
            <translation>Der Datenträger mit {place} ist voll: Schaffen Sie dort Platz oder wählen Sie einen anderen Datenträger, und versuchen Sie es erneut.</translation>
        </message>
        <message>
            <source>Your user account is not allowed to use {place}: give it the right to, or choose another folder.</source>
            <translation>Ihr Benutzerkonto darf {place} nicht verwenden: Geben Sie ihm das Recht dazu oder wählen Sie einen anderen Ordner.</translation>
        </message>
        <message>
            <source>{place} is on a drive that only allows reading: nothing can be written there.</source>
            <translation>{place} liegt auf einem Laufwerk, das nur Lesen erlaubt: Dort kann nichts geschrieben werden.</translation>
        </message>
        <message>
            <source>{place} is not there: it was moved, renamed or deleted, or its drive is not connected.</source>
            <translation>{place} ist nicht da: Es wurde verschoben, umbenannt oder gelöscht, oder sein Laufwerk ist nicht angeschlossen.</translation>
        </message>
        <message>
            <source>The name is too long for the drive holding {place}.</source>
            <translation>Der Name ist zu lang für das Laufwerk mit {place}.</translation>
        </message>
        <message>
            <source>The drive holding {place} does not accept this name (some drives refuse characters such as : * ? &quot; &lt; &gt; |).</source>
            <translation>Das Laufwerk mit {place} nimmt diesen Namen nicht an (manche Laufwerke lehnen Zeichen wie : * ? &quot; &lt; &gt; | ab).</translation>
        </message>
        <message>
            <source>The drive holding {place} was disconnected.</source>
            <translation>Das Laufwerk mit {place} wurde getrennt.</translation>
        </message>
        <message>
            <source>The drive holding {place} could not be read or written: it may be failing or loosely connected. Check it before trying again.</source>
            <translation>Das Laufwerk mit {place} konnte nicht gelesen oder beschrieben werden: Es ist vielleicht defekt oder locker angeschlossen. Prüfen Sie es, bevor Sie es erneut versuchen.</translation>
        </message>
    </context>
</TS>
