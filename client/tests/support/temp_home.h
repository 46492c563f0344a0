#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Points HOME and every XDG location at a fresh temporary folder for the life of the object,
// so tests never touch the user's profiles, settings or keyring. Create it before the first
// QSettings is made: QSettings keeps the paths it saw first. Like the client's start-up, it
// names the organization, without which QSettings refuses every access.
class TempHome {
  public:
    TempHome() {
        QCoreApplication::setOrganizationName(QStringLiteral("Nerova"));
        qputenv("HOME", path().toUtf8());
        for (const char* var :
             {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            qputenv(var, (path() + '/' + QString::fromLatin1(var).toLower()).toUtf8());
        }
    }

    QString path() const { return _dir.path(); }

    // Makes the runtime folder as a login session has it (the user's alone), for the tests that
    // need one: Qt ignores a runtime folder that is missing or open to others.
    void makeRuntimeFolder() const {
        const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

  private:
    QTemporaryDir _dir;
};
