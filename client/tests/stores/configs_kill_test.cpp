// A process killed with SIGKILL while it saves profiles, again and again: "configs.json" is
// always the file of the last finished save or of the one under way, never a mix or a cut.
// The same program is the saver when started with --save-loop.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <cstdio>

#include "data/repositories/config_repo.h"
#include "data/repositories/configs_file.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

constexpr int kFixedProfiles = 30;
// Long enough that one save writes a few hundred kilobytes.
constexpr int kNameRepeats = 20000;
constexpr int kRounds = 30;
// How long the saver may take to start and report; only a hung saver gets near it.
constexpr int kReportWaitMs = 30000;

ConfigProfile fixedProfile(int i) {
    ConfigProfile p;
    p.id = QStringLiteral("fixed%1").arg(i);
    p.name = QStringLiteral("fixed profile %1 ").arg(i).repeated(200);
    p.serverAddr = QStringLiteral("10.0.0.%1:443").arg(i);
    p.username = QStringLiteral("user%1").arg(i);
    return p;
}

// The profile each save changes; its name carries the save's number from end to end, so a
// file pieced together from two saves shows two numbers.
ConfigProfile changingProfile(int generation) {
    ConfigProfile p;
    p.id = QStringLiteral("changing");
    p.name = QStringLiteral("%1|").arg(generation).repeated(kNameRepeats);
    p.serverAddr = QStringLiteral("h:1");
    return p;
}

// The save number a stored changing profile carries; -1 when its name is not one whole save's.
int generationOf(const ConfigProfile& p) {
    const int generation = p.name.section(u'|', 0, 0).toInt();
    return p.name == changingProfile(generation).name ? generation : -1;
}

// The saver: makes sure the fixed profiles are stored, prints "loaded N" (the save number it
// found, 0 for none), then saves the changing profile with N+1, N+2, ... printing "saved N"
// after each, until it is killed.
int saveLoop() {
    ConfigRepo repo(std::make_shared<MemoryCredentialStore>());
    const QList<ConfigProfile> stored = runTask(repo.list());
    int generation = 0;
    for (const ConfigProfile& p : stored) {
        if (p.id == changingProfile(0).id) generation = generationOf(p);
    }
    if (stored.size() < kFixedProfiles) {
        for (int i = 0; i < kFixedProfiles; ++i) runTask(repo.save(fixedProfile(i)));
    }
    std::printf("loaded %d\n", generation);
    std::fflush(stdout);
    for (;;) {
        runTask(repo.save(changingProfile(++generation)));
        std::printf("saved %d\n", generation);
        std::fflush(stdout);
    }
}

}  // namespace

class ConfigsKillTest : public QObject {
    Q_OBJECT

    TempHome _home;

    static QString configsPath() {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               QStringLiteral("/configs.json");
    }

    // The temporary files of saves beside configs.json: QSaveFile adds six random letters
    // (the few in one case only are left alone, as a person's "backup" would be).
    static QStringList temporaries() {
        QStringList found;
        const QString prefix = QStringLiteral("configs.json.");
        for (const QString& name : QFileInfo(configsPath()).dir().entryList(QDir::Files)) {
            const QString suffix = name.mid(prefix.size());
            if (name.startsWith(prefix) && suffix.size() == 6 && suffix != suffix.toLower() &&
                suffix != suffix.toUpper()) {
                found << name;
            }
        }
        return found;
    }

    // The save number in the file now, after checking that everything else in it is whole;
    // -1 when the file is not a file of one save.
    static int storedGeneration(QString* why) {
        QFile file(configsPath());
        if (!file.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("unreadable: ") + file.errorString();
            return -1;
        }
        const QByteArray bytes = file.readAll();
        const std::optional<QList<ConfigProfile>> profiles = decodeConfigs(bytes);
        if (!profiles) {
            *why = QStringLiteral("rejected (%1 bytes)").arg(bytes.size());
            return -1;
        }
        if (profiles->size() != kFixedProfiles + 1) {
            *why = QStringLiteral("%1 profiles").arg(profiles->size());
            return -1;
        }
        for (int i = 0; i < kFixedProfiles; ++i) {
            const ConfigProfile& p = profiles->at(i);
            if (p.copyWith({.createdAt = 0, .updatedAt = 0}) != fixedProfile(i)) {
                *why = QStringLiteral("profile %1 changed").arg(i);
                return -1;
            }
        }
        const int generation = generationOf(profiles->last());
        if (generation < 0) *why = QStringLiteral("the changing profile is pieced together");
        return generation;
    }

  private slots:
    void killedWhileSavingLeavesTheOldOrTheNewFile() {
        int onDisk = 0;
        // As a kill between writing and renaming leaves it; the next saver must clear it away,
        // as it must clear whatever the kills below leave.
        QVERIFY(QDir().mkpath(QFileInfo(configsPath()).absolutePath()));
        {
            QFile left(configsPath() + QStringLiteral(".XyZabc"));
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.write("{\"configs\": [");
        }
        QStringList leftBefore = temporaries();
        QCOMPARE(leftBefore.size(), 1);
        int leftByKills = 0;
        for (int round = 0; round < kRounds; ++round) {
            QProcess saver;
            saver.setProgram(QCoreApplication::applicationFilePath());
            saver.setArguments({QStringLiteral("--save-loop")});
            saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            saver.start();
            QVERIFY2(saver.waitForStarted(kReportWaitMs), qPrintable(saver.errorString()));

            // At least one finished save before the kill, so there is an old file to keep.
            QByteArray seen;
            while (!seen.contains("saved ")) {
                QVERIFY2(saver.waitForReadyRead(kReportWaitMs), "the saver reported nothing");
                seen += saver.readAllStandardOutput();
            }
            // It has loaded and saved, so what earlier runs left is gone.
            for (const QString& name : std::as_const(leftBefore)) {
                QVERIFY2(!temporaries().contains(name),
                         qPrintable(QStringLiteral("round %1: %2 left").arg(round).arg(name)));
            }
            QThread::usleep(QRandomGenerator::global()->bounded(20000));
            saver.kill();
            QVERIFY(saver.waitForFinished(kReportWaitMs));
            seen += saver.readAllStandardOutput();

            int loaded = -1;
            int lastSaved = -1;
            for (const QByteArray& line : seen.split('\n')) {
                if (line.startsWith("loaded ")) loaded = line.mid(7).toInt();
                if (line.startsWith("saved ")) lastSaved = line.mid(6).toInt();
            }
            // The saver read what the last killed one left.
            QCOMPARE(loaded, onDisk);

            QString why;
            onDisk = storedGeneration(&why);
            QVERIFY2(onDisk >= 0, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(why)));
            QVERIFY2(onDisk == lastSaved || onDisk == lastSaved + 1,
                     qPrintable(QStringLiteral("round %1: save %2 on disk after save %3")
                                    .arg(round)
                                    .arg(onDisk)
                                    .arg(lastSaved)));
            leftBefore = temporaries();
            leftByKills += int(leftBefore.size());
        }
        qInfo("temporary files left by %d of %d kills", leftByKills, kRounds);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--save-loop") == 0) {
        // Where the tests' temporary home keeps the file.
        QCoreApplication::setOrganizationName(QStringLiteral("Nerova"));
        return saveLoop();
    }
    ConfigsKillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "configs_kill_test.moc"
