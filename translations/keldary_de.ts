<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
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
    <message>
        <source>{days} days</source>
        <translation>{days} Tage</translation>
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
        <source>empty — likely incomplete</source>
        <translation>leer — vermutlich unvollständig</translation>
    </message>
    <message>
        <source>incomplete — tables missing</source>
        <translation>unvollständig — Tabellen fehlen</translation>
    </message>
    <message>
        <source>{count} rows fewer than now</source>
        <translation>{count} Zeilen weniger als jetzt</translation>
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
        <source>One copy is made on the first start of each week and one before any change to the database&apos;s own structure. The frames can always be read from the archive again — what these hold that the archive does not is everything you decided: filter passbands, sites, target and equipment names, thresholds.</source>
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
        <source>This removes {frames} catalogued frames and {projects} projects from KELDARY. No image file is touched; scanning the folders again rebuilds the catalogue.

The decisions that cannot be rebuilt include:
• {filters} described filters
• {sites} observing sites
• {aliases} target and equipment aliases
• {settings} saved settings or threshold sets
• {exclusions} calibration exclusions
• {assessed} assessed lights

The verified safety copy {copy} was created first. Select it in this window and choose Restore selected to undo the reset.

Type {word} to reset the database.</source>
        <translation>Damit werden {frames} katalogisierte Aufnahmen und {projects} Projekte aus KELDARY entfernt. Keine Bilddatei wird angetastet; ein erneuter Scan der Ordner baut den Katalog wieder auf.

Zu den Entscheidungen, die sich nicht neu aufbauen lassen, gehören:
• {filters} beschriebene Filter
• {sites} Beobachtungsorte
• {aliases} Ziel- und Ausrüstungsaliasse
• {settings} gespeicherte Einstellungen oder Schwellenwertsätze
• {exclusions} Kalibrierausschlüsse
• {assessed} bewertete Lights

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
</context>
<context>
    <name>CalibrationPage</name>
    <message>
        <source>Calibration</source>
        <translation>Kalibrierung</translation>
    </message>
    <message>
        <source>The darks, flats and bias your lights need, against what the archive holds.</source>
        <translation>Die Darks, Flats und Bias, die Ihre Lights brauchen, verglichen mit dem, was das Archiv enthält.</translation>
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
    <name>DashboardPage</name>
    <message>
        <source>Overview</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>The headline figures of the whole archive.</source>
        <translation>Die wichtigsten Kennzahlen des gesamten Archivs.</translation>
    </message>
    <message>
        <source>Import folder…</source>
        <translation>Ordner importieren…</translation>
    </message>
    <message>
        <source>No archive scanned yet. Import a capture folder to begin.</source>
        <translation>Noch kein Archiv eingelesen. Importieren Sie einen Aufnahmeordner, um zu beginnen.</translation>
    </message>
    <message>
        <source>Projects: {count}</source>
        <translation>Projekte: {count}</translation>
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
        <source>Integration: {time}</source>
        <translation>Integration: {time}</translation>
    </message>
    <message>
        <source>Size on disk: {size}</source>
        <translation>Größe auf dem Datenträger: {size}</translation>
    </message>
    <message>
        <source>Lights awaiting review: {count}</source>
        <translation>Noch nicht bewertete Lights: {count}</translation>
    </message>
</context>
<context>
    <name>EquipmentPage</name>
    <message>
        <source>Equipment</source>
        <translation>Ausrüstung</translation>
    </message>
    <message>
        <source>Cameras, telescopes, named setups and filter definitions.</source>
        <translation>Kameras, Teleskope, benannte Aufbauten und Filterdefinitionen.</translation>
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
        <translation>Damit arbeiten der Belichtungsplaner und die Nachtbewertung. Ein Ort wird einmal beschrieben und dann von jeder dort aufgenommenen Session verwendet.</translation>
    </message>
    <message>
        <source>Assign sessions to a setup and a site</source>
        <translation>Sessions einem Setup und einem Ort zuordnen</translation>
    </message>
    <message>
        <source>A session is what comes out of a scan: one target, one night, one rig, one filter. Which rig and which place is precisely what the header does not say, so it is assigned here.</source>
        <translation>Eine Session ist das, was ein Scan ergibt: ein Ziel, eine Nacht, eine Ausrüstung, ein Filter. Welche Ausrüstung und welcher Ort, sagt der Header gerade nicht – deshalb wird es hier zugeordnet.</translation>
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
        <source>Findings in the archive that are not capture material: edited exports, files held twice on one volume, XISF the catalogue never opened, frames the scanner could not read, calibrators outside the shared pool. Nothing here is changed.</source>
        <translation>Befunde im Archiv, die kein Aufnahmematerial sind: bearbeitete Exporte, doppelt auf einem Datenträger liegende Dateien, nie geöffnete XISF-Dateien, Bilder, die der Scanner nicht lesen konnte, und Kalibrierbilder außerhalb des gemeinsamen Pools. Hier wird nichts verändert.</translation>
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
        <source>Open the folder this finding&apos;s file is in.</source>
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
        <source>{frames} frames, {lights} lights, {integration} integration</source>
        <translation>{frames} Bilder, {lights} Lights, {integration} Integration</translation>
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
        <source> — {count} findings under Data hygiene</source>
        <translation> — {count} Befunde unter Datenhygiene</translation>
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
        <source>{hashed} of {total} checksums computed</source>
        <translation>{hashed} von {total} Prüfsummen berechnet</translation>
    </message>
    <message>
        <source>, {count} not reachable</source>
        <translation>, {count} nicht erreichbar</translation>
    </message>
    <message>
        <source>, {count} changed since they were scanned</source>
        <translation>, {count} seit dem Einlesen verändert</translation>
    </message>
    <message>
        <source> — stopped; the rest can be computed later</source>
        <translation> — gestoppt; der Rest kann später berechnet werden</translation>
    </message>
    <message>
        <source>Computing checksums failed</source>
        <translation>Berechnung der Prüfsummen fehlgeschlagen</translation>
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
</context>
<context>
    <name>NightsPage</name>
    <message>
        <source>Sessions</source>
        <translation>Sitzungen</translation>
    </message>
    <message>
        <source>Observing nights and the capture blocks taken in them.</source>
        <translation>Beobachtungsnächte und die darin aufgenommenen Aufnahmeblöcke.</translation>
    </message>
    <message>
        <source>{count} capture blocks in the archive.</source>
        <translation>{count} Aufnahmeblöcke im Archiv.</translation>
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
        <source>A verdict is a comparison: the sky brightness inside the filter&apos;s own band against a threshold — one for broadband, one for narrowband. Both are yours to set, and a bright site needs different numbers from a dark one.</source>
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
        <source>Filing, backup, offload and duplicate cleanup, planned and confirmed step by step.</source>
        <translation>Ablage, Sicherung, Auslagerung und Duplikatbereinigung, Schritt für Schritt geplant und bestätigt.</translation>
    </message>
    <message>
        <source>{count} frames from {folder} are ready to be filed.</source>
        <translation>{count} Bilder aus {folder} sind bereit zur Ablage.</translation>
    </message>
</context>
<context>
    <name>PlannerPage</name>
    <message>
        <source>ORBEL Planner</source>
        <translation>ORBEL-Planer</translation>
    </message>
    <message>
        <source>Ranks the coming nights for a target and a filter.</source>
        <translation>Ordnet die kommenden Nächte für ein Ziel und einen Filter.</translation>
    </message>
    <message>
        <source>Planning for {project}.</source>
        <translation>Planung für {project}.</translation>
    </message>
</context>
<context>
    <name>ProjectsSection</name>
    <message>
        <source>Projects</source>
        <translation>Projekte</translation>
    </message>
    <message>
        <source>Every imaging target with its nights, exposure and calibration.</source>
        <translation>Jedes Aufnahmeziel mit seinen Nächten, Belichtungen und Kalibrierung.</translation>
    </message>
    <message>
        <source>{count} projects in the archive.</source>
        <translation>{count} Projekte im Archiv.</translation>
    </message>
</context>
<context>
    <name>QuarantinePage</name>
    <message>
        <source>Quarantine</source>
        <translation>Quarantäne</translation>
    </message>
    <message>
        <source>Frames the assessment ruled out, moved aside and returned on request.</source>
        <translation>Von der Bewertung ausgeschlossene Bilder, beiseitegelegt und auf Wunsch zurückgeholt.</translation>
    </message>
</context>
<context>
    <name>SafetyPage</name>
    <message>
        <source>Data safety</source>
        <translation>Datensicherheit</translation>
    </message>
    <message>
        <source>Whether every raw frame of every project is stored twice.</source>
        <translation>Ob jedes Rohbild jedes Projekts doppelt gespeichert ist.</translation>
    </message>
    <message>
        <source>Reading the safety overview…</source>
        <translation>Sicherheitsübersicht wird gelesen…</translation>
    </message>
    <message>
        <source>{count} projects are covered by the safety overview.</source>
        <translation>Die Sicherheitsübersicht umfasst {count} Projekte.</translation>
    </message>
    <message>
        <source>The safety overview could not be read: {error}</source>
        <translation>Die Sicherheitsübersicht konnte nicht gelesen werden: {error}</translation>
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
    <message>
        <source>{locations} locations · {sources} sources</source>
        <translation>{locations} Speicherorte · {sources} Quellen</translation>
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
        <source>First scanned {first}; last scanned {last}; {runs} runs; {seen} FITS files seen; {unreadable} unreadable in the last run.</source>
        <translation>Erstmals eingelesen {first}; zuletzt eingelesen {last}; {runs} Durchläufe; {seen} FITS-Dateien gesehen; {unreadable} im letzten Durchlauf unlesbar.</translation>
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
        <source>Nights</source>
        <translation>Nächte</translation>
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
        <source>{count} matches in {scope} - {size}</source>
        <translation>{count} Treffer in {scope} – {size}</translation>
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
        <source>Historical import source - first scanned {first}, last scanned {last}, {runs} runs. Files may now live elsewhere.</source>
        <translation>Historische Importquelle – erstmals eingelesen {first}, zuletzt eingelesen {last}, {runs} Durchläufe. Die Dateien können inzwischen an anderer Stelle liegen.</translation>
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
        <source>Removal follows the recorded import, even when the organiser has already moved frames elsewhere. Scanning the same folder again adds its contents back.</source>
        <translation>Das Entfernen folgt dem verzeichneten Import, auch wenn der Organisierer Aufnahmen bereits an andere Stellen verschoben hat. Ein erneuter Scan desselben Ordners fügt seinen Inhalt wieder hinzu.</translation>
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
        <source>• {frames} frames, including {assessed} assessed frames</source>
        <translation>• {frames} Aufnahmen, darunter {assessed} bewertete Aufnahmen</translation>
    </message>
    <message>
        <source>• {artifacts} processing-output entries</source>
        <translation>• {artifacts} Einträge mit Verarbeitungsergebnissen</translation>
    </message>
    <message>
        <source>• {sessions} sessions that would otherwise be empty</source>
        <translation>• {sessions} Sitzungen, die sonst leer wären</translation>
    </message>
    <message>
        <source>• {projects} projects and {aliases} target aliases that would otherwise be empty</source>
        <translation>• {projects} Projekte und {aliases} Zielnamen-Aliasse, die sonst leer wären</translation>
    </message>
    <message>
        <source>This includes {calibration} shared dark or bias frames. Their files remain on disk, but other projects may show calibration gaps until they are scanned again.</source>
        <translation>Darunter sind {calibration} gemeinsam genutzte Dark- oder Bias-Aufnahmen. Ihre Dateien bleiben auf dem Datenträger, aber andere Projekte können Kalibrierlücken zeigen, bis sie erneut eingelesen werden.</translation>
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
        <source>Frame</source>
        <translation>Aufnahme</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>{count} files</source>
        <translation>{count} Dateien</translation>
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Design, interface language and the optional ORBEL assessment.</source>
        <translation>Design, Oberflächensprache und die optionale ORBEL-Bewertung.</translation>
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
        <source>Offer the ORBEL window assessment</source>
        <translation>ORBEL-Fensterbewertung anbieten</translation>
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
        <source>{count} observing sites.</source>
        <translation>{count} Beobachtungsorte.</translation>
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
        <source>{source} · {frames} of {total} lights</source>
        <translation>{source} · {frames} von {total} Lights</translation>
    </message>
    <message>
        <source>computed from {sources}</source>
        <translation>berechnet aus {sources}</translation>
    </message>
    <message>
        <source>FITS header · {frames} lights</source>
        <translation>FITS-Header · {frames} Lights</translation>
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
        <source>This project covers {count} separate fields — listed on the right and numbered in the picture. Everything above describes the field with the most frames, not the project as a whole.</source>
        <translation>Dieses Projekt umfasst {count} getrennte Felder – rechts aufgelistet und im Bild nummeriert. Alles oben beschreibt das Feld mit den meisten Frames, nicht das Projekt als Ganzes.</translation>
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
</context>
</TS>
